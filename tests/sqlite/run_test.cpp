#include <gtest/gtest.h>

#include <sqlite3.h>

#include "platform/sqlite/sqlite_memory.h"
#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"
#include "tests/stores/run_fixture.h"

namespace kvpl3::testing {
namespace {

using RunTest = RunFixture<SqliteFixture>;

TEST_F(RunTest, MissingDatabaseFileIsNotCreatedUnlessAsked) {
  std::string missing = path + ".otra";
  EXPECT_THROW(store::openSqliteStore(missing, false), store::StoreError);
  EXPECT_FALSE(std::filesystem::exists(missing));
  auto created = store::openSqliteStore(missing, true);
  EXPECT_FALSE(created->hasSchema());
}

// A trigger's RAISE(ROLLBACK) ends the run's transaction inside SQLite:
// later writes would each be stored at once, outside the run. They are
// refused, and a run kept for its register only gets its row back, under
// its own ID.
TEST_F(RunTest, WritesAfterTheDatabaseUndidTheRunAreRefused) {
  store->database().execute(
      "CREATE TRIGGER undo_run BEFORE INSERT ON RRU WHEN NEW.LINEA = 'deshace' "
      "BEGIN SELECT RAISE(ROLLBACK, 'la corrida se deshace'); END",
      "trigger");
  beginRun();
  host::EmployeeRecord emp;
  emp.EMPLEADO = fitText("E001", 20);
  emp.PORC_RFTE = 9.5;
  emp.Procedimto = "1";
  EXPECT_FALSE(store->files().addLogLine("deshace").ok());
  host::FileStatus update = store->files().updateEmployee(emp);
  EXPECT_FALSE(update.ok());
  EXPECT_EQ(update.fileName, "EMP");
  EXPECT_FALSE(store->files().addEmployeeVariable({"E001", "SALUD", "100", ""}).ok());
  EXPECT_FALSE(store->files().addLogLine("despues").ok());
  EXPECT_EQ(scalar("SELECT PORC_RFTE || '|' || (SELECT COUNT(*) FROM EMV) FROM EMP"), "1.0|0");

  store->commitRegisterOnly({0, "NO GUARDADA: prueba"});
  EXPECT_EQ(scalar("SELECT ID || '|' || USUARIO || '|' || RESULTADO FROM CORRIDAS"),
            std::to_string(runId) + "|ana|NO GUARDADA: prueba");
  EXPECT_EQ(scalar("SELECT PORC_RFTE || '|' || (SELECT COUNT(*) FROM EMV) || '|' || "
                   "(SELECT COUNT(*) FROM RRU) FROM EMP"),
            "1.0|0|0");
}

// A web run keeps its log lines and writes them many at a time: the log
// is the one a run writing each line at once leaves, line for line.
TEST_F(RunTest, KeptLogLinesAreStoredInTheOrderWritten) {
  store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
  request.queuedWrites = true;
  runId = store->beginRun(request, EMP, TIM);
  std::string expected;
  for (int i = 0; i < 1300; ++i) {
    std::string line = "línea " + std::to_string(i) + std::string(i % 7, ' ');
    ASSERT_TRUE(store->files().addLogLine(line).ok());
    expected += clip(line) + "\n";
  }
  ASSERT_TRUE(store->files().addLogLine(std::string(1600, 'x')).ok());
  expected += std::string(1500, 'x') + "\n";
  store->confirmRunWrites();
  store->commitRun();
  std::string stored;
  for (const std::string& line : store->logLines(runId)) stored += line + "\n";
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(scalar("SELECT (MAX(ID) - MIN(ID) + 1) || '|' || COUNT(*) FROM RRU WHERE CORRIDA = " +
                   std::to_string(runId)),
            "1301|1301");
}

// Kept lines that the database cannot write (here: memory running out)
// end the attempt; the run begins again under the same ID and start, and
// what is stored is the second attempt alone.
TEST_F(RunTest, KeptLinesThatCannotBeWrittenEndTheAttempt) {
  store::RunRequest request{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
  request.queuedWrites = true;
  runId = store->beginRun(request, EMP, TIM);
  // The run's own connection sees its register row.
  sqlite::Statement started(store->database(), "SELECT INICIO FROM CORRIDAS");
  ASSERT_TRUE(started.step());
  std::string start = started.getText(0);
  started.reset();
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(store->files().addLogLine("primer intento " + std::to_string(i)).ok());
  int64_t previous = sqlite::hardHeapLimit(-1);
  sqlite::hardHeapLimit(sqlite::memoryUsed() + 1024);
  EXPECT_THROW(store->confirmRunWrites(), store::AttemptAbandoned);
  sqlite::hardHeapLimit(previous);
  store->restartRun();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS"), "0");
  request.queuedWrites = false;
  EXPECT_EQ(store->beginRun(request, EMP, TIM), runId);
  ASSERT_TRUE(store->files().addLogLine("segundo intento").ok());
  store->commitRun();
  EXPECT_EQ(scalar("SELECT ID || '|' || INICIO FROM CORRIDAS"),
            std::to_string(runId) + "|" + start);
  EXPECT_EQ(scalar("SELECT group_concat(LINEA, ',') FROM RRU"), "segundo intento");
}

}  // namespace
}  // namespace kvpl3::testing
