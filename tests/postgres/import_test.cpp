// An import whose staged row the server itself refuses (here a character
// that the database's encoding cannot hold): the failure names the row's
// line in the file, whichever batch of the staging it travels in, nothing
// is stored, and the store goes on working.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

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

}  // namespace
}  // namespace kvpl3::testing
