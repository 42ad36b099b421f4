// The bounds of the user's filter and of lock waits, read-only stores and
// what a store says when the database lacks part of its schema, on every
// engine.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/limits.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

const std::string kDemoSelection =
    "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";

// Keeps the wait notices of the test, and puts the command's back.
class WaitNotices {
 public:
  WaitNotices() {
    store::setWaitNotice([this](const std::string& what) { said.push_back(what); });
  }
  ~WaitNotices() { store::setWaitNotice(nullptr); }
  std::vector<std::string> said;
};

class StoreLimitsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store->loadDemo();
  }

  // The operation of the other store waits 0.3 s for the lock this store's
  // run holds: the user is told once, before the wait starts, and the
  // operation then gives up, saying what it waited for.
  void expectToWaitAndGiveUp(store::Store& other, const std::function<void()>& operation) {
    store::StoreLimits limits;
    limits.lockWaitSeconds = 0.3;
    other.setLimits(limits);
    WaitNotices notices;
    try {
      operation();
      ADD_FAILURE() << "the operation did not wait for the run";
    } catch (const store::StoreError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("Se esperó 0,3 s a que"), std::string::npos) << what;
      EXPECT_NE(what.find(onEngine("otro comando o corrida", "otra corrida")), std::string::npos)
          << what;
    }
    ASSERT_EQ(notices.said.size(), 1u);
    EXPECT_NE(notices.said[0].find("esperando a que"), std::string::npos) << notices.said[0];
    EXPECT_NE(notices.said[0].find("(hasta 0,3 s)"), std::string::npos) << notices.said[0];
  }

  host::FileStatus selectWith(const std::string& filter, const store::StoreLimits& limits) {
    store->setLimits(limits);
    if (runId == 0) beginRun();
    return store->files().selectEmployees(kDemoSelection + " AND " + filter);
  }

  // The filter is refused as passing a limit, nobody is selected, and the
  // run goes on.
  void expectPassedLimit(const host::FileStatus& status, const std::string& filter,
                         const std::string& reasonPart) {
    EXPECT_EQ(status.code, GetParam().filterRefused) << filter << ": " << status.driverMessage;
    EXPECT_EQ(status.text, "Filtro rechazado") << filter;
    EXPECT_NE(status.driverMessage.find(reasonPart), std::string::npos)
        << filter << ": " << status.driverMessage;
    EXPECT_NE(status.driverMessage.find("no se selecciona ningún empleado"), std::string::npos);
    host::EmployeeRecord emp;
    EXPECT_NE(store->files().nextEmployee(emp), 0) << filter;
    ASSERT_TRUE(store->files().selectEmployees(kDemoSelection).ok());
    EXPECT_EQ(store->files().nextEmployee(emp), 0) << "the run can select again after " << filter;
    host::FileStatus written = store->files().addLogLine("sigue");
    EXPECT_TRUE(written.ok()) << filter << ": " << written.text << " " << written.driverMessage;
  }
};
KVPL3_STORE_SUITE(StoreLimitsTest);

TEST_P(StoreLimitsTest, FilterThatRunsPastItsTimeIsRefused) {
  // Six copies of the demo's employees joined: billions of rows.
  const std::string filter =
      "EXISTS (SELECT 1 FROM EMP a, EMP b, EMP c, EMP d, EMP e, EMP f WHERE "
      "a.EMPLEADO || b.EMPLEADO || c.EMPLEADO || d.EMPLEADO || e.EMPLEADO || f.EMPLEADO = 'x')";
  store::StoreLimits limits;
  limits.filterSeconds = 0.3;
  host::FileStatus status = selectWith(filter, limits);
  expectPassedLimit(status, filter, "el filtro pasó el límite de tiempo de 0,3 s");
}

TEST_P(StoreLimitsTest, FilterThatGrowsPastItsMemoryIsRefused) {
  store::StoreLimits limits;
  limits.filterMemoryBytes = 8 << 20;
  const std::vector<std::string> filters =
      GetParam().engine == Engine::kSqlite
          ? std::vector<std::string>{
                "(SELECT length(group_concat(randomblob(100000))) FROM EMP a, EMP b) > 0",
                "length(randomblob(50000000)) > 0"}
          : std::vector<std::string>{
                // a sort far larger than the limit, spilled to temporary files
                "EMPLEADO IN (SELECT a.EMPLEADO FROM EMP a, EMP b, EMP c, EMP d "
                "ORDER BY a.NOMBRES || b.NOMBRES || c.NOMBRES || d.NOMBRES || a.APELLIDOS)"};
  // On every engine: more selected rows than the memory holds.
  std::vector<std::string> all = filters;
  all.push_back("1=1 UNION ALL SELECT a.* FROM EMP a, EMP b, EMP c, EMP d");
  for (const std::string& filter : all) {
    host::FileStatus status = selectWith(filter, limits);
    ASSERT_NO_FATAL_FAILURE(
        expectPassedLimit(status, filter, "el filtro pasó el límite de memoria de 8 MB"));
  }
}

TEST_P(StoreLimitsTest, FilterWithinTheLimitsIsSelected) {
  store::StoreLimits limits;
  limits.filterSeconds = 5;
  limits.filterMemoryBytes = 8 << 20;
  host::FileStatus status =
      selectWith("EXISTS (SELECT 1 FROM EMP a, EMP b WHERE a.EMPLEADO = EMP.EMPLEADO)", limits);
  EXPECT_TRUE(status.ok()) << status.driverMessage;
  host::EmployeeRecord emp;
  EXPECT_EQ(store->files().nextEmployee(emp), 0);
}

TEST_P(StoreLimitsTest, RunWaitingForAnotherRunSaysWhatItWaitsForAndGivesUp) {
  beginRun();
  std::unique_ptr<store::Store> other = openAnotherStore();
  host::EmployeeRecord emp;
  host::TaxTableRecord tim;
  expectToWaitAndGiveUp(*other, [&] {
    other->beginRun({"luis", "RF01", "2026-01-01 a 2026-06-30", "web"}, emp, tim);
  });
  // Once the first run ends the second one starts.
  store->commitRun();
  other->beginRun({"luis", "RF01", "2026-01-01 a 2026-06-30", "web"}, emp, tim);
  other->rollbackRun();
}

// Applying and reverting take the run lock the way a run does: the user is
// told before the wait starts, and the command gives up after the wait.
TEST_P(StoreLimitsTest, ApplyAndRevertWaitingForARunSayWhatTheyWaitForAndGiveUp) {
  beginRun();
  std::unique_ptr<store::Store> other = openAnotherStore();
  expectToWaitAndGiveUp(*other, [&] { other->applyRun(runId, "luis"); });
  expectToWaitAndGiveUp(*other, [&] { other->revertRun(runId, "luis", false); });
  store->rollbackRun();
}

TEST_P(StoreLimitsTest, StoreForReadingReadsAndWritesNothing) {
  beginRun();
  ASSERT_TRUE(store->files().addLogLine("una línea").ok());
  store->commitRun();
  std::string before = scalar("SELECT COUNT(*) FROM CORRIDAS");

  std::unique_ptr<store::Store> reader = openStoreForReading();
  EXPECT_TRUE(reader->hasSchema());
  ASSERT_EQ(reader->lastRunId(), runId);
  EXPECT_EQ(reader->logLines(runId), std::vector<std::string>{"una línea"});
  EXPECT_NO_THROW(reader->check("2026"));
  EXPECT_THROW(reader->setSetting("RF01", "RetDebug", "1"), store::StoreError);
  EXPECT_THROW(
      reader->insertRows({"TNM", {"TNMLLAVE", "NOMBRE"}, {{std::string("ZZ"), std::string("x")}}}),
      store::StoreError);
  host::EmployeeRecord emp;
  host::TaxTableRecord tim;
  EXPECT_THROW(reader->beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web"}, emp, tim),
               store::StoreError);
  reader.reset();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CORRIDAS"), before);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM TNM WHERE TNMLLAVE = 'ZZ'"), "0");
}

TEST_P(StoreLimitsTest, MissingTableIsNamedWithoutTheStatement) {
  scalar("DROP TABLE TNM");
  try {
    beginRun();
    ADD_FAILURE() << "a run began without TNM";
  } catch (const store::StoreError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("le falta parte del esquema de kvpl3"), std::string::npos) << what;
    EXPECT_NE(what.find(onEngine("no such table: TNM", "relation \"tnm\" does not exist")),
              std::string::npos)
        << what;
    EXPECT_EQ(what.find("SELECT"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace kvpl3::testing
