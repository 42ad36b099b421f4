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
