/*
 * Drives a store through whole runs on each engine and reads the result back with separate
 * connections, which see just what has been committed. The run tests open a run with beginRun,
 * write through store->files(), and end it with commitRun, rollbackRun, commitRegisterOnly or by
 * destroying the store. Settings are written outside a run, since an open one refuses them. The
 * strings compared with seenFromOutside hold the employee's percentage, then the row counts of
 * EMV, RRU and CORRIDAS.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/sqlite/sqlite_store.h"
#include "platform/store/limits.h"
#include "run/core/values.h"
#include "tests/stores/run_fixture.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

using S = std::string;

class RunTest : public RunFixture<StoreTest> {};
KVPL3_STORE_SUITE(RunTest);

TEST_P(RunTest, CommittedRunIsVisibleWholeWithItsRegisterRow) {
  beginRun();
  writeEverything();
  // The 1 is the percentage SetUp inserted, not the 9.5 just written. The run's own register row
  // is hidden as well until the commit.
  EXPECT_EQ(seenFromOutside(), onEngine("1.0|0|0|0", "1|0|0|0"))
      << "nothing is visible while the run works";
  store->commitRun();
  // 9.5 is not a whole number, so both engines print it alike and onEngine is not needed.
  EXPECT_EQ(seenFromOutside(), "9.5|1|1|1");
  EXPECT_EQ(store->lastRunId(), runId);
  EXPECT_EQ(store->logLines(runId), std::vector<std::string>{"una linea"});
  // The first four values come from the request in beginRun, the last two from the outcome
  // writeEverything recorded.
  EXPECT_EQ(scalar("SELECT USUARIO || '|' || CONCEPTO || '|' || PERIODO || '|' || MODO || '|' || "
                   "PROCESADOS || '|' || RESULTADO FROM CORRIDAS"),
            "ana|RF01|2026-01-01 a 2026-06-30|web|1|terminada");
  std::string start = scalar("SELECT INICIO FROM CORRIDAS"),
              end = scalar("SELECT FIN FROM CORRIDAS");
  // Ten characters of date, a separator and eight of time make 19.
  EXPECT_EQ(start.size(), 19u) << start;
  EXPECT_TRUE(looksLikeIsoDate(start.substr(0, 10))) << start;
  // Times written year first sort as text in time order. Equality is allowed because a run can
  // begin and end within one second.
  EXPECT_LE(start, end);
}

TEST_P(RunTest, RolledBackRunLeavesNothing) {
  beginRun();
  writeEverything();
  store->rollbackRun();
  EXPECT_EQ(seenFromOutside(), onEngine("1.0|0|0|0", "1|0|0|0"));
  EXPECT_EQ(store->lastRunId(), std::nullopt);
}

// A run whose process ends before the commit (the store destroyed without
// commitRun, as when the command is killed) leaves none of its writes.
TEST_P(RunTest, UnfinishedRunLeavesNothing) {
  beginRun();
  writeEverything();
  // scalar belongs to the test database, not to the store, so the check below works with no store
  // open.
  store.reset();
  EXPECT_EQ(seenFromOutside(), onEngine("1.0|0|0|0", "1|0|0|0"));
  reopenStore();
  EXPECT_EQ(store->lastRunId(), std::nullopt);
  beginRun();
  store->commitRun();
  // This second run recorded no outcome, so the commit fills in a text of its own. Its row is the
  // sole one in CORRIDAS.
  EXPECT_EQ(scalar("SELECT RESULTADO FROM CORRIDAS"), "sin resultado registrado");
}

TEST_P(RunTest, RunsAreNumberedAndKeepTheirOwnLog) {
  std::vector<int64_t> ids;
  for (const char* line : {"corrida uno", "corrida dos"}) {
    beginRun();
    ASSERT_TRUE(store->files().addLogLine(line).ok());
    store->commitRun();
    // The next beginRun overwrites runId, so each number is saved here.
    ids.push_back(runId);
  }
  ASSERT_LT(ids[0], ids[1]);
  EXPECT_EQ(store->lastRunId(), ids[1]);
  EXPECT_EQ(store->logLines(ids[0]), std::vector<std::string>{"corrida uno"});
  EXPECT_EQ(store->logLines(ids[1]), std::vector<std::string>{"corrida dos"});
  // A number no run has gives an empty log, not an exception.
  EXPECT_TRUE(store->logLines(ids[1] + 1).empty());
}

TEST_P(RunTest, OnlyOneRunAtATimeAndNoImportsDuringIt) {
  beginRun();
  EXPECT_THROW(beginRun(), std::logic_error);
  EXPECT_THROW(store->setSetting("RF01", "RetDebug", "1"), std::logic_error);
  store->rollbackRun();
  // The data files can be reached just while a run is open.
  EXPECT_THROW(store->files(), std::logic_error);
}

TEST_P(RunTest, SystemValuesRowOrZeros) {
  host::SystemValuesRecord vsy;
  // A value other than zero, to show that loading from an empty VSY overwrites the record instead
  // of leaving it as it was.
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
  // The field is two characters wide: "S" comes back padded with a blank, as the missing row gave
  // two blanks.
  EXPECT_EQ(vsy.Rel_SalIn, "S ");
}

TEST_P(RunTest, SettingIsAddedThenReplaced) {
  store->setSetting("RF01", "RetDebug", "1");
  // The blanks after the concept must not make a second key.
  store->setSetting("RF01  ", "RetDebug", "0");
  // One row holding "0" reads "10"; a second row would make the text start with 2. PostgreSQL
  // needs max() because it refuses a plain column beside COUNT(*).
  EXPECT_EQ(scalar(onEngine("SELECT COUNT(*) || VALOR FROM POLITICA",
                            "SELECT COUNT(*) || max(VALOR) FROM POLITICA")),
            "10");
}

// A write that fails (a duplicate variable) is undone alone: the run goes
// on and commits the rest.
TEST_P(RunTest, FailedWriteLeavesTheRunUsable) {
  beginRun();
  ASSERT_TRUE(store->files().addEmployeeVariable({"E001", "SALUD", "100", ""}).ok());
  // The refusal comes back as a status, not an exception. PostgreSQL rejects further statements in
  // a transaction after an error until a rollback to a savepoint, so the log line below shows that
  // this write alone was undone.
  EXPECT_FALSE(store->files().addEmployeeVariable({"E001", "SALUD", "200", ""}).ok());
  ASSERT_TRUE(store->files().addLogLine("despues del error").ok());
  store->commitRun();
  EXPECT_EQ(seenFromOutside(), onEngine("1.0|1|1|1", "1|1|1|1"));
  EXPECT_EQ(scalar("SELECT VALOR FROM EMV"), "100");
}

// A commit the database refuses (a check it makes only at COMMIT) stores
// nothing and leaves nothing open: without a rollbackRun, the store takes
// its next transaction and other connections are not held up.
TEST_P(RunTest, CommitTheDatabaseRefusesLeavesNothingOpen) {
  if (GetParam().engine == Engine::kSqlite) {
    scalar("CREATE TABLE PRUEBA_PADRE (ID INTEGER PRIMARY KEY)");
    scalar(
        "CREATE TABLE PRUEBA_HIJO (PADRE INTEGER REFERENCES PRUEBA_PADRE (ID) "
        "DEFERRABLE INITIALLY DEFERRED)");
    // When the commit fills in FIN, this adds a child whose parent 1 does not exist. The deferred
    // key lets the insert pass and fails at COMMIT.
    scalar(
        "CREATE TRIGGER PRUEBA_AL_CONFIRMAR AFTER UPDATE OF FIN ON CORRIDAS "
        "BEGIN INSERT INTO PRUEBA_HIJO VALUES (1); END");
    dynamic_cast<sqlite::SqliteStore&>(*store).database().execute("PRAGMA foreign_keys = ON",
                                                                  "test");
  } else {
    scalar(
        "CREATE FUNCTION prueba_al_confirmar() RETURNS trigger LANGUAGE plpgsql AS "
        "$f$ BEGIN RAISE EXCEPTION 'rechazada al confirmar'; END $f$");
    // In PostgreSQL just constraint triggers can be deferred, which moves the exception to COMMIT.
    scalar(
        "CREATE CONSTRAINT TRIGGER PRUEBA_AL_CONFIRMAR AFTER UPDATE ON CORRIDAS "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION prueba_al_confirmar()");
  }
  beginRun();
  writeEverything();
  EXPECT_THROW(store->commitRun(), store::StoreError);
  EXPECT_EQ(seenFromOutside(), onEngine("1.0|0|0|0", "1|0|0|0"));
  std::unique_ptr<store::Store> other = openAnotherStore();
  store::StoreLimits limits;
  // A lock left behind by the refused commit would make the write below fail after 0.3 seconds.
  limits.lockWaitSeconds = 0.3;
  other->setLimits(limits);
  EXPECT_NO_THROW(other->setSetting("RF01", "OtraConexion", "1"));
  EXPECT_NO_THROW(store->setSetting("RF01", "MismaConexion", "1"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM POLITICA WHERE CLAVE IN ('OtraConexion', "
                   "'MismaConexion')"),
            "2");
}

// A run that must not count (a refused write, an export that could not be
// made) keeps only its register row, with the outcome given, and its log.
TEST_P(RunTest, RunThatMustNotCountKeepsOnlyItsRowAndLog) {
  beginRun();
  writeEverything();
  ASSERT_TRUE(store->files().addLogLine("otra linea").ok());
  // This outcome replaces the "terminada" that writeEverything recorded.
  store->commitRegisterOnly({1, "NO GUARDADA: prueba"});
  EXPECT_EQ(seenFromOutside(), onEngine("1.0|0|2|1", "1|0|2|1"));
  EXPECT_EQ(store->logLines(runId), (std::vector<std::string>{"una linea", "otra linea"}));
  EXPECT_EQ(scalar("SELECT PROCESADOS || '|' || RESULTADO FROM CORRIDAS"), "1|NO GUARDADA: prueba");
  EXPECT_NE(scalar("SELECT FIN FROM CORRIDAS"), "NULL");
  // The number of a run kept in this way is not given out again.
  int64_t first = runId;
  beginRun();
  store->commitRun();
  EXPECT_GT(runId, first);
}

}  // namespace
}  // namespace kvpl3::testing
