// A web run whose writes are queued on the writer thread of the file
// database writes its results rows while it goes on (RunResults::streamTo):
// the rows it keeps must be exactly those the commit writes for a run whose
// writes are made at once (none lost, doubled or numbered otherwise), an
// abandoned attempt keeps none of its rows, and a simulation keeps writing
// its rows at the commit. PostgreSQL writes them all at the commit (in
// COPY's binary format), queued or not: the same checks hold there with
// nothing streamed. Over more employees than one batch of rows holds, the
// last batch not full.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store/deferred_run.h"
#include "run/core/values.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

using S = std::string;

// Several batches of rows on either engine, and part of one.
constexpr int kEmployees = 317;

S code(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "E%04d", i);
  return text;
}

class StreamedResultsTest : public StoreTest {
 public:
  // Whether a queued run of the engine hands its rows over as it goes.
  bool streams() const { return GetParam().engine == Engine::kSqlite; }

  void SetUp() override {
    StoreTest::SetUp();
    std::vector<std::vector<store::Value>> employees, variables;
    for (int i = 1; i <= kEmployees; ++i) {
      employees.push_back({code(i), 0.25 * i, S(i % 2 ? "1" : "2")});
      // Every other employee has the variable (the run changes it), the
      // others get it added.
      if (i % 2 == 0) variables.push_back({code(i), S("SALUD"), std::to_string(10 * i), S("N1")});
    }
    insert("EMP", {"EMPLEADO", "PORC_RFTE", "PROCEDIMTO"}, employees);
    insert("EMV", {"EMPLEADO", "VARIABLE", "VALOR", "COD_NOM"}, variables);
  }

  // One attempt of a run over the first `count` employees, as the module
  // makes it: each employee's variable written, its result handed over,
  // then (two of every three) its update. The name shown carries the tag.
  // Returns the attempt's results.
  store::RunResults attempt(store::DeferredRun& run, int count, const S& tag) {
    run.runId();
    for (int i = 1; i <= count; ++i) {
      EMP = {};
      EMP.EMPLEADO = fitText(code(i), 20);
      EMP.PORC_RFTE = 0.25 * i;
      EMP.Procedimto = i % 2 ? "1" : "2";
      host::EmployeeVariableRecord emv{code(i), "SALUD", "", ""};
      if (run.getEmployeeVariable(emv).ok()) {
        emv.VALOR = std::to_string(7 * i + 1);
        EXPECT_TRUE(run.putEmployeeVariable(emv).ok());
      } else {
        EXPECT_TRUE(run.addEmployeeVariable({code(i), "SALUD", std::to_string(3 * i), "N2"}).ok());
      }
      EXPECT_TRUE(run.addLogLine("empleado " + code(i)).ok());
      host::EmployeeResult result;
      result.employee = code(i);
      result.name = tag + " " + code(i);
      result.procedureBefore = clip(EMP.Procedimto);
      result.procedureShown = "2";
      result.percentBefore = EMP.PORC_RFTE;
      result.percentShown = 0.5 * i;
      for (int f = 0; f < host::EmployeeResult::kFigures; ++f) result.figures[f] = i * 1000.5 + f;
      for (int d = 0; d < host::EmployeeResult::kDetails; ++d) result.details[d] = i + d / 3.0;
      result.details[7] = i % 4;
      run.recordEmployeeResult(result);
      if (i % 3 != 0) {
        EMP.PORC_RFTE = 0.5 * i;
        EMP.Procedimto = "2";
        EXPECT_TRUE(run.updateEmployee(EMP).ok());
      }
    }
    run.recordRunOutcome({count, "TERMINADA"});
    return run.results();
  }

  // A whole run: its ID, and how many of its employee and variable rows
  // went to the store while it ran.
  struct Stored {
    int64_t id = 0;
    std::size_t employeesStreamed = 0, variablesStreamed = 0;
  };
  Stored run(bool queued, bool simulation = false) {
    store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web", simulation, queued};
    store::DeferredRun deferred(*store, request, EMP, TIM);
    store::RunResults results = attempt(deferred, kEmployees, "Nombre");
    store->confirmRunWrites();
    store->setRunResults(results);
    store->commitRun();
    return {deferred.runId(), results.employeesStreamed(), results.variablesStreamed()};
  }

  // Every value of the run's rows of the table but the run's number and
  // the revert mark, a row a line in order, as the engine shows them.
  S rowsOf(const S& table, int64_t id) {
    std::istringstream names(columnsOf(table));
    S values;
    for (S column; names >> column;) {
      if (upper(column) == "CORRIDA" || upper(column) == "REVERTIDO") continue;
      if (!values.empty()) values += onEngine(" || ',' || ", ", ");
      values += onEngine("quote(" + column + ") || typeof(" + column + ")",
                         "quote_nullable(" + column + ")");
    }
    S run = std::to_string(id);
    return scalar(onEngine(
        "SELECT group_concat(r, char(10)) FROM (SELECT " + values + " AS r FROM " + table +
            " WHERE CORRIDA = " + run + " ORDER BY ORDEN)",
        "SELECT string_agg(r, E'\\n' ORDER BY o) FROM (SELECT ORDEN AS o, concat_ws(',', " +
            values + ") AS r FROM " + table + " WHERE CORRIDA = " + run + ") AS t"));
  }
  S count(const S& table, int64_t id) {
    return scalar(
        "SELECT COUNT(*) || ':' || COUNT(DISTINCT ORDEN) || ':' || MIN(ORDEN) || ':' || "
        "MAX(ORDEN) FROM " +
        table + " WHERE CORRIDA = " + std::to_string(id));
  }
  void revert(int64_t id) { store->revertRun(id, "ana", false); }

  // A results row the database refuses (not by a trigger: the queued
  // writes of the file database are made only with the schema's own).
  void refuseResultOf(const S& employee) {
    const S check = "CHECK (EMPLEADO <> '" + employee + "')";
    if (GetParam().engine == Engine::kPostgres) {
      EXPECT_EQ(scalar("ALTER TABLE RESULTADOS ADD CONSTRAINT sin_" + employee + " " + check),
                "NULL");
      return;
    }
    S table = scalar("SELECT sql FROM sqlite_schema WHERE name = 'RESULTADOS'");
    const S key = "PRIMARY KEY (CORRIDA, ORDEN)";
    ASSERT_NE(table.find(key), S::npos);
    table.replace(table.find(key), key.size(), key + ", " + check);
    scalar("DROP TABLE RESULTADOS");
    scalar(table);
    scalar("CREATE INDEX RESULTADOS_EMPLEADO ON RESULTADOS (EMPLEADO, CORRIDA)");
    EXPECT_NE(scalar("SELECT sql FROM sqlite_schema WHERE name = 'RESULTADOS'").find(check),
              S::npos);
  }
};
KVPL3_STORE_SUITE(StreamedResultsTest);

TEST_P(StreamedResultsTest, RowsWrittenOnTheWayAreThoseTheCommitWrites) {
  Stored streamed = run(true);
  // All but the last employee went to the store while the run went on.
  EXPECT_EQ(streamed.employeesStreamed, streams() ? std::size_t{kEmployees - 1} : 0u);
  EXPECT_EQ(streamed.variablesStreamed, streams() ? std::size_t{kEmployees} : 0u);
  revert(streamed.id);
  Stored atCommit = run(false);
  EXPECT_EQ(atCommit.employeesStreamed, 0u);
  EXPECT_EQ(atCommit.variablesStreamed, 0u);

  const S all = std::to_string(kEmployees) + ":" + std::to_string(kEmployees) +
                ":1:" + std::to_string(kEmployees);
  for (const char* table : {"RESULTADOS", "RESULTADOS_EMV"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(table, streamed.id), all);
    EXPECT_EQ(count(table, atCommit.id), all);
    S rows = rowsOf(table, atCommit.id);
    EXPECT_EQ(rowsOf(table, streamed.id), rows);
    // The rows hold what the run handed over, in its order.
    EXPECT_NE(rows.find("'E0001'"), S::npos);
    EXPECT_LT(rows.find("'E0001'"), rows.find("'E0317'"));
  }
  // The last employee's update came after its result was handed over.
  EXPECT_EQ(scalar("SELECT ACTUALIZADO FROM RESULTADOS WHERE CORRIDA = " +
                   std::to_string(streamed.id) + " AND EMPLEADO = 'E0317'"),
            "1");

  // A second streamed run of the same store numbers its rows from 1 again.
  revert(atCommit.id);
  Stored again = run(true);
  EXPECT_EQ(again.employeesStreamed, streams() ? std::size_t{kEmployees - 1} : 0u);
  for (const char* table : {"RESULTADOS", "RESULTADOS_EMV"})
    EXPECT_EQ(rowsOf(table, again.id), rowsOf(table, atCommit.id)) << table;
}

// The attempt is undone to its savepoint, the rows it wrote with it; the
// run begun again (its writes made at once) keeps only its own rows.
TEST_P(StreamedResultsTest, AbandonedAttemptKeepsNoneOfItsRows) {
  Stored reference = run(false);
  revert(reference.id);

  store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web", false, true};
  int64_t id = 0;
  {
    store::DeferredRun first(*store, request, EMP, TIM);
    store::RunResults results = attempt(first, 250, "Intento");
    store->confirmRunWrites();  // what the attempt kept is written
    EXPECT_EQ(results.employeesStreamed(), streams() ? 249u : 0u);
    id = first.runId();
    store->restartRun();
  }
  request.queuedWrites = false;
  store::DeferredRun again(*store, request, EMP, TIM);
  store::RunResults results = attempt(again, kEmployees, "Nombre");
  EXPECT_EQ(again.runId(), id);
  EXPECT_EQ(results.employeesStreamed(), 0u);
  store->setRunResults(results);
  store->commitRun();

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS WHERE NOMBRE LIKE 'Intento%'"), "0");
  for (const char* table : {"RESULTADOS", "RESULTADOS_EMV"})
    EXPECT_EQ(rowsOf(table, id), rowsOf(table, reference.id)) << table;
}

// A streamed row the database refuses ends the attempt; done again with its
// writes made at once, the run fails at the commit exactly as a run whose
// rows are all written there, and leaves nothing. (Where nothing is
// streamed, the queued run fails so at its own commit.)
TEST_P(StreamedResultsTest, RefusedRowEndsTheAttemptAndTheCommitFailsAsAlways) {
  refuseResultOf("E0200");
  store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web", false, false};
  S expected;
  {
    store::DeferredRun run(*store, request, EMP, TIM);
    store->setRunResults(attempt(run, kEmployees, "Nombre"));
    try {
      store->commitRun();
      ADD_FAILURE() << "the commit stored a refused row";
    } catch (const store::StoreError& e) {
      expected = e.what();
    }
    store->rollbackRun();
  }
  EXPECT_NE(expected.find("Guardando los resultados de la corrida"), S::npos) << expected;

  request.queuedWrites = true;
  bool abandoned = false;
  std::optional<store::DeferredRun> again;
  {
    store::DeferredRun first(*store, request, EMP, TIM);
    store::RunResults results;
    try {
      results = attempt(first, kEmployees, "Nombre");
      store->confirmRunWrites();
    } catch (const store::AttemptAbandoned&) {
      abandoned = true;
    }
    EXPECT_EQ(abandoned, streams());
    if (abandoned) {
      EXPECT_GT(first.results().employeesStreamed(), 0u);
      store->restartRun();
      request.queuedWrites = false;
      again.emplace(*store, request, EMP, TIM);
      results = attempt(*again, kEmployees, "Nombre");
    }
    store->setRunResults(results);
  }
  S failure;
  try {
    store->commitRun();
  } catch (const store::StoreError& e) {
    failure = e.what();
  }
  store->rollbackRun();
  EXPECT_EQ(failure, expected);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMV"), std::to_string(kEmployees / 2));
}

// A simulation goes back to its data savepoint at the commit: its rows are
// all written then, and they are the real run's.
TEST_P(StreamedResultsTest, SimulationWritesItsRowsAtTheCommit) {
  Stored simulation = run(true, true);
  EXPECT_EQ(simulation.employeesStreamed, 0u);
  EXPECT_EQ(simulation.variablesStreamed, 0u);
  Stored real = run(true);
  EXPECT_EQ(real.employeesStreamed > 0, streams());
  for (const char* table : {"RESULTADOS", "RESULTADOS_EMV"})
    EXPECT_EQ(rowsOf(table, simulation.id), rowsOf(table, real.id)) << table;
}

// Results other than those the run streamed: the run keeps no results rows,
// as a run committed without its results.
TEST_P(StreamedResultsTest, OtherResultsKeepNoneOfTheStreamedRows) {
  store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web", false, true};
  store::DeferredRun run(*store, request, EMP, TIM);
  EXPECT_EQ(attempt(run, kEmployees, "Nombre").employeesStreamed() > 0, streams());
  store->confirmRunWrites();
  store->setRunResults(store::RunResults());
  store->commitRun();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM RESULTADOS_EMV"), "0");
  EXPECT_EQ(scalar("SELECT GUARDADA FROM CORRIDAS"), "1");
}

}  // namespace
}  // namespace kvpl3::testing
