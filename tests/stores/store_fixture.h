// What every store test fixture shares, and the suite that runs one set of
// store tests against every engine: a fresh database with the kvpl3 schema
// for each test, small helpers to fill tables and to start a run.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/store/rows.h"
#include "platform/store/store.h"

namespace kvpl3::testing {

// One fresh, empty database of an engine, removed when destroyed.
class TestDatabase {
 public:
  virtual ~TestDatabase() = default;
  // A new store on the database (creating the database where the engine
  // needs that).
  virtual std::unique_ptr<store::Store> openStore() = 0;
  // A store that only reads the database (the one read commands open).
  virtual std::unique_ptr<store::Store> openStoreForReading() = 0;
  // A value of the first column of the first row of the query, read by a
  // connection of its own ("NULL" for no row or no value).
  virtual std::string scalar(const std::string& sql) = 0;
  // The table's column names in their order, separated by blanks, as the
  // database's own catalog lists them.
  virtual std::string columnsOf(const std::string& table) = 0;
};

// The helpers of every store fixture, whatever the store's type.
template <class StoreType>
class StoreFixtureOf : public ::testing::Test {
 protected:
  void insert(const std::string& table, std::vector<std::string> columns,
              std::vector<std::vector<store::Value>> rows) {
    store->insertRows({table, std::move(columns), std::move(rows)});
  }

  // Opens the run that the data files and payroll functions work for.
  void beginRun() {
    runId = store->beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web"}, EMP, TIM);
  }

  std::unique_ptr<StoreType> store;
  host::EmployeeRecord EMP;
  host::TaxTableRecord TIM;
  int64_t runId = 0;
};

// A test database name made of the running test's names, usable in a path.
inline std::string currentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

enum class Engine { kSqlite, kPostgres };

// An engine, and the codes and texts of its data files' failures.
struct StoreEngine {
  Engine engine;
  const char* name;
  std::function<std::unique_ptr<TestDatabase>()> makeDatabase;
  int32_t endOfFile;                // read-next at the end of a selection
  int32_t recordNotFound;           // read or write by key that finds no row
  int32_t filterRefused;            // employee selection refused by the filter guard
  int32_t duplicateKey;             // a row added with a key that is already there
  const char* duplicateKeyMessage;  // part of the engine's message for it
};

inline void PrintTo(const StoreEngine& engine, std::ostream* out) { *out << engine.name; }

// The engines this test program was built with (store_engines.cpp).
std::vector<StoreEngine> storeEngines();

// A test that runs once for each engine.
class StoreTest : public StoreFixtureOf<store::Store>,
                  public ::testing::WithParamInterface<StoreEngine> {
 protected:
  void SetUp() override {
    database_ = GetParam().makeDatabase();
    store = database_->openStore();
    store->createSchema();
  }

  void TearDown() override {
    store.reset();
    database_.reset();
  }

  std::string scalar(const std::string& sql) { return database_->scalar(sql); }
  std::string columnsOf(const std::string& table) { return database_->columnsOf(table); }
  // Replaces the store by a new one on the same database.
  void reopenStore() { store = database_->openStore(); }
  // Another connection to the same database, as another command has it.
  std::unique_ptr<store::Store> openAnotherStore() { return database_->openStore(); }
  std::unique_ptr<store::Store> openStoreForReading() { return database_->openStoreForReading(); }

  // What differs between the engines: SQLite shows a whole REAL as "1.0"
  // where PostgreSQL shows "1", and some SQL is spelled differently.
  std::string onEngine(std::string sqlite, std::string postgres) const {
    return GetParam().engine == Engine::kSqlite ? sqlite : postgres;
  }

 private:
  std::unique_ptr<TestDatabase> database_;
};

// Runs the suite's tests once for each engine; the engine's name ends the
// test's name ("Store/RunTest.X/Sqlite").
#define KVPL3_STORE_SUITE(Suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(Store, Suite, ::testing::ValuesIn(storeEngines()),     \
                           [](const ::testing::TestParamInfo<StoreEngine>& run) { \
                             return std::string(run.param.name);                  \
                           })

}  // namespace kvpl3::testing
