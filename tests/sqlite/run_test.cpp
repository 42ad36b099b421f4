#include <gtest/gtest.h>

#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"
#include "tests/stores/run_fixture.h"

namespace kvpl3::testing {
namespace {

using RunTest = RunFixture<SqliteFixture>;

TEST_F(RunTest, MissingDatabaseFileIsNotCreatedUnlessAsked) {
  std::string missing = path + ".otra";
  EXPECT_THROW(store::openSqliteStore(missing, false), store::StoreError);
  EXPECT_FALSE(std::filesystem::exists(missing));
  auto created = store::openSqliteStore(missing, true);
  EXPECT_FALSE(created->hasSchema());
}

}  // namespace
}  // namespace kvpl3::testing
