// A fresh PostgreSQL database with the kvpl3 schema on the test server
// (started by pg_server.sh for the test run; its URI is in the file named
// by KVPL3_PG_URI_FILE), dropped after the test; plus small helpers to
// fill tables and to start a run.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/postgres/postgres_store.h"
#include "platform/store/rows.h"

namespace kvpl3::testing {

// The URI of the test server's maintenance database.
inline std::string serverUri() {
  const char* file = std::getenv("KVPL3_PG_URI_FILE");
  if (!file) return "";
  std::ifstream in(file);
  std::string uri;
  std::getline(in, uri);
  return uri;
}

// The URI of another database of the same server.
inline std::string databaseUri(const std::string& server, const std::string& database) {
  std::string uri = server;
  std::size_t at = uri.find("///postgres");
  if (at != std::string::npos) uri.replace(at, 11, "///" + database);
  return uri;
}

class PostgresFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string server = serverUri();
    ASSERT_FALSE(server.empty())
        << "KVPL3_PG_URI_FILE names no server (run the tests through ctest, which starts one)";
    static std::atomic<int> counter{0};
    database_ = "kvpl3_t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    admin_ = std::make_unique<postgres::Connection>(server);
    admin_->execute("CREATE DATABASE " + database_, "creating the test database");
    uri = databaseUri(server, database_);
    store = std::make_unique<postgres::PostgresStore>(uri);
    store->createSchema();
  }

  void TearDown() override {
    store.reset();
    if (admin_) admin_->tryExecute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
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
    postgres::Connection reader(uri);
    postgres::Result result = reader.tryExecute(sql);
    if (!result.ok()) return "ERROR " + result.message();
    if (result.rows() == 0 || result.isNull(0, 0)) return "NULL";
    return result.text(0, 0);
  }

  std::string uri;
  std::unique_ptr<postgres::PostgresStore> store;
  host::EmployeeRecord EMP;
  host::TaxTableRecord TIM;
  int64_t runId = 0;

 private:
  std::string database_;
  std::unique_ptr<postgres::Connection> admin_;
};

}  // namespace kvpl3::testing
