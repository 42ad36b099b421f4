/*
 * Reads a stored run back for an export: its CORRIDAS row first, then its RESULTADOS rows joined
 * to EMP, gathered into one ExportedRun. The statements and the reading code are tied by column
 * position, so a change to a SELECT list must be matched by the indexes below. The ORDEN of the
 * last row read carries the loop from one page to the next.
 */
#include "platform/store/run_export.h"

namespace kvpl3::store {

namespace {

constexpr char kExportedRun[] =
    "SELECT ID, INICIO, FIN, USUARIO, CONCEPTO, PERIODO, MODO, RESULTADO, SIMULACION, GUARDADA, "
    "APLICADA, APLICADA_POR, REVERTIDA, REVERTIDA_POR, PROCESADOS FROM CORRIDAS WHERE ID = ?";

// The full name is built from EMP's columns with the engine's trim; the
// figures follow the export line's order. A page of rows at a time, each
// after the last ORDEN of the one before, so that only the employees read
// and one page are held, not every row as the engine returns it as well.
constexpr char kExportedEmployees[] =
    "SELECT R.EMPLEADO, COALESCE(NULLIF(TRIM(COALESCE(TRIM(E.APELLIDOS), '') || ' ' || "
    "COALESCE(TRIM(E.NOMBRES), '')), ''), R.NOMBRE), R.PROC_ANTES, R.PORC_ANTES, R.PROC_NUEVO, "
    "R.PORC_NUEVO, R.ACTUALIZADO, R.REVERTIDO, R.BASE_TOTAL, R.OTROS_ING, R.PENSIONES, "
    "R.VIVIENDA, R.SALUD_PREP, R.DEPENDIENTES, R.BASE_SALUD, R.RENTAS_EXENTAS, R.BASE, "
    "R.SAL_EXENTO, R.BASE_GRAVABLE, R.BASE_MES, R.BASE_UVT, R.DIVISOR, E.F_ANTIGUEDAD, "
    "R.VALOR_UVT, "
    "R.DED_BONOS, R.TOPE_OBLIG, R.TOPE_VIVIENDA, R.TOPE_SALUD, R.TOPE_DEPEND, R.TOPE_EXENTAS, "
    "R.FILA_TABLA, R.TASA, R.RESTA_UVT, R.SUMA_UVT, R.IMPUESTO_UVT, R.PORC_MOSTRADO, R.ORDEN "
    "FROM RESULTADOS R LEFT JOIN EMP E ON E.EMPLEADO = R.EMPLEADO WHERE R.CORRIDA = ? AND "
    "R.ORDEN > ? ORDER BY R.ORDEN LIMIT ?";
constexpr int64_t kPage = 5000;

// Cuts trailing spaces and keeps leading ones; text of nothing but spaces becomes empty.
std::string trimmed(const std::string& text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

std::optional<ExportedRun> readExportedRun(SqlSession& db, int64_t runId) {
  std::vector<Row> runs = db.query(kExportedRun, {runId}, "Leyendo CORRIDAS");
  if (runs.empty()) return std::nullopt;
  const Row& row = runs.front();
  ExportedRun run;
  run.id = wholeOf(row[0]);
  run.start = textOf(row[1]);
  run.end = textOf(row[2]);
  run.user = trimmed(textOf(row[3]));
  run.conceptCode = trimmed(textOf(row[4]));
  run.period = textOf(row[5]);
  run.mode = textOf(row[6]);
  run.outcome = textOf(row[7]);
  run.simulation = wholeOf(row[8]) == 1;
  run.stored = wholeOf(row[9]) == 1;
  run.applied = textOf(row[10]);
  run.appliedBy = textOf(row[11]);
  run.reverted = textOf(row[12]);
  run.revertedBy = textOf(row[13]);
  run.processed = wholeOf(row[14]);
  // Starts below any order number storeResults gives (they begin at 1). A page shorter than kPage
  // ends the loop, so exactly 5000 rows cost a second query that returns none.
  for (int64_t after = -1;;) {
    std::vector<Row> page =
        db.query(kExportedEmployees, {runId, after, kPage}, "Leyendo RESULTADOS");
    for (const Row& r : page) {
      ExportedEmployee e;
      e.employee = trimmed(textOf(r[0]));
      e.fullName = textOf(r[1]);
      e.procedureBefore = trimmed(textOf(r[2]));
      e.percentBefore = realOf(r[3]);
      e.procedureStored = trimmed(textOf(r[4]));
      e.percentStored = realOf(r[5]);
      e.updated = wholeOf(r[6]) == 1;
      e.reverted = wholeOf(r[7]) == 1;
      // Eight fixed columns come first, then the figures, the seniority date, the details, the
      // percentage shown and ORDEN. With the 14 figures and 12 details selected above, the date is
      // column 22, the details start at 23 and the percentage is 35.
      for (int i = 0; i < host::EmployeeResult::kFigures; ++i) e.figures[i] = realOf(r[8 + i]);
      e.seniorityDate = textOf(r[8 + host::EmployeeResult::kFigures]);
      for (int i = 0; i < host::EmployeeResult::kDetails; ++i)
        e.details[i] = realOf(r[9 + host::EmployeeResult::kFigures + i]);
      e.percentShown =
          realOf(r[9 + host::EmployeeResult::kFigures + host::EmployeeResult::kDetails]);
      run.employees.push_back(std::move(e));
      // ORDEN must stay the last column selected: it is taken from the back of the row and is
      // where the next page starts.
      after = wholeOf(r.back());
    }
    if (static_cast<int64_t>(page.size()) < kPage) break;
  }
  return run;
}

}  // namespace kvpl3::store
