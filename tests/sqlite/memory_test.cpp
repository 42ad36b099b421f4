#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sqlite/employee_filter.h"
#include "platform/sqlite/sqlite_db.h"
#include "platform/sqlite/sqlite_memory.h"
#include "tests/sqlite/sqlite_fixture.h"

namespace kvpl3::testing {
namespace {

constexpr int kMegabyte = 1 << 20;

// SQLite's memory is counted by the program once a connection was opened
// through the store: SQLite's own statistics (and their global mutex) are
// off, and the program's counter follows every allocation and free.
TEST(SqliteMemoryTest, ProgramCountsWhatSqliteHolds) {
  SqliteTestDatabase file;
  sqlite::Database db(file.path(), true);
  ASSERT_TRUE(sqlite::memoryCounted());
  EXPECT_EQ(sqlite3_memory_used(), 0);

  int64_t before = sqlite::memoryUsed();
  EXPECT_GT(before, 0);
  sqlite::memoryHighwater(true);
  void* block = sqlite3_malloc(kMegabyte);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(sqlite::memoryUsed() - before, kMegabyte);
  void* grown = sqlite3_realloc(block, 3 * kMegabyte);
  ASSERT_NE(grown, nullptr);
  EXPECT_GE(sqlite::memoryUsed() - before, 3 * kMegabyte);
  EXPECT_GE(sqlite::memoryHighwater(false) - before, 3 * kMegabyte);
  grown = sqlite3_realloc(grown, kMegabyte);
  ASSERT_NE(grown, nullptr);
  EXPECT_LT(sqlite::memoryUsed() - before, 2 * kMegabyte);
  sqlite3_free(grown);
  EXPECT_EQ(sqlite::memoryUsed(), before);
  EXPECT_GE(sqlite::memoryHighwater(true) - before, 3 * kMegabyte);
  EXPECT_LT(sqlite::memoryHighwater(false) - before, kMegabyte);
}

// Past the limit an allocation is refused, a statement fails with
// SQLITE_NOMEM, and a block that could not grow is kept as it was; with
// the limit cleared everything works again.
TEST(SqliteMemoryTest, AllocationsPastTheLimitAreRefused) {
  SqliteTestDatabase file;
  sqlite::Database db(file.path(), true);
  void* block = sqlite3_malloc(1000);
  ASSERT_NE(block, nullptr);
  std::memset(block, 'k', 1000);

  EXPECT_EQ(sqlite::hardHeapLimit(-1), 0);
  int64_t limit = sqlite::memoryUsed() + 64 * 1024;
  EXPECT_EQ(sqlite::hardHeapLimit(limit), 0);
  EXPECT_EQ(sqlite::hardHeapLimit(-1), limit);
  EXPECT_EQ(sqlite3_malloc(kMegabyte), nullptr);
  EXPECT_EQ(sqlite3_realloc(block, kMegabyte), nullptr);
  EXPECT_EQ(static_cast<char*>(block)[999], 'k');
  int rc =
      sqlite3_exec(db.handle(), "SELECT length(randomblob(2000000))", nullptr, nullptr, nullptr);
  EXPECT_EQ(rc & 0xff, SQLITE_NOMEM);
  EXPECT_LE(sqlite::memoryUsed(), limit);

  EXPECT_EQ(sqlite::hardHeapLimit(0), limit);
  void* large = sqlite3_malloc(kMegabyte);
  EXPECT_NE(large, nullptr);
  sqlite3_free(large);
  EXPECT_EQ(
      sqlite3_exec(db.handle(), "SELECT length(randomblob(2000000))", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_free(block);
}

// The filter's bounds set the backstop a few times the filter's memory
// above what SQLite holds, keep a lower limit already set, and put the
// limit back when they end.
TEST(SqliteMemoryTest, FilterBoundsSetTheBackstopAndPutItBack) {
  SqliteTestDatabase file;
  sqlite::Database db(file.path(), true);
  store::StoreLimits limits;
  limits.filterMemoryBytes = 8 << 20;
  {
    int64_t used = sqlite::memoryUsed();
    sqlite::FilterBounds bounds(db, limits);
    int64_t limit = sqlite::hardHeapLimit(-1);
    EXPECT_GE(limit, used + 4 * limits.filterMemoryBytes);
    EXPECT_LT(limit, used + 4 * limits.filterMemoryBytes + (int64_t{64} << 20));
    EXPECT_EQ(sqlite3_malloc(static_cast<int>(limit - used + kMegabyte)), nullptr);
  }
  EXPECT_EQ(sqlite::hardHeapLimit(-1), 0);

  int64_t lower = sqlite::memoryUsed() + 16 * kMegabyte;
  sqlite::hardHeapLimit(lower);
  {
    sqlite::FilterBounds bounds(db, limits);
    EXPECT_EQ(sqlite::hardHeapLimit(-1), lower);
  }
  EXPECT_EQ(sqlite::hardHeapLimit(0), lower);
}

// When SQLite was initialized before the store opened anything (here by a
// direct call), the allocator cannot be installed: SQLite's statistics
// stay on and the same functions use SQLite's counter and limit. Run in a
// process of its own, since SQLite is initialized once per process.
TEST(SqliteMemoryDeathTest, SqliteInitializedFirstKeepsItsOwnLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto check = [] {
    if (sqlite3_initialize() != SQLITE_OK) std::_Exit(2);
    SqliteTestDatabase file;
    sqlite::Database db(file.path(), true);
    if (sqlite::memoryCounted()) std::_Exit(3);
    if (sqlite::memoryUsed() != sqlite3_memory_used() || sqlite::memoryUsed() <= 0) std::_Exit(4);
    int64_t limit = sqlite::memoryUsed() + 64 * 1024;
    sqlite::hardHeapLimit(limit);
    if (sqlite3_hard_heap_limit64(-1) != limit) std::_Exit(5);
    if (sqlite3_malloc(kMegabyte) != nullptr) std::_Exit(6);
    int rc =
        sqlite3_exec(db.handle(), "SELECT length(randomblob(2000000))", nullptr, nullptr, nullptr);
    if ((rc & 0xff) != SQLITE_NOMEM) std::_Exit(7);
    if (sqlite::hardHeapLimit(0) != limit) std::_Exit(8);
    void* large = sqlite3_malloc(kMegabyte);
    if (!large) std::_Exit(9);
    sqlite3_free(large);
    std::_Exit(0);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kvpl3::testing
