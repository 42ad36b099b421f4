#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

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
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child did not get to write";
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
  EXPECT_TRUE(
      other.tryExecute("BEGIN; LOCK TABLE CORRIDAS IN SHARE ROW EXCLUSIVE MODE; ROLLBACK").ok());
}

// Shared runs over different employees go on together: each writes its
// employee (and the change counters of that employee) while the other's
// transaction is open, neither waits, and both commit. A run that is not
// shared waits for them, and they for it.
TEST_F(RunTest, SharedRunsOverDifferentEmployeesGoOnTogether) {
  insert("EMP", {"EMPLEADO", "PORC_RFTE", "PROCEDIMTO"},
         {{std::string("E002"), 1.0, std::string("2")}});
  store::StoreLimits limits;
  limits.lockWaitSeconds = 1;
  store::RunRequest shared{"ana", "RF01", "2026-01-01 a 2026-06-30", "web"};
  shared.shared = true;
  postgres::PostgresStore first(uri), second(uri);
  first.setLimits(limits);
  second.setLimits(limits);
  host::EmployeeRecord emp1, emp2;
  host::TaxTableRecord tim1, tim2;
  first.beginRun(shared, emp1, tim1);
  second.beginRun(shared, emp2, tim2);
  auto write = [](postgres::PostgresStore& s, host::EmployeeRecord& emp, const char* code) {
    emp.EMPLEADO = fitText(code, 20);
    emp.PORC_RFTE = 9.5;
    emp.Procedimto = "1";
    return s.files().updateEmployee(emp).ok() &&
           s.files().addEmployeeVariable({code, "SALUD", "100", ""}).ok() &&
           s.files().addLogLine("una linea").ok();
  };
  ASSERT_TRUE(write(first, emp1, "E001"));
  ASSERT_TRUE(write(second, emp2, "E002"));

  postgres::Connection other(uri);
  other.execute("SET lock_timeout = '200ms'", "test");
  EXPECT_FALSE(other.tryExecute("BEGIN; LOCK TABLE CORRIDAS IN SHARE ROW EXCLUSIVE MODE").ok());
  other.tryExecute("ROLLBACK");

  first.files().recordRunOutcome({1, "terminada"});
  second.files().recordRunOutcome({1, "terminada"});
  first.commitRun();
  second.commitRun();
  EXPECT_EQ(scalar("SELECT string_agg(trim(EMPLEADO) || '=' || PORC_RFTE, ',' ORDER BY "
                   "EMPLEADO) FROM EMP"),
            "E001=9.5,E002=9.5");
  // The rows of no employee ('') count only the two employees added
  // before: the runs counted under their own employees alone.
  EXPECT_EQ(scalar("SELECT string_agg(trim(TABLA) || ':' || trim(EMPLEADO) || '=' || N, ',' "
                   "ORDER BY TABLA, EMPLEADO) FROM CAMBIOS WHERE TABLA IN ('EMP', 'EMV')"),
            "EMP:=2,EMP:E001=2,EMP:E002=2,EMV:E001=1,EMV:E002=1");
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT CORRIDA) FROM KVPL3_BITACORA_EMP"), "2");
  // The table of the exports' pieces was added before they began too.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM pg_tables WHERE tablename = 'kvpl3_salidas'"), "1");

  // A run that is not shared keeps them out while it is open.
  beginRun();
  postgres::PostgresStore third(uri);
  third.setLimits(limits);
  host::EmployeeRecord emp3;
  host::TaxTableRecord tim3;
  EXPECT_THROW(third.beginRun(shared, emp3, tim3), store::StoreError);
  store->rollbackRun();
}

// Polls the query until it gives the text or the deadline passes (the
// deadline only keeps a broken server from hanging the test).
bool becomes(postgres::Connection& admin, const std::string& sql, const std::string& want) {
  for (int i = 0; i < 300; ++i) {
    postgres::Result result = admin.tryExecute(sql);
    if (result.ok() && result.rows() > 0 && result.text(0, 0) == want) return true;
    ::usleep(100 * 1000);
  }
  return false;
}

// A client killed while the server runs its filter: the server ends that
// session (it does not finish a filter nobody waits for) and releases the
// run's lock, so that the next run starts.
TEST_F(RunTest, KilledClientEndsItsFilterOnTheServerAndReleasesTheRunLock) {
  insert("EMP", {"EMPLEADO", "ESTADO", "IND_P_LIQ"},
         {{std::string("K001"), std::string(" "), std::string("1")},
          {std::string("K002"), std::string(" "), std::string("1")},
          {std::string("K003"), std::string(" "), std::string("1")}});
  store.reset();
  const std::string marker = "ninguno";
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    postgres::PostgresStore running(uri);
    store::StoreLimits limits;
    limits.filterSeconds = 3600;
    running.setLimits(limits);
    host::EmployeeRecord emp;
    host::TaxTableRecord tim;
    running.beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web"}, emp, tim);
    // Twenty copies of EMP joined on a condition that holds for no row.
    std::string tables = "EMP a", codes = "a.EMPLEADO";
    for (char c = 'b'; c <= 't'; ++c) {
      tables += std::string(", EMP ") + c;
      codes += std::string(" || ") + c + ".EMPLEADO";
    }
    host::FileStatus status = running.files().selectEmployees(
        "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EXISTS (SELECT 1 FROM " + tables + " WHERE " +
        codes + " = '" + marker + "')");
    std::fprintf(stderr, "the filter ended: %s %s\n", status.text.c_str(),
                 status.driverMessage.c_str());
    ::_exit(1);
  }
  postgres::Connection admin(uri);
  // The filter's session, fetching the filter's rows.
  const std::string running =
      "SELECT COUNT(*)::text FROM pg_stat_activity WHERE datname = current_database() "
      "AND state = 'active' AND query LIKE 'FETCH %' AND pid <> pg_backend_pid()";
  bool started = becomes(admin, running, "1");
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(started) << "the filter never ran on the server";
  EXPECT_TRUE(becomes(admin, running, "0"))
      << "the server kept running the filter of a dead client";

  store = std::make_unique<postgres::PostgresStore>(uri);
  store::StoreLimits limits;
  limits.lockWaitSeconds = 5;
  store->setLimits(limits);
  EXPECT_NO_THROW(beginRun());
}

// A session ended by the server is said as a lost connection, with the
// server's words and its SQLSTATE, not as a bare number.
TEST_F(RunTest, LostConnectionIsSaidAsSuch) {
  beginRun();
  postgres::Connection admin(uri);
  admin.execute(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
      "WHERE datname = current_database() AND pid <> pg_backend_pid()",
      "ending the run's session");
  // The write fails (the run cannot go on without its session), then so
  // does the commit; both say what happened.
  std::vector<std::string> said;
  try {
    host::FileStatus written = store->files().addLogLine("una línea");
    EXPECT_FALSE(written.ok());
    said.push_back(written.driverMessage);
  } catch (const store::StoreError& e) {
    said.push_back(e.what());
  }
  try {
    store->commitRun();
    ADD_FAILURE() << "a run without its session was committed";
  } catch (const store::StoreError& e) {
    said.push_back(e.what());
  }
  for (const std::string& what : said) {
    EXPECT_NE(what.find("se perdió la conexión con el servidor de la base de datos: "),
              std::string::npos)
        << what;
    EXPECT_EQ(what.find("(código 1"), std::string::npos) << what;
  }
  EXPECT_NE(said.back().find("(código SQLSTATE "), std::string::npos) << said.back();
}

}  // namespace
}  // namespace kvpl3::testing
