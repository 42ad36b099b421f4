// Results, simulations, applying them and reverting runs, on every engine.
// A run here is written through the same data files the module uses (the
// DeferredRun that the command hands to the module), with the output step's
// result handed over for each employee before its update.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/store/deferred_run.h"
#include "run/core/values.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

using S = std::string;

// What a pass used on its way, each a different value: the UVT value, the
// bonus deduction, the five caps, a row of the table found, its rate, UVT
// to subtract and to add, the tax in UVT.
constexpr double kDetails[host::EmployeeResult::kDetails] = {
    52374, 975291.5, 50002562.5, 5237400, 837984, 1675968, 41375460, 1, 28, 150, 10, 19.002};

// One employee's pass: the percentage the run stores (none: the employee is
// not written back) and the value it writes to its SALUD variable.
struct Pass {
  S employee;
  std::optional<double> percent;
  S health;
};

class HistoryTest : public StoreTest {
 public:
  void SetUp() override {
    StoreTest::SetUp();
    insert("EMP", {"EMPLEADO", "PORC_RFTE", "PROCEDIMTO"},
           {{S("E001"), 1.5, S("1")}, {S("E002"), 2.25, S("2")}, {S("E003"), 3.0, S("2")}});
    insert("EMV", {"EMPLEADO", "VARIABLE", "VALOR", "COD_NOM"},
           {{S("E001"), S("SALUD"), S("50"), S("N1")}});
  }

  // A whole run over the passes: returns its ID. The export, when given,
  // is written to a file of the run's, as the command has it written.
  int64_t run(const std::vector<Pass>& passes, bool simulation = false,
              const std::optional<S>& exported = std::nullopt) {
    store::RunResults results = runResults(passes, simulation);
    if (exported) setExport(results, *exported);
    store->setRunResults(results);
    store->commitRun();
    return lastRun_;
  }

  // The file a run's export is read from: written with the content.
  void setExport(store::RunResults& results, const S& content) {
    exportPath_ = ::testing::TempDir() + currentTestName() + ".txt.parcial";
    std::ofstream(exportPath_, std::ios::binary | std::ios::trunc) << content;
    results.exportName = "/inst/KVPL3ana.txt";
    results.exportPath = exportPath_;
    results.exportBytes = content.size();
  }
  void TearDown() override {
    if (!exportPath_.empty()) std::remove(exportPath_.c_str());
    StoreTest::TearDown();
  }

  // The run over the passes, up to its commit: its results.
  store::RunResults runResults(const std::vector<Pass>& passes, bool simulation = false) {
    store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web", simulation};
    store::DeferredRun run(*store, request, EMP, TIM);
    int64_t id = run.runId();
    for (const Pass& pass : passes) {
      // The employee as the selection read it.
      EMP = {};
      EMP.EMPLEADO = fitText(pass.employee, 20);
      EMP.PORC_RFTE = std::stod(scalarInRun("PORC_RFTE", pass.employee));
      EMP.Procedimto = scalarInRun("PROCEDIMTO", pass.employee);
      host::EmployeeVariableRecord emv{pass.employee, "SALUD", "", ""};
      if (run.getEmployeeVariable(emv).ok()) {
        emv.VALOR = pass.health;
        EXPECT_TRUE(run.putEmployeeVariable(emv).ok());
      } else {
        EXPECT_TRUE(run.addEmployeeVariable({pass.employee, "SALUD", pass.health, "N1"}).ok());
      }
      EXPECT_TRUE(run.addLogLine("empleado " + pass.employee).ok());
      host::EmployeeResult result;
      result.employee = pass.employee;
      result.name = "Nombre " + pass.employee;
      result.procedureBefore = clip(EMP.Procedimto);
      result.procedureShown = "2";
      result.percentBefore = EMP.PORC_RFTE;
      result.percentShown = pass.percent.value_or(0);
      result.figures[0] = 1000000;
      result.figures[12] = 20.5;
      for (int i = 0; i < host::EmployeeResult::kDetails; ++i) result.details[i] = kDetails[i];
      run.recordEmployeeResult(result);
      if (pass.percent) {
        EMP.PORC_RFTE = *pass.percent;
        EMP.Procedimto = "2";
        EXPECT_TRUE(run.updateEmployee(EMP).ok());
      }
    }
    run.recordRunOutcome({static_cast<int32_t>(passes.size()), "TERMINADA"});
    lastRun_ = id;
    return run.results();
  }

  // A committed value of the employee (each employee has one pass a run,
  // and the selection reads what was committed when it ran).
  S scalarInRun(const S& column, const S& employee) {
    return scalar("SELECT " + column + " FROM EMP WHERE EMPLEADO = '" + employee + "'");
  }

  // Whether the database has the table of the exports' pieces.
  S piecesTable() {
    return scalar(onEngine("SELECT COUNT(*) FROM sqlite_master WHERE name = 'KVPL3_SALIDAS'",
                           "SELECT COUNT(*) FROM pg_tables WHERE tablename = 'kvpl3_salidas'"));
  }

  int64_t lastRun_ = 0;
  S exportPath_;

  S employees() {
    return scalar(onEngine(
        "SELECT group_concat(EMPLEADO || ':' || PORC_RFTE || ':' || PROCEDIMTO, ' ') FROM "
        "(SELECT * FROM EMP ORDER BY EMPLEADO)",
        "SELECT string_agg(rtrim(EMPLEADO) || ':' || PORC_RFTE || ':' || rtrim(PROCEDIMTO), ' ' "
        "ORDER BY EMPLEADO) FROM EMP"));
  }
  S variables() {
    return scalar(onEngine(
        "SELECT group_concat(EMPLEADO || ':' || VALOR, ' ') FROM (SELECT * FROM EMV ORDER BY "
        "EMPLEADO)",
        "SELECT string_agg(rtrim(EMPLEADO) || ':' || VALOR, ' ' ORDER BY EMPLEADO) FROM EMV"));
  }
};
KVPL3_STORE_SUITE(HistoryTest);

TEST_P(HistoryTest, RunKeepsOneResultRowPerEmployeeAndEveryVariableWrite) {
  int64_t id = run({{"E001", 7.5, "60"}, {"E002", std::nullopt, "70"}});
  EXPECT_EQ(employees(),
            onEngine("E001:7.5:2 E002:2.25:2 E003:3.0:2", "E001:7.5:2 E002:2.25:2 E003:3:2"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS WHERE CORRIDA = " + std::to_string(id)), "2");
  EXPECT_EQ(
      scalar("SELECT rtrim(PROC_ANTES) || ':' || PORC_ANTES || ':' || rtrim(PROC_NUEVO) || ':' || "
             "PORC_NUEVO || ':' || ACTUALIZADO || ':' || NOMBRE || ':' || BASE_TOTAL || ':' || "
             "BASE_UVT FROM RESULTADOS WHERE ORDEN = 1"),
      onEngine("1:1.5:2:7.5:1:Nombre E001:1000000.0:20.5",
               "1:1.5:2:7.5:1:Nombre E001:1000000:20.5"));
  EXPECT_EQ(
      scalar("SELECT rtrim(PROC_NUEVO) || ':' || PORC_NUEVO || ':' || ACTUALIZADO FROM RESULTADOS "
             "WHERE ORDEN = 2"),
      "2:2.25:0")
      << "an employee not written back keeps its values as the stored ones";
  EXPECT_EQ(
      scalar(
          "SELECT rtrim(EMPLEADO) || ':' || NUEVA || ':' || COALESCE(VALOR_ANTES, 'nada') || ':' "
          "|| VALOR FROM RESULTADOS_EMV WHERE ORDEN = 1"),
      "E001:0:50:60");
  EXPECT_EQ(
      scalar(
          "SELECT rtrim(EMPLEADO) || ':' || NUEVA || ':' || COALESCE(VALOR_ANTES, 'nada') || ':' "
          "|| VALOR FROM RESULTADOS_EMV WHERE ORDEN = 2"),
      "E002:1:nada:70");
  EXPECT_EQ(scalar("SELECT SIMULACION || ':' || GUARDADA FROM CORRIDAS"), "0:1");
}

TEST_P(HistoryTest, ResultRowKeepsWhatThePassUsedAndReadsItBack) {
  int64_t id = run({{"E001", 10.43, "60"}});
  EXPECT_EQ(scalar("SELECT VALOR_UVT || ':' || DED_BONOS || ':' || TOPE_OBLIG || ':' || "
                   "TOPE_VIVIENDA || ':' || TOPE_SALUD || ':' || TOPE_DEPEND || ':' || "
                   "TOPE_EXENTAS || ':' || FILA_TABLA || ':' || TASA || ':' || RESTA_UVT || ':' || "
                   "SUMA_UVT || ':' || IMPUESTO_UVT FROM RESULTADOS WHERE ORDEN = 1"),
            onEngine("52374.0:975291.5:50002562.5:5237400.0:837984.0:1675968.0:41375460.0:1:"
                     "28.0:150.0:10.0:19.002",
                     "52374:975291.5:50002562.5:5237400:837984:1675968:41375460:1:28:150:10:"
                     "19.002"));
  std::optional<store::ExportedRun> read = store->exportedRun(id);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->employees.size(), 1u);
  for (int i = 0; i < host::EmployeeResult::kDetails; ++i)
    EXPECT_EQ(read->employees[0].details[i], kDetails[i]) << "detail " << i;
  EXPECT_EQ(read->employees[0].figures[12], 20.5) << "the figures stay where they were";
}

// The export is kept with the run byte for byte as the run wrote it,
// whatever its size: empty, one line, and several megabytes, in pieces of
// at most a megabyte that end between characters, with characters of two,
// three and four bytes across a megabyte's end. The register row keeps
// the name and no content; the table of the pieces is created by the
// first run that keeps an export, a database of an earlier kvpl3 has none.
TEST_P(HistoryTest, StoredExportIsTheRunsFileByteForByte) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  S large(kPiece - 1, 'a');
  large += "\xE2\x82\xAC";  // the euro sign across the first megabyte's end
  while (large.size() < 2 * kPiece - 2)
    large +=
        "E0001;N\xC3\xBA\xC3\xB1"
        "ez;7.50\n";
  large.resize(2 * kPiece - 2);
  large += "\xF0\x9D\x84\x9E";  // four bytes across the next end
  while (large.size() < 3 * kPiece + 12345) large += "E0002;Mu\xC3\xB1oz;0.00\n";
  const std::vector<std::tuple<const char*, S, int>> cases = {{"empty", "", 0},
                                                              {"one line",
                                                               "E001;Pe\xC3\xB1"
                                                               "a;7.50\n",
                                                               1},
                                                              {"several megabytes", large, 4}};
  EXPECT_EQ(piecesTable(), "0");
  for (const auto& [what, content, pieces] : cases) {
    SCOPED_TRACE(what);
    int64_t id = run({{"E001", 7.5, "60"}}, false, content);
    EXPECT_EQ(piecesTable(), "1");
    auto [name, stored] = store->runExport(id);
    EXPECT_EQ(name, "/inst/KVPL3ana.txt");
    EXPECT_EQ(stored.size(), content.size());
    EXPECT_TRUE(stored == content) << "the stored export differs from the file";
    // The same handed a piece at a time, each whole characters.
    S joined;
    int handed = 0;
    EXPECT_EQ(
        store->forEachExportPiece(id,
                                  [&](const S& piece) {
                                    ++handed;
                                    EXPECT_LE(piece.size(), kPiece);
                                    EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80)
                                        << "piece " << handed << " starts inside a character";
                                    joined += piece;
                                  }),
        "/inst/KVPL3ana.txt");
    EXPECT_EQ(handed, pieces);
    EXPECT_TRUE(joined == content) << "the pieces put together differ from the file";
    S row = "FROM CORRIDAS WHERE ID = " + std::to_string(id);
    EXPECT_EQ(scalar("SELECT CONTENIDO " + row), "NULL");
    EXPECT_EQ(scalar("SELECT ARCHIVO " + row), "/inst/KVPL3ana.txt");
    EXPECT_EQ(scalar("SELECT FIN IS NOT NULL " + row), onEngine("1", "t"));
    S ofRun = " FROM KVPL3_SALIDAS WHERE CORRIDA = " + std::to_string(id);
    EXPECT_EQ(scalar("SELECT COUNT(*)" + ofRun), std::to_string(pieces));
    EXPECT_EQ(scalar("SELECT COALESCE(SUM(BYTES), 0)" + ofRun), std::to_string(content.size()));
    EXPECT_EQ(scalar(onEngine("SELECT COUNT(*)", "SELECT COUNT(*)") + ofRun +
                     onEngine(" AND (BYTES > 1048576 OR BYTES <> length(CAST(TEXTO AS BLOB)))",
                              " AND (BYTES > 1048576 OR BYTES <> octet_length(TEXTO))")),
              "0")
        << "a piece is longer than a megabyte or not of the length kept";
  }
  // A run without an export keeps none.
  int64_t id = run({{"E001", 7.5, "60"}});
  EXPECT_EQ(store->runExport(id), (std::pair<S, S>{"", ""}));
  EXPECT_EQ(store->forEachExportPiece(id, [](const S&) { ADD_FAILURE() << "a piece was handed"; }),
            "");
  EXPECT_EQ(scalar("SELECT CONTENIDO FROM CORRIDAS WHERE ID = " + std::to_string(id)), "NULL");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_SALIDAS WHERE CORRIDA = " + std::to_string(id)),
            "0");
}

// Pieces that are not the ones stored (one gone, one of another length
// than kept) are a failure of the store, naming the piece, never an export
// given in part.
TEST_P(HistoryTest, ExportPieceMissingOrChangedIsAStoreError) {
  const S content(2 * (std::size_t{1} << 20) + 10, 'x');
  int64_t id = run({{"E001", 7.5, "60"}}, false, content);
  const S ofRun = " WHERE CORRIDA = " + std::to_string(id);
  const S run = "de la corrida " + std::to_string(id);
  const std::vector<std::tuple<const char*, S, S>> cases = {
      {"changed", "UPDATE KVPL3_SALIDAS SET TEXTO = 'x' || TEXTO" + ofRun + " AND ORDEN = 3",
       "la parte 3 del archivo de salida " + run + " no es la que se guardó"},
      {"gone", "DELETE FROM KVPL3_SALIDAS" + ofRun + " AND ORDEN = 2",
       "falta la parte 2 del archivo de salida " + run},
  };
  for (const auto& [what, change, message] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(scalar(change + " RETURNING ORDEN"), what == S("gone") ? "2" : "3");
    for (int reader = 0; reader < 2; ++reader) {
      try {
        if (reader == 0)
          store->runExport(id);
        else
          store->forEachExportPiece(id, [](const S&) {});
        ADD_FAILURE() << "the export was read";
      } catch (const store::StoreError& e) {
        EXPECT_NE(S(e.what()).find(message), S::npos) << e.what();
      }
    }
  }
}

// A run an earlier kvpl3 stored kept its export whole in its register row
// (empty or not), in a database that may have no table of pieces: it is
// read from there, the same bytes, by every reader.
TEST_P(HistoryTest, ExportStoredWholeByAnEarlierKvpl3IsReadFromItsRow) {
  const S content =
      "E001;Pe\xC3\xB1"
      "a;7.50\nE002;\xE2\x82\xAC;0.00\n";
  insert(
      "CORRIDAS", {"ID", "USUARIO", "CONCEPTO", "GUARDADA", "PROCESADOS", "ARCHIVO", "CONTENIDO"},
      {{int64_t{4}, S("ana"), S("RF01"), int64_t{1}, int64_t{2}, S("/inst/KVPL3ana.txt"), content},
       {int64_t{5}, S("ana"), S("RF01"), int64_t{1}, int64_t{0}, S("/inst/KVPL3ana.txt"), S("")}});
  for (bool withTable : {false, true}) {
    SCOPED_TRACE(withTable ? "beside runs kept in pieces" : "no table of pieces");
    EXPECT_EQ(piecesTable(), withTable ? "1" : "0");
    for (const auto& [id, expected] : {std::pair<int64_t, S>{4, content}, {5, ""}}) {
      EXPECT_EQ(store->runExport(id), (std::pair<S, S>{"/inst/KVPL3ana.txt", expected}));
      S joined;
      EXPECT_EQ(store->forEachExportPiece(id, [&](const S& piece) { joined += piece; }),
                "/inst/KVPL3ana.txt");
      EXPECT_EQ(joined, expected);
      store::StoredExport stored = store->storedExport(id);
      ASSERT_TRUE(stored.whole.has_value());
      EXPECT_EQ(*stored.whole, expected);
      EXPECT_TRUE(stored.pieceBytes.empty());
    }
    if (!withTable) {
      int64_t id = run({{"E001", 7.5, "60"}}, false, "E001;7.50\n");
      EXPECT_EQ(store->runExport(id), (std::pair<S, S>{"/inst/KVPL3ana.txt", "E001;7.50\n"}));
    }
  }
}

// An export file that cannot be read whole when the run is stored (gone,
// shorter or longer than what the run wrote) fails the commit, naming the
// file; the run is then rolled back and nothing of it stays.
TEST_P(HistoryTest, ExportThatCannotBeReadWholeFailsTheCommit) {
  const S content = "E001;7.50\nE002;0.00\n";
  const std::vector<std::tuple<const char*, std::function<void(const S&)>, const char*>> cases = {
      {"gone", [](const S& path) { std::remove(path.c_str()); }, "el archivo ya no existe"},
      {"cut short", [](const S& path) { std::ofstream(path, std::ios::trunc) << "E001"; },
       "es más corto de lo que la corrida escribió"},
      {"grown", [](const S& path) { std::ofstream(path, std::ios::app) << "E003;1.00\n"; },
       "es más largo de lo que la corrida escribió"},
  };
  // Each case once in a database without the table of pieces, which the
  // failed commit does not leave behind, and once beside a stored run,
  // whose pieces are all that is left.
  for (bool earlierRun : {false, true})
    for (const auto& [what, change, reason] : cases) {
      SCOPED_TRACE(S(what) + (earlierRun ? " after a stored run" : ""));
      if (earlierRun && scalar("SELECT COUNT(*) FROM CORRIDAS") == "0") {
        run({{"E002", 2.5, "70"}}, false, content);
        ASSERT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_SALIDAS"), "1");
      }
      store::RunResults results = runResults({{"E001", 7.5, "60"}});
      setExport(results, content);
      change(exportPath_);
      store->setRunResults(results);
      try {
        store->commitRun();
        ADD_FAILURE() << "the run was stored";
      } catch (const std::exception& e) {
        EXPECT_TRUE(S(e.what()).starts_with(
            S("no se pudo leer el archivo de salida /inst/KVPL3ana.txt para guardarlo con la "
              "corrida: ") +
            reason))
            << e.what();
      }
      store->rollbackRun();
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS"), earlierRun ? "1" : "0");
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS"), earlierRun ? "1" : "0");
      if (earlierRun) {
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM KVPL3_SALIDAS"), "1");
        EXPECT_EQ(scalar("SELECT MAX(CORRIDA) FROM KVPL3_SALIDAS"),
                  scalar("SELECT MAX(ID) FROM CORRIDAS"));
      } else {
        EXPECT_EQ(piecesTable(), "0");
        EXPECT_EQ(employees(),
                  onEngine("E001:1.5:1 E002:2.25:2 E003:3.0:2", "E001:1.5:1 E002:2.25:2 E003:3:2"));
      }
    }
}

// The results are read a page of rows at a time: a run of more than a
// few pages comes back whole and in the run's order, whatever order its
// rows were added in.
TEST_P(HistoryTest, ExportedRunOfManyPagesKeepsEveryEmployeeInOrder) {
  insert("CORRIDAS", {"ID", "USUARIO", "CONCEPTO", "GUARDADA", "PROCESADOS"},
         {{int64_t{7}, S("ana"), S("RF01"), int64_t{1}, int64_t{12001}}});
  std::vector<std::vector<store::Value>> rows;
  for (int64_t order = 12001; order >= 1; --order)
    rows.push_back({int64_t{7}, order, S("X") + std::to_string(order), S("Nombre"),
                    static_cast<double>(order)});
  insert("RESULTADOS", {"CORRIDA", "ORDEN", "EMPLEADO", "NOMBRE", "PORC_NUEVO"}, std::move(rows));
  std::optional<store::ExportedRun> read = store->exportedRun(7);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->employees.size(), 12001u);
  for (std::size_t i = 0; i < read->employees.size(); ++i)
    if (read->employees[i].employee != "X" + std::to_string(i + 1) ||
        read->employees[i].percentStored != static_cast<double>(i + 1))
      FAIL() << "row " << i << " is " << read->employees[i].employee;
}

TEST_P(HistoryTest, FailedOrUnfinishedRunKeepsNoResults) {
  {
    store::DeferredRun run(*store, {"ana", "RF01", "p", "web"}, EMP, TIM);
    run.runId();
    host::EmployeeResult result;
    result.employee = "E001";
    run.recordEmployeeResult(result);
    store->setRunResults(run.results());
    store->commitRegisterOnly({1, "NO GUARDADA: prueba"});
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS"), "0");
  EXPECT_EQ(scalar("SELECT GUARDADA FROM CORRIDAS"), "0");
  {
    store::DeferredRun run(*store, {"ana", "RF01", "p", "web"}, EMP, TIM);
    run.runId();
    store->setRunResults(run.results());
  }
  store.reset();  // killed before the commit
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS"), "0");
}

TEST_P(HistoryTest, SimulationKeepsRegisterLogAndResultsButChangesNothing) {
  S before = employees(), beforeVariables = variables();
  int64_t id = run({{"E001", 7.5, "60"}, {"E002", 4.0, "70"}}, true);
  EXPECT_EQ(employees(), before);
  EXPECT_EQ(variables(), beforeVariables);
  EXPECT_EQ(scalar("SELECT SIMULACION || ':' || GUARDADA FROM CORRIDAS"), "1:1");
  EXPECT_EQ(store->logLines(id), (std::vector<S>{"empleado E001", "empleado E002"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS WHERE ACTUALIZADO = 1"), "2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS_EMV"), "2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CAMBIOS WHERE TABLA = 'RRU'"), "0");
}

// The simulation works inside the run's transaction: what it wrote for one
// employee is what it reads back afterwards, as the real run would.
TEST_P(HistoryTest, SimulationSeesItsOwnPendingWrites) {
  store::DeferredRun run(*store, {"ana", "RF01", "p", "web", true}, EMP, TIM);
  run.runId();
  host::EmployeeVariableRecord emv{"E001", "SALUD", "", ""};
  ASSERT_TRUE(run.getEmployeeVariable(emv).ok());
  emv.VALOR = "60";
  ASSERT_TRUE(run.putEmployeeVariable(emv).ok());
  emv.VALOR = "";
  ASSERT_TRUE(run.getEmployeeVariable(emv).ok());
  EXPECT_EQ(clip(emv.VALOR), "60");
  emv.VALOR = "65";
  ASSERT_TRUE(run.putEmployeeVariable(emv).ok());
  store->setRunResults(run.results());
  store->commitRun();
  EXPECT_EQ(scalar("SELECT VALOR_ANTES || '>' || VALOR FROM RESULTADOS_EMV WHERE ORDEN = 2"),
            "60>65");
  EXPECT_EQ(variables(), "E001:50");
}

TEST_P(HistoryTest, AppliedSimulationEqualsTheRealRunAndSaysWhoAppliedIt) {
  int64_t id = run({{"E001", 7.5, "60"}, {"E002", std::nullopt, "70"}}, true);
  store::ApplyReport report = store->applyRun(id, "beto");
  EXPECT_EQ(report.employees, 1);
  EXPECT_EQ(report.variables, 2);
  EXPECT_EQ(employees(),
            onEngine("E001:7.5:2 E002:2.25:2 E003:3.0:2", "E001:7.5:2 E002:2.25:2 E003:3:2"));
  EXPECT_EQ(variables(), "E001:60 E002:70");
  EXPECT_EQ(scalar("SELECT APLICADA_POR FROM CORRIDAS"), "beto");
  EXPECT_NE(scalar("SELECT APLICADA FROM CORRIDAS"), "NULL");
}

TEST_P(HistoryTest, ApplyIsRefusedForWhatIsNoPendingSimulation) {
  int64_t real = run({{"E001", 7.5, "60"}});
  int64_t simulation = run({{"E002", 4.0, "70"}}, true);
  auto refusal = [&](int64_t id) {
    try {
      store->applyRun(id, "beto");
    } catch (const store::RunRefused& refused) {
      return refused.reason();
    }
    return store::Refusal::kNoSuchRun;
  };
  EXPECT_EQ(refusal(real), store::Refusal::kNotSimulation);
  EXPECT_THROW(store->applyRun(99, "beto"), store::RunRefused);
  store->applyRun(simulation, "beto");
  S after = employees();
  EXPECT_EQ(refusal(simulation), store::Refusal::kAlreadyApplied);
  EXPECT_EQ(employees(), after);
}

// Each table the run reads, changed after the simulation: the apply is
// refused and changes nothing. A change of another employee's data does not
// count.
struct ChangeCase {
  const char* name;
  bool refused;
  std::function<void(HistoryTest&, store::Store&)> change;
};

class ApplyAfterChangeTest : public HistoryTest {};
KVPL3_STORE_SUITE(ApplyAfterChangeTest);

TEST_P(ApplyAfterChangeTest, EveryInputTableCounts) {
  auto add = [](const char* table, std::vector<S> columns, std::vector<store::Value> row) {
    return [=](HistoryTest&, store::Store& db) { db.insertRows({table, columns, {row}}); };
  };
  // clang-format off
  const std::vector<ChangeCase> cases = {
      {"PAGOS del empleado", true, add("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"}, {S("E001"), S("SB"), S("2026-01-15"), 10.0})},
      {"PAGOS de otro empleado", false, add("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"}, {S("E003"), S("SB"), S("2026-01-15"), 10.0})},
      {"AUSENCIAS", true, add("AUSENCIAS", {"EMPLEADO", "CONCEPTO", "TIPO", "FECHA", "DIAS"}, {S("E002"), S("AU"), S("1"), S("2026-02-01"), 2.0})},
      {"VARTRAB", true, add("VARTRAB", {"EMPLEADO", "NUMERO", "VALOR"}, {S("E001"), int64_t{3}, 5.0})},
      {"EMV", true, add("EMV", {"EMPLEADO", "VARIABLE", "VALOR", "COD_NOM"}, {S("E002"), S("OTRA"), S("1"), S("N1")})},
      {"EMP nuevo", true, add("EMP", {"EMPLEADO"}, {S("E009")})},
      {"PRF", true, add("PRF", {"CLASE_TIMP"}, {S("01")})},
      {"POLITICA", true, [](HistoryTest&, store::Store& db) { db.setSetting("RF01", "RetVlrUVT", "52374"); }},
      {"AGRUPACION", true, add("AGRUPACION", {"GRUPO", "CONCEPTO"}, {S("G1"), S("SB")})},
      {"PARAM_TRIB", true, add("PARAM_TRIB", {"NOMBRE", "ANO", "VALOR"}, {S("UVT"), int64_t{2026}, 49799.0})},
      {"TABLA_IMP", true, add("TABLA_IMP", {"CLASE", "DESDE", "TASA"}, {S("01"), 0.0, 0.0})},
      {"VSY", true, add("VSY", {"SAL_MIN_LEGA"}, {1423500.0})},
      {"TNM", true, add("TNM", {"TNMLLAVE", "NOMBRE"}, {S("Q1"), S("Quincenal")})},
      {"EMP por otra corrida", true, [](HistoryTest& t, store::Store&) { t.run({{"E002", 9.0, "80"}}); }},
      {"EMP de otro empleado por otra corrida", false, [](HistoryTest& t, store::Store&) { t.run({{"E003", 9.0, "80"}}); }},
  };
  // clang-format on
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t id = run({{"E001", 7.5, "60"}, {"E002", 4.0, "70"}}, true);
    c.change(*this, *store);
    S before = employees(), beforeVariables = variables();
    if (!c.refused) {
      EXPECT_NO_THROW(store->applyRun(id, "beto"));
      EXPECT_NE(employees(), before);
      // Back to the start for the next case.
      store->revertRun(id, "beto", true);
      continue;
    }
    try {
      store->applyRun(id, "beto");
      ADD_FAILURE() << "applied after a change of " << c.name;
    } catch (const store::RunRefused& refused) {
      EXPECT_EQ(refused.reason(), store::Refusal::kDataChanged);
      EXPECT_NE(std::string(refused.what()).find("simule de nuevo"), std::string::npos)
          << refused.what();
    }
    EXPECT_EQ(employees(), before);
    EXPECT_EQ(variables(), beforeVariables);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS WHERE APLICADA IS NOT NULL AND ID = " +
                     std::to_string(id)),
              "0");
  }
}

TEST_P(HistoryTest, RevertPutsBackWhatTheRunChangedAndSaysWho) {
  S before = employees(), beforeVariables = variables();
  int64_t id = run({{"E001", 7.5, "60"}, {"E002", 4.0, "70"}});
  ASSERT_NE(employees(), before);
  store::RevertReport report = store->revertRun(id, "carla", false);
  EXPECT_EQ(report.employees, 2);
  EXPECT_EQ(report.variables, 2);
  EXPECT_TRUE(report.changedLater.empty());
  EXPECT_EQ(employees(), before);
  EXPECT_EQ(variables(), beforeVariables) << "the variable the run added is gone";
  EXPECT_EQ(scalar("SELECT REVERTIDA_POR FROM CORRIDAS"), "carla");
}

TEST_P(HistoryTest, RevertLeavesEmployeesALaterRunChangedUnlessForced) {
  S before = employees();
  int64_t first = run({{"E001", 7.5, "60"}, {"E002", 4.0, "70"}});
  int64_t later = run({{"E002", 9.0, "80"}});
  store::RevertReport report = store->revertRun(first, "carla", false);
  ASSERT_EQ(report.changedLater.size(), 1u);
  EXPECT_EQ(report.changedLater[0].employee, "E002");
  EXPECT_EQ(report.changedLater[0].laterRun, later);
  EXPECT_EQ(employees(),
            onEngine("E001:1.5:1 E002:9.0:2 E003:3.0:2", "E001:1.5:1 E002:9:2 E003:3:2"));
  EXPECT_EQ(variables(), "E001:50 E002:80");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS WHERE REVERTIDA IS NOT NULL"), "0")
      << "reverted in part: what is left can still be reverted";
  // The later run reverted first, the rest of the first one goes back too.
  store->revertRun(later, "carla", false);
  report = store->revertRun(first, "carla", false);
  EXPECT_TRUE(report.changedLater.empty());
  EXPECT_EQ(report.employees, 1);
  EXPECT_EQ(employees(), before);
  EXPECT_EQ(variables(), "E001:50");
}

TEST_P(HistoryTest, ForcedRevertTouchesEmployeesALaterRunChanged) {
  S before = employees();
  int64_t first = run({{"E001", 7.5, "60"}, {"E002", 4.0, "70"}});
  run({{"E002", 9.0, "80"}});
  store::RevertReport report = store->revertRun(first, "carla", true);
  EXPECT_EQ(report.changedLater.size(), 1u);
  EXPECT_EQ(employees(), before);
  EXPECT_EQ(variables(), "E001:50");
}

TEST_P(HistoryTest, DoubleRevertAndRevertOfASimulationAreRefused) {
  int64_t id = run({{"E001", 7.5, "60"}});
  int64_t simulation = run({{"E002", 4.0, "70"}}, true);
  store->revertRun(id, "carla", false);
  S after = employees();
  auto refusal = [&](int64_t run) {
    try {
      store->revertRun(run, "carla", true);
    } catch (const store::RunRefused& refused) {
      return refused.reason();
    }
    return store::Refusal::kNoSuchRun;
  };
  EXPECT_EQ(refusal(id), store::Refusal::kAlreadyReverted);
  EXPECT_EQ(refusal(simulation), store::Refusal::kSimulation);
  EXPECT_EQ(employees(), after);
  // Once applied, a simulation is reverted like a run.
  store->applyRun(simulation, "beto");
  EXPECT_NO_THROW(store->revertRun(simulation, "carla", false));
  EXPECT_EQ(employees(), after);
}

TEST_P(HistoryTest, RunsAndResultsAreListed) {
  int64_t first = run({{"E001", 7.5, "60"}, {"E002", 4.0, "70"}});
  int64_t second = run({{"E002", 5.0, "71"}}, true);
  std::vector<store::RunListing> runs = store->listRuns("", "");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, second) << "newest first";
  EXPECT_TRUE(runs[0].simulation);
  EXPECT_FALSE(runs[1].simulation);
  EXPECT_EQ(runs[1].outcome, "TERMINADA");
  EXPECT_TRUE(store->listRuns("", "otro").empty());
  EXPECT_EQ(store->listRuns("2000-01-01", "ana").size(), 2u);
  EXPECT_TRUE(store->listRuns("2999-01-01", "").empty());
  std::vector<store::ResultListing> results = store->runResults(first, "E002");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].percentBefore, 2.25);
  EXPECT_EQ(results[0].percentStored, 4.0);
  EXPECT_TRUE(results[0].updated);
  EXPECT_EQ(store->runResults(first, "").size(), 2u);
}

}  // namespace
}  // namespace kvpl3::testing
