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
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {

// A database file in a temporary folder of its own (named after the
// running test), removed with the folder.
class SqliteTestDatabase : public TestDatabase {
 public:
  SqliteTestDatabase()
      : folder_(std::filesystem::temp_directory_path() /
                ("kvpl3_sqlite_" + std::to_string(::getpid()) + "_" + currentTestName())) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "kvpl3.db").string();
  }
  ~SqliteTestDatabase() override { std::filesystem::remove_all(folder_); }

  const std::string& path() const { return path_; }

  std::unique_ptr<store::Store> openStore() override {
    return std::make_unique<sqlite::SqliteStore>(path_, true);
  }

  std::unique_ptr<store::Store> openStoreForReading() override {
    return std::make_unique<sqlite::SqliteStore>(path_, sqlite::Access::kReadOnly);
  }

  std::string scalar(const std::string& sql) override {
    sqlite::Database reader(path_, false);
    sqlite::Statement query(reader, sql);
    if (!query.step() || query.isNull(0)) return "NULL";
    return query.getText(0);
  }

  std::string columnsOf(const std::string& table) override {
    sqlite::Database reader(path_, false);
    sqlite::Statement info(reader, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    std::string columns;
    while (info.step()) columns += (columns.empty() ? "" : " ") + info.getText(0);
    return columns;
  }

 private:
  std::filesystem::path folder_;
  std::string path_;
};

class SqliteFixture : public StoreFixtureOf<sqlite::SqliteStore> {
 protected:
  void SetUp() override {
    database_ = std::make_unique<SqliteTestDatabase>();
    path = database_->path();
    store = std::make_unique<sqlite::SqliteStore>(path, true);
    store->createSchema();
  }

  void TearDown() override {
    store.reset();
    database_.reset();
  }

  std::string scalar(const std::string& sql) { return database_->scalar(sql); }

  std::string path;

 private:
  std::unique_ptr<SqliteTestDatabase> database_;
};

}  // namespace kvpl3::testing
