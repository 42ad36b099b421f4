// The engines the store suites run against: SQLite always, PostgreSQL when
// the program is built with its store (its tests then need the test server
// that tests/postgres starts).
#include <sqlite3.h>

#include "platform/sqlite/sqlite_run.h"
#include "tests/sqlite/sqlite_fixture.h"
#include "tests/stores/store_fixture.h"

#ifdef KVPL3_STORE_TESTS_POSTGRES
#include "platform/postgres/postgres_run.h"
#include "tests/postgres/postgres_fixture.h"
#endif

namespace kvpl3::testing {

std::vector<StoreEngine> storeEngines() {
  std::vector<StoreEngine> engines;
  engines.push_back({Engine::kSqlite, "Sqlite",
                     [] { return std::unique_ptr<TestDatabase>(new SqliteTestDatabase()); },
                     sqlite::kEndOfFile, sqlite::kRecordNotFound, sqlite::kFilterRefused,
                     SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed"});
#ifdef KVPL3_STORE_TESTS_POSTGRES
  engines.push_back({Engine::kPostgres, "Postgres",
                     [] { return std::unique_ptr<TestDatabase>(new PostgresTestDatabase()); },
                     postgres::kEndOfFile, postgres::kRecordNotFound, postgres::kFilterRefused,
                     postgres::sqlstateCode("23505"), "duplicate key value"});
#endif
  return engines;
}

}  // namespace kvpl3::testing
