#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/core/values.h"
#include "tests/postgres/postgres_fixture.h"
#include "tests/stores/run_fixture.h"

namespace kvpl3::testing {
namespace {

using RunTest = RunFixture<PostgresFixture>;

// A process killed in the middle of a run leaves none of its writes.
TEST_F(RunTest, KilledRunLeavesNothing) {
  store.reset();
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    postgres::PostgresStore running(uri);
    host::EmployeeRecord emp;
    host::TaxTableRecord tim;
    running.beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web"}, emp, tim);
    emp.EMPLEADO = fitText("E001", 20);
    emp.PORC_RFTE = 9.5;
    emp.Procedimto = "1";
    bool wrote = running.files().updateEmployee(emp).ok() &&
                 running.files().addEmployeeVariable({"E001", "SALUD", "100", ""}).ok() &&
                 running.files().addLogLine("una linea").ok();
    if (wrote) ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not get to write";
  EXPECT_EQ(seenFromOutside(), "1|0|0|0");
  store = std::make_unique<postgres::PostgresStore>(uri);
  EXPECT_EQ(store->lastRunId(), std::nullopt);
}

TEST_F(RunTest, MissingDatabaseIsAStoreError) {
  EXPECT_THROW(store::openPostgresStore(databaseUri(serverUri(), "kvpl3_no_existe")),
               store::StoreError);
  EXPECT_FALSE(store::openPostgresStore(databaseUri(serverUri(), "postgres"))->hasSchema());
}

// A second run of the same database waits until the first one ends; plain
// readers do not wait.
TEST_F(RunTest, SecondRunWaitsForTheFirst) {
  beginRun();
  postgres::Connection other(uri);
  other.execute("SET lock_timeout = '200ms'", "test");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS"), "0");
  EXPECT_FALSE(other.tryExecute("BEGIN; LOCK TABLE CORRIDAS IN SHARE ROW EXCLUSIVE MODE").ok());
  other.tryExecute("ROLLBACK");
  store->commitRun();
  EXPECT_TRUE(other.tryExecute("BEGIN; LOCK TABLE CORRIDAS IN SHARE ROW EXCLUSIVE MODE; ROLLBACK").ok());
}

}  // namespace
}  // namespace kvpl3::testing
