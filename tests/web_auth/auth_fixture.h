// A database of the test's own for the accounts, on each engine: a SQLite
// file in a temporary folder (made with the kvpl3 schema, as kvpl3 init
// leaves it), or a new database on the test's PostgreSQL server; a clock
// the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/web/auth/account_store.h"
#include "cli/web/auth/auth.h"
#include "cli/web/auth/secrets.h"
#include "tests/sqlite/sqlite_fixture.h"
#include "tests/stores/store_fixture.h"

#ifdef KVPL3_WEB_AUTH_TESTS_POSTGRES
#include "tests/postgres/postgres_fixture.h"
#endif

namespace kvpl3::testing {

struct AuthEngine {
  const char* name;
  bool postgres;
};

inline void PrintTo(const AuthEngine& engine, std::ostream* out) { *out << engine.name; }

inline std::vector<AuthEngine> authEngines() {
  std::vector<AuthEngine> engines{{"Sqlite", false}};
#ifdef KVPL3_WEB_AUTH_TESTS_POSTGRES
  engines.push_back({"Postgres", true});
#endif
  return engines;
}

// A steady clock that moves only when told.
struct TestClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1000));
  void advance(std::chrono::seconds by) { *now += by; }
  web::AuthSettings::Clock function() const {
    auto shared = now;
    return [shared] { return *shared; };
  }
};

class AuthTest : public ::testing::TestWithParam<AuthEngine> {
 protected:
  void SetUp() override {
    if (GetParam().postgres) {
#ifdef KVPL3_WEB_AUTH_TESTS_POSTGRES
      ASSERT_FALSE(serverUri().empty()) << kNoServer;
      auto pg = std::make_unique<PostgresTestDatabase>();
      location = pg->uri();
      database_ = std::move(pg);
#endif
    } else {
      auto lite = std::make_unique<SqliteTestDatabase>();
      location = lite->path();
      database_ = std::move(lite);
    }
    // The database as kvpl3 init made it, before the accounts' tables.
    database_->openStore()->createSchema();
    settings.clock = clock.function();
  }

  void TearDown() override {
    auth.reset();
    database_.reset();
  }

  web::Auth& openAuth() {
    auth = std::make_unique<web::Auth>(location, settings);
    return *auth;
  }

  void addUser(const std::string& name, web::Role role, const std::string& password) {
    web::AccountStore accounts(location);
    accounts.addUser(name, role, web::hashPassword(password));
  }

  std::string scalar(const std::string& sql) { return database_->scalar(sql); }

  // Every value of the accounts' tables as text, one row per line.
  std::string tablesText() {
    const std::vector<std::pair<const char*, const char*>> tables = {
        {"KVPL3_USUARIOS",
         "NOMBRE || '|' || ROL || '|' || CLAVE || '|' || CREADO || '|' || CAMBIADO"},
        {"KVPL3_TOKENS", "ID || '|' || USUARIO || '|' || ETIQUETA || '|' || HASH || '|' || CREADO"},
        {"KVPL3_AUDITORIA",
         "ID || '|' || MOMENTO || '|' || USUARIO || '|' || DIRECCION || '|' || "
         "ACCION || '|' || DETALLE"}};
    std::string all;
    for (const auto& [table, row] : tables) {
      std::string rows = std::string(postgres() ? "string_agg(" : "group_concat(") + row +
                         (postgres() ? ", chr(10))" : ", char(10))");
      all += scalar("SELECT " + rows + " FROM " + table) + "\n";
    }
    return all;
  }

  // The bytes of the SQLite database's files (the file, its log of
  // pending writes and its shared memory).
  std::string sqliteFileBytes() {
    std::string bytes;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::FILE* file = std::fopen((location + suffix).c_str(), "rb");
      if (file == nullptr) continue;
      char block[65536];
      for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.append(block, got);
      std::fclose(file);
    }
    return bytes;
  }

  bool postgres() const { return GetParam().postgres; }
  TestDatabase& database() { return *database_; }

  std::string location;
  TestClock clock;
  web::AuthSettings settings;
  std::unique_ptr<web::Auth> auth;

 private:
  std::unique_ptr<TestDatabase> database_;
};

#define KVPL3_AUTH_SUITE(Suite)                            \
  INSTANTIATE_TEST_SUITE_P(                                \
      Accounts, Suite, ::testing::ValuesIn(authEngines()), \
      [](const ::testing::TestParamInfo<AuthEngine>& run) { return std::string(run.param.name); })

}  // namespace kvpl3::testing
