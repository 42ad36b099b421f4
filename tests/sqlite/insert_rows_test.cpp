// Rows written many to a statement (runEach) are stored as the same
// values, of the same types and in the same order, as rows written one
// statement each; a refused row fails with the error it meets alone, the
// rows before it written and none after it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite_engine.h"
#include "platform/store/store.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

// Each test works on a database file of its own in a temporary folder. The tests write the same
// rows twice, once through runEach and once with a query for each row, and compare what the table
// then holds. stored() does the comparing work: it turns a select into text that keeps the type of
// each value, so two results are equal only when types, values and row order agree. The refusal
// test also compares the error texts, and counts the rows inside the still open transaction.
class InsertRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("kvpl3_insert_rows_" + std::to_string(::getpid()) + "_" + currentTestName());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    engine_ = std::make_unique<sqlite::SqliteEngine>((folder_ / "filas.db").string(),
                                                     sqlite::Access::kCreate);
  }
  void TearDown() override {
    // The engine goes first, so that the database is no longer in use when its folder is removed.
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Every stored value with its type, a double by its bits.
  std::string stored(const char* select) {
    std::string all;
    for (const store::Row& row : engine_->query(select, {}, "test")) {
      for (const store::Value& value : row) {
        if (std::holds_alternative<std::monostate>(value)) {
          all += "NULL";
        } else if (const auto* whole = std::get_if<int64_t>(&value)) {
          all += "I" + std::to_string(*whole);
        } else if (const auto* real = std::get_if<double>(&value)) {
          // Decimal text would hide differences: std::to_string prints 5e-324 as 0.000000, while
          // the bits keep it apart from zero. 0.1 becomes R3fb999999999999a.
          std::uint64_t bits;
          std::memcpy(&bits, real, sizeof bits);
          char text[24];
          std::snprintf(text, sizeof text, "R%016llx", static_cast<unsigned long long>(bits));
          all += text;
        } else {
          // A value of any type not tested above makes std::get throw, so it cannot pass
          // unnoticed.
          all += "T" + std::get<std::string>(value);
        }
        all += '|';
      }
      all += '\n';
    }
    return all;
  }

  std::filesystem::path folder_;
  std::unique_ptr<sqlite::SqliteEngine> engine_;
};

// Row counts below, at and past a whole number of statements of many rows.
TEST_F(InsertRowsTest, ManyRowsAStatementStoreWhatOneRowAStatementStores) {
  // X has no declared type, so SQLite converts nothing stored in it: the text 12 stays text, where
  // an INTEGER column would turn it into a number.
  engine_->execute("CREATE TABLE MUCHAS (N INTEGER, T TEXT, R REAL, X)", "test");
  engine_->execute("CREATE TABLE UNA (N INTEGER, T TEXT, R REAL, X)", "test");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<store::Value> reals = {0.1, -0.0, 5e-324, 1e308, 123456789.125, nan};
  for (std::size_t count : {0u, 1u, 99u, 100u, 101u, 257u}) {
    SCOPED_TRACE(count);
    // With the table empty, rowids start again at 1, so they can be compared between the two
    // tables for each count.
    engine_->execute("DELETE FROM MUCHAS", "test");
    engine_->execute("DELETE FROM UNA", "test");
    std::vector<store::Row> rows;
    for (std::size_t i = 0; i < count; ++i) {
      // The cycles of 5, 6 and 3 mix the types differently from row to row. Row 0 is -7, NULL,
      // 0.1, integer 0; row 1 is -4, a text with quotes, -0.0, text 12; row 2 ends in the real
      // 2/7.
      rows.push_back({int64_t(i) * 3 - 7,
                      i % 5 == 0 ? store::Value{} : store::Value{"fila 'n' " + std::to_string(i)},
                      reals[i % reals.size()],
                      i % 3 == 0   ? store::Value{int64_t(i)}
                      : i % 3 == 1 ? store::Value{"12"}
                                   : store::Value{double(i) / 7}});
    }
    engine_->runEach("INSERT INTO MUCHAS (N, T, R, X) VALUES (?, ?, ?, ?)", rows, "test");
    for (const store::Row& row : rows)
      engine_->query("INSERT INTO UNA (N, T, R, X) VALUES (?, ?, ?, ?)", row, "test");
    const std::string many =
        stored("SELECT rowid, N, T, R, X, typeof(X) FROM MUCHAS ORDER BY rowid");
    EXPECT_EQ(many, stored("SELECT rowid, N, T, R, X, typeof(X) FROM UNA ORDER BY rowid"));
    // Equal dumps could both lack rows; the line count, one for each row, rules that out.
    EXPECT_EQ(static_cast<std::size_t>(std::count(many.begin(), many.end(), '\n')), count);
  }
}

// A duplicate key and a trigger that fails the statement without taking
// back its earlier rows, inside the statements of many rows and after
// them.
TEST_F(InsertRowsTest, RefusedRowFailsWithItsOwnErrorAfterTheRowsBeforeIt) {
  static constexpr char kInsert[] = "INSERT INTO FILAS (N, T) VALUES (?, ?)";
  struct Case {
    const char* why;
    std::size_t refused;
    bool duplicate;
  };
  for (const Case& c : {Case{"duplicate in the first statement", 60, true},
                        Case{"trigger in the second statement", 130, false},
                        Case{"trigger among the last rows", 205, false}}) {
    SCOPED_TRACE(c.why);
    std::string messages[2];
    std::string counts[2];
    for (int alone = 0; alone < 2; ++alone) {
      // Dropping the table drops its trigger too, so both can be created anew for each way of
      // writing.
      engine_->execute("DROP TABLE IF EXISTS FILAS", "test");
      engine_->execute("CREATE TABLE FILAS (N INTEGER PRIMARY KEY, T TEXT)", "test");
      // FAIL keeps the rows the statement had already inserted, while a duplicate key undoes the
      // whole statement. Both must end with the same rows stored.
      engine_->execute(
          "CREATE TRIGGER NO_FILA BEFORE INSERT ON FILAS WHEN NEW.T = 'no' BEGIN SELECT "
          "RAISE(FAIL, 'fila rechazada'); END",
          "test");
      std::vector<store::Row> rows;
      for (std::size_t i = 0; i < 230; ++i) rows.push_back({int64_t(i), std::string("bien")});
      if (c.duplicate)
        rows[c.refused][0] = int64_t{3};
      else
        rows[c.refused][1] = std::string("no");
      const char* insert = kInsert;
      engine_->begin(store::DatabaseEngine::RunLock::kNone);
      try {
        if (alone)
          for (const store::Row& row : rows) engine_->query(insert, row, "Guardando");
        else
          engine_->runEach(insert, rows, "Guardando");
        ADD_FAILURE() << "the refused row was stored";
      } catch (const store::StoreError& e) {
        messages[alone] = e.what();
      }
      EXPECT_FALSE(engine_->transactionLost());
      // Read before the rollback, which takes these rows back.
      counts[alone] = stored("SELECT count(*), max(N) FROM FILAS");
      engine_->rollback();
    }
    EXPECT_EQ(messages[0], messages[1]);
    EXPECT_NE(messages[0].find(c.duplicate ? "UNIQUE" : "fila rechazada"), std::string::npos)
        << messages[0];
    EXPECT_EQ(counts[0], counts[1]);
    // With row 130 refused, rows 0 to 129 remain: I130|I129|. A later row written by mistake would
    // raise both numbers.
    EXPECT_EQ(counts[0],
              "I" + std::to_string(c.refused) + "|I" + std::to_string(c.refused - 1) + "|\n");
  }
}

}  // namespace
}  // namespace kvpl3::testing
