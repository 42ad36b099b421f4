#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/values.h"
#include "tests/postgres/postgres_fixture.h"

namespace kvpl3::testing {
namespace {

using S = std::string;

class RunTest : public PostgresFixture {
 protected:
  void SetUp() override {
    PostgresFixture::SetUp();
    insert("EMP", {"EMPLEADO", "PORC_RFTE", "PROCEDIMTO"}, {{S("E001"), 1.0, S("2")}});
  }

  // One write to each table a run writes.
  void writeEverything() {
    host::EmployeeRecord emp;
    emp.EMPLEADO = fitText("E001", 20);
    emp.PORC_RFTE = 9.5;
    emp.Procedimto = "1";
    ASSERT_TRUE(store->files().updateEmployee(emp).ok());
    ASSERT_TRUE(store->files().addEmployeeVariable({"E001", "SALUD", "100", ""}).ok());
    ASSERT_TRUE(store->files().addLogLine("una linea").ok());
    store->files().recordRunOutcome({1, "terminada"});
  }

  // What another connection sees of the run's writes.
  std::string seenFromOutside() {
    return scalar("SELECT (SELECT PORC_RFTE FROM EMP) || '|' || (SELECT COUNT(*) FROM EMV) || '|' "
                  "|| (SELECT COUNT(*) FROM RRU) || '|' || (SELECT COUNT(*) FROM CORRIDAS)");
  }
};

TEST_F(RunTest, CommittedRunIsVisibleWholeWithItsRegisterRow) {
  beginRun();
  writeEverything();
  EXPECT_EQ(seenFromOutside(), "1|0|0|0") << "nothing is visible while the run works";
  store->commitRun();
  EXPECT_EQ(seenFromOutside(), "9.5|1|1|1");
  EXPECT_EQ(store->lastRunId(), runId);
  EXPECT_EQ(store->logLines(runId), std::vector<std::string>{"una linea"});
  EXPECT_EQ(scalar("SELECT USUARIO || '|' || CONCEPTO || '|' || PERIODO || '|' || MODO || '|' || "
                   "PROCESADOS || '|' || RESULTADO FROM CORRIDAS"),
            "ana|RF01|2026-01-01 a 2026-06-30|web|1|terminada");
  std::string start = scalar("SELECT INICIO FROM CORRIDAS"), end = scalar("SELECT FIN FROM CORRIDAS");
  EXPECT_EQ(start.size(), 19u) << start;
  EXPECT_TRUE(looksLikeIsoDate(start.substr(0, 10))) << start;
  EXPECT_LE(start, end);
}

TEST_F(RunTest, RolledBackRunLeavesNothing) {
  beginRun();
  writeEverything();
  store->rollbackRun();
  EXPECT_EQ(seenFromOutside(), "1|0|0|0");
  EXPECT_EQ(store->lastRunId(), std::nullopt);
}

// A run whose process ends before the commit (the store destroyed without
// commitRun, as when the command is killed) leaves none of its writes.
TEST_F(RunTest, UnfinishedRunLeavesNothing) {
  beginRun();
  writeEverything();
  store.reset();
  EXPECT_EQ(seenFromOutside(), "1|0|0|0");
  store = std::make_unique<postgres::PostgresStore>(uri);
  EXPECT_EQ(store->lastRunId(), std::nullopt);
  beginRun();
  store->commitRun();
  EXPECT_EQ(scalar("SELECT RESULTADO FROM CORRIDAS"), "sin resultado registrado");
}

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

TEST_F(RunTest, RunsAreNumberedAndKeepTheirOwnLog) {
  std::vector<int64_t> ids;
  for (const char* line : {"corrida uno", "corrida dos"}) {
    beginRun();
    ASSERT_TRUE(store->files().addLogLine(line).ok());
    store->commitRun();
    ids.push_back(runId);
  }
  ASSERT_LT(ids[0], ids[1]);
  EXPECT_EQ(store->lastRunId(), ids[1]);
  EXPECT_EQ(store->logLines(ids[0]), std::vector<std::string>{"corrida uno"});
  EXPECT_EQ(store->logLines(ids[1]), std::vector<std::string>{"corrida dos"});
  EXPECT_TRUE(store->logLines(ids[1] + 1).empty());
}

TEST_F(RunTest, OnlyOneRunAtATimeAndNoImportsDuringIt) {
  beginRun();
  EXPECT_THROW(beginRun(), std::logic_error);
  EXPECT_THROW(store->setSetting("RF01", "RetDebug", "1"), std::logic_error);
  store->rollbackRun();
  EXPECT_THROW(store->files(), std::logic_error);
}

TEST_F(RunTest, SystemValuesRowOrZeros) {
  host::SystemValuesRecord vsy;
  vsy.SAL_MIN_LEGA = 5;
  store->loadSystemValues(vsy);
  EXPECT_EQ(vsy.SAL_MIN_LEGA, 0);
  EXPECT_EQ(vsy.Rel_SalIn, "  ");
  insert("VSY", {"SAL_MIN_LEGA", "SAL_MIN_EMPR", "SAL_MIN_CONV", "PORC_SAL_INT", "REL_SALIN"},
         {{1423500.0, 1500000.0, 1450000.0, 30.0, S("S")}});
  store->loadSystemValues(vsy);
  EXPECT_EQ(vsy.SAL_MIN_LEGA, 1423500);
  EXPECT_EQ(vsy.SAL_MIN_EMPR, 1500000);
  EXPECT_EQ(vsy.SAL_MIN_CONV, 1450000);
  EXPECT_EQ(vsy.Porc_Sal_Int, 30);
  EXPECT_EQ(vsy.Rel_SalIn, "S ");
}

TEST_F(RunTest, SettingIsAddedThenReplaced) {
  store->setSetting("RF01", "RetDebug", "1");
  store->setSetting("RF01  ", "RetDebug", "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) || max(VALOR) FROM POLITICA"), "10");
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

// A write that fails (a duplicate variable) is undone alone: the run goes
// on and commits the rest.
TEST_F(RunTest, FailedWriteLeavesTheRunUsable) {
  beginRun();
  ASSERT_TRUE(store->files().addEmployeeVariable({"E001", "SALUD", "100", ""}).ok());
  EXPECT_FALSE(store->files().addEmployeeVariable({"E001", "SALUD", "200", ""}).ok());
  ASSERT_TRUE(store->files().addLogLine("despues del error").ok());
  store->commitRun();
  EXPECT_EQ(seenFromOutside(), "1|1|1|1");
  EXPECT_EQ(scalar("SELECT VALOR FROM EMV"), "100");
}

}  // namespace
}  // namespace kvpl3::testing
