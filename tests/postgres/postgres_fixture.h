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
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/postgres/postgres_store.h"
#include "platform/store/rows.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {

inline constexpr const char* kNoServer =
    "KVPL3_PG_URI_FILE names no server (run the tests through ctest, which starts one)";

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

// A database of its own on the test server, dropped when destroyed.
class PostgresTestDatabase : public TestDatabase {
 public:
  PostgresTestDatabase() {
    std::string server = serverUri();
    if (server.empty()) throw std::runtime_error(kNoServer);
    static std::atomic<int> counter{0};
    database_ = "kvpl3_t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    admin_ = std::make_unique<postgres::Connection>(server);
    admin_->execute("CREATE DATABASE " + database_, "creating the test database");
    uri_ = databaseUri(server, database_);
  }
  ~PostgresTestDatabase() override {
    admin_->tryExecute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  }

  const std::string& uri() const { return uri_; }

  std::unique_ptr<store::Store> openStore() override {
    return std::make_unique<postgres::PostgresStore>(uri_);
  }

  std::unique_ptr<store::Store> openStoreForReading() override {
    return std::make_unique<postgres::PostgresStore>(uri_, true);
  }

  std::string scalar(const std::string& sql) override {
    postgres::Connection reader(uri_);
    postgres::Result result = reader.tryExecute(sql);
    if (!result.ok()) return "ERROR " + result.message();
    if (result.rows() == 0 || result.isNull(0, 0)) return "NULL";
    return result.text(0, 0);
  }

  std::string columnsOf(const std::string& table) override {
    return scalar(
        "SELECT upper(string_agg(column_name::text, ' ' ORDER BY ordinal_position)) FROM "
        "information_schema.columns WHERE table_schema = current_schema() AND table_name = "
        "lower('" +
        table + "')");
  }

 private:
  std::string database_;
  std::string uri_;
  std::unique_ptr<postgres::Connection> admin_;
};

class PostgresFixture : public StoreFixtureOf<postgres::PostgresStore> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(serverUri().empty()) << kNoServer;
    database_ = std::make_unique<PostgresTestDatabase>();
    uri = database_->uri();
    store = std::make_unique<postgres::PostgresStore>(uri);
    store->createSchema();
  }

  void TearDown() override {
    store.reset();
    database_.reset();
  }

  std::string scalar(const std::string& sql) { return database_->scalar(sql); }

  std::string uri;

 private:
  std::unique_ptr<PostgresTestDatabase> database_;
};

}  // namespace kvpl3::testing
