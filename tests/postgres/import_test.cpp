// Imports that fail while their rows travel to the server: a staged row
// that the server itself refuses (here a character that the database's
// encoding cannot hold) is named by its line in the file, whichever batch
// of the staging it travels in; a file whose reading fails leaves the copy
// under way ended. Nothing is stored, and the store goes on working.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "platform/store/csv_import.h"
#include "tests/postgres/postgres_fixture.h"

namespace kvpl3::testing {
namespace {

TEST(ImportTest, RowTheServerRefusesIsNamedByItsLineAndNothingIsStored) {
  const std::string server = serverUri();
  ASSERT_FALSE(server.empty()) << kNoServer;
  const std::string name = "kvpl3_latin1_" + std::to_string(::getpid());
  postgres::Connection admin(server);
  admin.execute("CREATE DATABASE " + name +
                    " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0",
                "creating the test database");
  struct Drop {
    postgres::Connection& admin;
    std::string name;
    ~Drop() { admin.tryExecute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)"); }
  } drop{admin, name};
  const std::string uri = databaseUri(server, name);
  postgres::PostgresStore store(uri);
  store.createSchema();
  auto payments = [&] {
    postgres::Connection reader(uri);
    return reader.tryExecute("SELECT COUNT(*) FROM PAGOS").text(0, 0);
  };

  struct Case {
    int rowsBefore;  // good rows before the refused one
    int64_t line;    // the refused row's line
  };
  // The file has a blank line after its header; the server gets 10,000
  // rows a COPY.
  const Case cases[] = {{2, 5}, {25000, 25003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string csv = "EMPLEADO,CONCEPTO,FECHA,VALOR\n\n";
    for (int i = 0; i < c.rowsBefore; ++i) csv += "E" + std::to_string(i) + ",SAL,2026-01-15,1\n";
    csv += "E1,S\xE2\x82\xAC,2026-01-15,1\n";  // the euro sign, not in Latin-1
    csv += "E2,SAL,2026-01-15,1\n";
    std::istringstream in(csv);
    try {
      store::importCsv(store, in, "PAGOS", {}, {}, 50, false);
      ADD_FAILURE() << "the import did not fail";
    } catch (const store::StoreError& e) {
      EXPECT_EQ(e.context(), "Preparando la línea " + std::to_string(c.line) + " del archivo");
      EXPECT_EQ(e.code(), postgres::sqlstateCode("22P05")) << e.what();
    }
    EXPECT_EQ(payments(), "0");
  }
  // The connection is out of the failed copy and its transaction.
  std::istringstream good("EMPLEADO,CONCEPTO,FECHA,VALOR\nE1,SAL,2026-01-15,1\n");
  EXPECT_TRUE(store::importCsv(store, good, "PAGOS", {}, {}, 50, false).stored);
  EXPECT_EQ(payments(), "1");
}

// A file whose reading fails in the middle (here the stream itself throws
// after some thousand rows, while their COPY is under way): the import
// ends with that failure, nothing is stored, and the store goes on.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::string text, std::size_t failAt) : text_(std::move(text)), failAt_(failAt) {}

 protected:
  int_type underflow() override {
    if (at_ >= failAt_) throw std::runtime_error("lectura interrumpida");
    std::size_t size = std::min<std::size_t>(4096, failAt_ - at_);
    if (at_ + size > text_.size()) size = text_.size() - at_;
    if (size == 0) return traits_type::eof();
    chunk_ = text_.substr(at_, size);
    at_ += size;
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::string text_, chunk_;
  std::size_t failAt_, at_ = 0;
};

using ImportFailureTest = PostgresFixture;

TEST_F(ImportFailureTest, ReadingThatFailsWhileCopyingStoresNothing) {
  std::string csv = "EMPLEADO,CONCEPTO,FECHA,VALOR\n";
  for (int i = 0; i < 15000; ++i) csv += "E" + std::to_string(i) + ",SAL,2026-01-15,1\n";
  // Past the first COPY of 10,000 rows, inside the second.
  FailingBuffer buffer(csv, csv.size() * 9 / 10);
  std::istream in(&buffer);
  in.exceptions(std::ios::badbit);
  try {
    store::importCsv(*store, in, "PAGOS", {}, {}, 50, false);
    ADD_FAILURE() << "the import did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "lectura interrumpida");
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), "0");
  std::istringstream good("EMPLEADO,CONCEPTO,FECHA,VALOR\nE1,SAL,2026-01-15,1\n");
  EXPECT_TRUE(store::importCsv(*store, good, "PAGOS", {}, {}, 50, false).stored);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), "1");
}

}  // namespace
}  // namespace kvpl3::testing
