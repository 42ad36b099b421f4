// A fresh SQLite database file with the kvpl3 schema in a temporary folder
// of its own, removed after the test; plus small helpers to fill tables
// and to start a run.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite_store.h"
#include "platform/store/rows.h"

namespace kvpl3::testing {

class SqliteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kvpl3_sqlite_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path = (folder_ / "kvpl3.db").string();
    store = std::make_unique<sqlite::SqliteStore>(path, true);
    store->createSchema();
  }

  void TearDown() override {
    store.reset();
    std::filesystem::remove_all(folder_);
  }

  void insert(const std::string& table, std::vector<std::string> columns,
              std::vector<std::vector<store::Value>> rows) {
    store->insertRows({table, std::move(columns), std::move(rows)});
  }

  // Opens the run that the data files and payroll functions work for.
  void beginRun() {
    runId = store->beginRun({"ana", "RF01", "2026-01-01 a 2026-06-30", "web"}, EMP, TIM);
  }

  // A value of the first column of the first row of the query, read by a
  // connection of its own.
  std::string scalar(const std::string& sql) {
    sqlite::Database reader(path, false);
    sqlite::Statement query(reader, sql);
    if (!query.step() || query.isNull(0)) return "NULL";
    return query.getText(0);
  }

  std::string path;
  std::unique_ptr<sqlite::SqliteStore> store;
  host::EmployeeRecord EMP;
  host::TaxTableRecord TIM;
  int64_t runId = 0;

 private:
  std::filesystem::path folder_;
};

}  // namespace kvpl3::testing
