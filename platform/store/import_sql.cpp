/*
 * Builds the SQL text of an import from a table description, the columns of a CSV file and the
 * import options; nothing here touches a database. importStatements first refuses options or
 * columns that do not fit, then writes statements that meet in KVPL3_IMPORTACION: rows are staged,
 * indexed, checked by the problem queries, applied, and the staging table dropped.
 * importProblemText reads the result rows of those problem queries by position, so their column
 * order and its indexes must change together.
 */
#include "platform/store/import_sql.h"

#include <algorithm>

#include "run/core/values.h"

namespace kvpl3::store {

namespace {

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "A.K1 = B.K1 AND A.K2 = B.K2"
std::string sameKey(const std::vector<std::string>& key, const std::string& a,
                    const std::string& b) {
  std::string sql;
  for (const std::string& k : key)
    sql += (sql.empty() ? "" : " AND ") + a + "." + k + " = " + b + "." + k;
  return sql;
}

std::string listed(const std::vector<std::string>& names, const std::string& prefix = "") {
  std::string sql;
  for (const std::string& n : names) sql += (sql.empty() ? "" : ", ") + prefix + n;
  return sql;
}

// The list and the count share one FROM and WHERE, so the count covers exactly what the list would
// return without its limit. ORDER BY 1 sorts by the first selected column, so a select must begin
// with the CSV line.
ImportProblemQuery problemQuery(const std::string& select, const std::string& from,
                                std::vector<std::string> shown, ImportProblemQuery::Kind kind) {
  return {select + from + " ORDER BY 1 LIMIT ?", "SELECT COUNT(*)" + from, std::move(shown), kind};
}

bool isPaymentLike(const TableInfo& table) {
  return table.name == "PAGOS" || table.name == "AUSENCIAS";
}

}  // namespace

void checkImportOptions(const TableInfo& table, const ImportOptions& options) {
  const std::string& t = table.name;
  if (options.update && table.key.empty())
    throw InputError(
        "--actualizar es para tablas con clave (EMP, POLITICA, VARTRAB, PARAM_TRIB, "
        "AGRUPACION, TNM, EMV); " +
        t + " no tiene clave");
  if ((options.replace || options.allowRepeats) && !isPaymentLike(table))
    throw InputError(std::string(options.replace ? "--reemplazar" : "--permitir-repetidos") +
                     " es para PAGOS y AUSENCIAS, no para " + t);
  if (options.replace && options.update)
    throw InputError("--reemplazar y --actualizar no van juntos");
}

ImportStatements importStatements(const TableInfo& table, const std::vector<std::string>& columns,
                                  const ImportOptions& options) {
  checkImportOptions(table, options);
  ImportStatements out;
  const std::string& t = table.name;
  bool keyed = !table.key.empty();
  if (options.replace && (!has(columns, "EMPLEADO") || !has(columns, "FECHA")))
    throw InputError(
        "--reemplazar necesita las columnas EMPLEADO y FECHA en el archivo: reemplaza "
        "las filas de cada empleado en cada mes que el archivo trae");
  for (const std::string& k : table.key)
    if (!has(columns, k))
      throw InputError("CSV encabezado: falta la columna " + k + ", que es parte de la clave de " +
                       t);
  for (const ColumnInfo& column : table.columns)
    if (column.notNull && !has(columns, column.name))
      throw InputError("CSV encabezado: falta la columna " + column.name +
                       ", que no puede quedar vacía en " + t);

  std::string marks = "?";
  for (std::size_t i = 0; i < columns.size(); ++i) marks += ", ?";
  out.stage =
      "INSERT INTO KVPL3_IMPORTACION (LINEA_CSV, " + listed(columns) + ") VALUES (" + marks + ")";

  const std::string from = " FROM KVPL3_IMPORTACION S WHERE ";
  if (keyed) {
    // LINEA_CSV closes the index so that the search for an earlier line with the same key can be
    // answered within it.
    out.indexes.push_back("CREATE INDEX KVPL3_IMPORTACION_CLAVE ON KVPL3_IMPORTACION (" +
                          listed(table.key) + ", LINEA_CSV)");
    // The first line of each key comes first; every later line with the
    // same key is a problem.
    out.problems.push_back(problemQuery(
        "SELECT S.LINEA_CSV, (SELECT MIN(R.LINEA_CSV) FROM KVPL3_IMPORTACION R WHERE " +
            sameKey(table.key, "R", "S") + "), " + listed(table.key, "S."),
        from + "EXISTS (SELECT 1 FROM KVPL3_IMPORTACION R WHERE " + sameKey(table.key, "R", "S") +
            " AND R.LINEA_CSV < S.LINEA_CSV)",
        table.key, ImportProblemQuery::Kind::KeyRepeatedInFile));
    std::string stored =
        "EXISTS (SELECT 1 FROM " + t + " T WHERE " + sameKey(table.key, "T", "S") + ")";
    // Under an update a stored key is expected. Keys repeated within the file stay a problem
    // either way, because the final upsert needs at most one staged row per key.
    if (!options.update)
      out.problems.push_back(problemQuery("SELECT S.LINEA_CSV, " + listed(table.key, "S."),
                                          from + stored, table.key,
                                          ImportProblemQuery::Kind::KeyStored));
    out.updates = "SELECT COUNT(*)" + from + stored;
  }
  if (isPaymentLike(table)) {
    // The replace looks the staged rows up by employee; the check of
    // repeated rows looks the table's own index up for each staged row.
    if (options.replace) {
      out.indexes.push_back(
          "CREATE INDEX KVPL3_IMPORTACION_EMPLEADO ON KVPL3_IMPORTACION (EMPLEADO)");
      // The first seven characters of an ISO date are its year and month: a staged 2024-03-15
      // matches each stored row of that employee in 2024-03, on whatever day.
      const std::string sameMonth =
          "EXISTS (SELECT 1 FROM KVPL3_IMPORTACION S WHERE S.EMPLEADO = " + t +
          ".EMPLEADO AND substr(S.FECHA, 1, 7) = substr(" + t + ".FECHA, 1, 7))";
      out.replaced = "DELETE FROM " + t + " WHERE " + sameMonth;
      // The same in slices of the file's employees, for an engine that
      // holds every row a statement deletes in memory until its end.
      out.replaceBounds =
          "SELECT EMPLEADO FROM (SELECT EMPLEADO, ROW_NUMBER() OVER (ORDER BY EMPLEADO) AS N "
          "FROM (SELECT DISTINCT EMPLEADO FROM KVPL3_IMPORTACION) D) B WHERE N % " +
          std::to_string(kReplacedEmployeesPerSlice) + " = 1 ORDER BY EMPLEADO";
      // With 2500 distinct employees in the file the bounds are the 1st, 1001st and 2001st: this
      // statement runs twice and replacedFrom deletes for the last 500. The upper bound is
      // excluded, so slices do not overlap. The month test stays because stored employees absent
      // from the file can fall between two bounds.
      out.replacedBetween =
          "DELETE FROM " + t + " WHERE EMPLEADO >= ? AND EMPLEADO < ? AND " + sameMonth;
      out.replacedFrom = "DELETE FROM " + t + " WHERE EMPLEADO >= ? AND " + sameMonth;
    }
    if (!options.allowRepeats) {
      // Identical in every column the file gives; a column that may be
      // empty compares NULL with NULL as equal.
      std::string same;
      for (const std::string& name : columns) {
        const ColumnInfo* column = findColumn(table, name);
        // With a plain = two NULLs do not compare as true, so a row with an empty optional column
        // would never be found identical to its stored copy.
        same += (same.empty() ? "" : " AND ") + std::string("T.") + column->name +
                (column->notNull ? " = " : " IS NOT DISTINCT FROM ") + "S." + column->name;
      }
      out.problems.push_back(problemQuery(
          "SELECT S.LINEA_CSV", from + "EXISTS (SELECT 1 FROM " + t + " T WHERE " + same + ")", {},
          ImportProblemQuery::Kind::RowStored));
    }
  }
  // In SQLite, WHERE true keeps the parser from reading the ON of a following ON CONFLICT as a
  // join condition of the SELECT.
  out.apply = "INSERT INTO " + t + " (" + listed(columns) + ") SELECT " + listed(columns) +
              " FROM KVPL3_IMPORTACION WHERE true ORDER BY LINEA_CSV";
  if (options.update) {
    std::string set;
    // Key columns are left out because the conflict already matched them, and columns the file
    // lacks keep their stored values. A file with only key columns leaves the list empty, hence DO
    // NOTHING instead of an UPDATE SET without assignments.
    for (const std::string& name : columns)
      if (!has(table.key, name)) set += (set.empty() ? "" : ", ") + name + " = excluded." + name;
    out.apply += " ON CONFLICT (" + listed(table.key) + ") DO " +
                 (set.empty() ? std::string("NOTHING") : "UPDATE SET " + set);
  }
  out.dropStaging = "DROP TABLE KVPL3_IMPORTACION";
  return out;
}

std::string importProblemText(const ImportProblemQuery& query, const TableInfo& table,
                              const std::vector<std::string>& values) {
  // The values come without the row's own line. For a repeated key the first line that used it
  // leads, so the key starts at 1: with values 12 and E1, the line is 12 and the key is E1.
  std::size_t first = query.kind == ImportProblemQuery::Kind::KeyRepeatedInFile ? 1 : 0;
  std::string key;
  for (std::size_t i = 0; i < query.shown.size() && first + i < values.size(); ++i)
    key += (key.empty() ? "" : ", ") + query.shown[i] + " " + clip(values[first + i]);
  switch (query.kind) {
    case ImportProblemQuery::Kind::KeyRepeatedInFile:
      return "la clave (" + key + ") ya está en la línea " + values[0] + " del archivo";
    case ImportProblemQuery::Kind::KeyStored:
      return "ya hay una fila de " + table.name + " con la clave (" + key +
             "); use --actualizar para cambiarla";
    case ImportProblemQuery::Kind::RowStored:
      return "la fila es idéntica a una que ya está en " + table.name +
             " (¿el archivo ya se importó?); use --reemplazar para cambiar los meses del archivo, "
             "o --permitir-repetidos si el valor se repite de verdad";
  }
  return {};
}

}  // namespace kvpl3::store
