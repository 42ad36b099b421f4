#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kvpl3::testing
