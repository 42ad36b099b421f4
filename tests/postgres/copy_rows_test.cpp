// Rows the store sends as COPY arrive as the same values a single-row
// INSERT with parameters stores: texts with tabs, line ends, backslashes
// and quotes, NULLs, empty texts, whole numbers and doubles of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/postgres/pg_db.h"
#include "tests/postgres/postgres_fixture.h"

namespace kvpl3::testing {
namespace {

using CopyRowsTest = PostgresFixture;

TEST_F(CopyRowsTest, CopiedRowsAreStoredAsTheInsertWouldStoreThem) {
  postgres::Connection& db = store->connection();
  db.execute(
      "CREATE TABLE COPIA (N bigint, T text COLLATE \"C\", C bpchar COLLATE \"C\", R double "
      "precision)",
      "test");
  const char insert[] = "INSERT INTO COPIA (N, T, C, R) VALUES (?, ?, ?, ?)";
  const double nan = std::numeric_limits<double>::quiet_NaN(),
               inf = std::numeric_limits<double>::infinity();
  std::vector<store::Row> rows = {
      {int64_t{1}, std::string("tab\there"), std::string("E1  "), 0.1},
      {int64_t{2}, std::string("line\nend\r\n"), std::string(""), -0.0},
      {int64_t{3}, std::string("back\\slash \\N \"quote\" 'apos'"), store::Value{}, 1e308},
      {int64_t{-4}, std::string(""), std::string("ñandú"), nan},
      {store::Value{}, store::Value{}, std::string(" "), inf},
      {int64_t{6}, std::string("\\."), std::string("x"), -inf},
      {int64_t{7}, std::string("fin"), std::string("y"), 5e-324},
  };
  postgres::Result copied = postgres::copyRows(db, insert, rows, 0, rows.size());
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(copied.changed(), static_cast<int64_t>(rows.size()));
  db.execute("CREATE TABLE INSERTADA (LIKE COPIA)", "test");
  for (const store::Row& row : rows) {
    postgres::Params values;
    for (const store::Value& value : row) values.add(value);
    postgres::Result added =
        db.query("INSERT INTO INSERTADA (N, T, C, R) VALUES (?, ?, ?, ?)", values);
    ASSERT_TRUE(added.ok()) << added.message();
  }
  auto stored = [&](const std::string& table) {
    return scalar(
        "SELECT string_agg(to_jsonb(t)::text || '|' || coalesce(t.R::text, '-') || '|' "
        "|| coalesce(octet_length(t.C)::text, '-'), E'\\n' ORDER BY N NULLS LAST) "
        "FROM " +
        table + " t");
  };
  EXPECT_EQ(stored("COPIA"), stored("INSERTADA"));
  EXPECT_NE(stored("COPIA").find("tab\\there"), std::string::npos) << stored("COPIA");
  // Only the rows asked for.
  db.execute("TRUNCATE COPIA", "test");
  ASSERT_TRUE(postgres::copyRows(db, insert, rows, 2, 4).ok());
  EXPECT_EQ(scalar("SELECT string_agg(N::text, ',' ORDER BY N) FROM COPIA"), "-4,3");
}

// A value whose column takes it only through its text (a double for a
// bigint, a whole number or a text for a double, an integer column, a NUL
// byte) arrives as the insert stores it, and so do the other rows of the
// same batch.
TEST_F(CopyRowsTest, ValuesOfAnotherKindThanTheirColumnAreStoredAsTheInsertWould) {
  postgres::Connection& db = store->connection();
  const char columns[] =
      "(K bigint, N bigint, R double precision, I integer, T text COLLATE \"C\")";
  const char insertCopy[] = "INSERT INTO COPIA (K, N, R, I, T) VALUES (?, ?, ?, ?, ?)";
  const char insertOne[] = "INSERT INTO INSERTADA (K, N, R, I, T) VALUES (?, ?, ?, ?, ?)";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each batch: the rows and whether the insert takes every one.
  struct Batch {
    std::vector<store::Row> rows;
    bool stored;
  };
  const std::vector<Batch> batches = {
      // Whole doubles for a bigint, whole numbers for a double.
      {{{int64_t{1}, 3.0, int64_t{7}, store::Value{}, std::string("a")},
        {int64_t{2}, -0.0, int64_t{-9007199254740993}, store::Value{}, std::string("b")},
        {int64_t{3}, 99999999999999984.0, int64_t{0}, store::Value{}, std::string("")},
        {int64_t{4}, store::Value{}, -nan, store::Value{}, store::Value{}}},
       true},
      // A text for a double and a double for an integer column.
      {{{int64_t{5}, int64_t{1}, std::string("1.5"), 2.0, std::string("c")},
        {int64_t{6}, int64_t{2}, std::string("-Infinity"), int64_t{3}, std::string("d")}},
       true},
      // A NUL byte inside a text: a parameter's text ends there.
      {{{int64_t{7}, int64_t{1}, 0.5, store::Value{}, std::string("antes\0después", 14)}}, true},
      // A double that is not whole for a bigint is refused by both.
      {{{int64_t{8}, 2.5, 1.0, store::Value{}, std::string("e")}}, false},
  };
  db.execute(std::string("CREATE TABLE COPIA ") + columns, "test");
  db.execute(std::string("CREATE TABLE INSERTADA ") + columns, "test");
  for (const Batch& batch : batches) {
    postgres::Result copied = postgres::copyRows(db, insertCopy, batch.rows, 0, batch.rows.size());
    bool inserted = true;
    for (const store::Row& row : batch.rows) {
      postgres::Params values;
      for (const store::Value& value : row) values.add(value);
      inserted = db.query(insertOne, values).ok() && inserted;
    }
    EXPECT_EQ(inserted, batch.stored) << std::get<int64_t>(batch.rows[0][0]);
    // A refused copy stores nothing; its row is then inserted alone.
    EXPECT_EQ(copied.ok(),
              batch.stored && batch.rows.size() > 0 &&
                  std::get<std::string>(batch.rows[0][4]).find('\0') == std::string::npos)
        << std::get<int64_t>(batch.rows[0][0]) << ": " << copied.message();
    if (!copied.ok())
      for (const store::Row& row : batch.rows) {
        postgres::Params values;
        for (const store::Value& value : row) values.add(value);
        db.query(insertCopy, values);
      }
  }
  auto stored = [&](const std::string& table) {
    return scalar(
        "SELECT string_agg(to_jsonb(t)::text || '|' || coalesce(t.R::text, '-') || '|' "
        "|| coalesce(float8send(t.R)::text, '-'), E'\\n' ORDER BY K) FROM " +
        table + " t");
  };
  EXPECT_EQ(stored("COPIA"), stored("INSERTADA"));
  EXPECT_NE(stored("COPIA").find("\"antes\""), std::string::npos) << stored("COPIA");
  EXPECT_EQ(scalar("SELECT count(*) FROM COPIA"), "7");
}

TEST_F(CopyRowsTest, RowTheServerRefusesFailsTheCopy) {
  postgres::Connection& db = store->connection();
  db.execute("CREATE TABLE COPIA (N bigint PRIMARY KEY)", "test");
  std::vector<store::Row> rows = {{int64_t{1}}, {int64_t{1}}};
  postgres::Result copied = postgres::copyRows(db, "INSERT INTO COPIA (N) VALUES (?)", rows, 0, 2);
  EXPECT_FALSE(copied.ok());
  EXPECT_EQ(copied.sqlstate(), "23505");
  EXPECT_EQ(scalar("SELECT count(*) FROM COPIA"), "0");
}

}  // namespace
}  // namespace kvpl3::testing
