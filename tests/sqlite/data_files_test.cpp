#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sqlite/sqlite_memory.h"
#include "platform/sqlite/sqlite_run.h"
#include "run/core/values.h"
#include "tests/sqlite/sqlite_fixture.h"
#include "tests/stores/data_files_fixture.h"

namespace kvpl3::testing {
namespace {

using DataFilesTest = DataFilesFixture<SqliteFixture>;

// Conditions in SQLite's own SQL (the conditions both engines spell the
// same are tested on every store).
TEST_F(DataFilesTest, SelectionWithSqliteConditionsOnEmp) {
  struct Case {
    std::string filter;
    std::vector<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"F_ANTIGUEDAD BETWEEN '2000-01-01' AND date('2015-01-01')", {"E001"}},
      {"F_ANTIGUEDAD < CURRENT_DATE AND iif(PORC_RFTE > 2, 1, 0) = 1", {"E001"}},
      {"abs(round(PORC_RFTE)) > 3 AND ifnull(nullif(trim(NOMBRES), ''), 'x') LIKE 'a%'", {"E001"}},
      {"'{\"a\": 1}' ->> '$.a' = 1 AND length(printf('%05d', 3)) = 5", {"E001", "E002", "E003"}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(selectCodes(c.filter), c.expected) << c.filter;
}

TEST_F(DataFilesTest, SqliteFilterThatReachesBeyondEmpIsRefusedAndSelectsNobody) {
  struct Case {
    std::string filter;
    std::string reasonPart;
  };
  // clang-format off
  const Case cases[] = {
      {"1=1 UNION SELECT *, 5, 6, 7, 8, 9, 10, 11, 12 FROM EMV", "lee EMV"},
      {"EXISTS (SELECT 1 FROM sqlite_schema)", "lee sqlite_"},
      {"1=1; ATTACH DATABASE 'otra.db' AS otra", "otra sentencia"},
      {"1=1; PRAGMA writable_schema = 1", "otra sentencia"},
      {"EXISTS (SELECT 1 FROM pragma_table_info('EMP'))", "usa una función de tabla"},
      {"load_extension('libx') IS NULL", "load_extension"},
      {"fts3_tokenizer('simple') IS NOT NULL", "la función fts3_tokenizer"},
      {"sqlite_compileoption_get(0) IS NOT NULL", "la función sqlite_compileoption_get"},
      {"EMPLEADO IN (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
       "SELECT x FROM n)",
       "recursiva"},
  };
  // clang-format on
  for (const Case& c : cases)
    ASSERT_NO_FATAL_FAILURE(expectRefused(c.filter, c.reasonPart, sqlite::kFilterRefused));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMP"), "5");
}

// A text that the filter makes grow past the memory limit comes out as
// NULL (so the condition holds for nobody); SQLite never holds it.
TEST_F(DataFilesTest, FilterTextStopsGrowingAtTheMemoryLimit) {
  store::StoreLimits limits;
  limits.filterMemoryBytes = 8 << 20;
  store->setLimits(limits);
  sqlite::memoryHighwater(true);
  std::int64_t before = sqlite::memoryUsed();
  host::FileStatus status =
      files().selectEmployees(kSelection + " AND length(printf('%.*c', 50000000, 'x')) > 0");
  EXPECT_TRUE(status.ok() || status.code == sqlite::kFilterRefused) << status.driverMessage;
  host::EmployeeRecord emp;
  EXPECT_NE(files().nextEmployee(emp), 0);
  EXPECT_LT(sqlite::memoryHighwater(false) - before, std::int64_t{16} << 20);
  EXPECT_TRUE(files().addLogLine("sigue").ok());
}

// A selection too large to keep in memory whose rows cannot be kept
// elsewhere either (no folder for temporary files) selects nobody and
// says why, instead of visiting part of it.
class LargeSelectionTest : public SqliteFixture {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    std::vector<std::vector<store::Value>> rows;
    for (int i = 0; i < 4000; ++i)
      rows.push_back({std::string("E") + std::to_string(10000 + i),
                      std::string("Apellidos de la persona ") + std::to_string(i), std::string(" "),
                      std::string("1")});
    insert("EMP", {"EMPLEADO", "APELLIDOS", "ESTADO", "IND_P_LIQ"}, rows);
    beginRun();
  }
};

TEST_F(LargeSelectionTest, RowsThatCannotBeKeptSelectNobody) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", "/nonexistent-kvpl3-folder", 1);
  host::FileStatus status = store->files().selectEmployees(kSelection);
  if (old != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.fileName, "EMP");
  EXPECT_EQ(status.driverMessage,
            "no se pudo crear un archivo temporal en /nonexistent-kvpl3-folder (No such file or "
            "directory); no se selecciona ningún empleado");
  host::EmployeeRecord emp;
  EXPECT_NE(store->files().nextEmployee(emp), 0);
  // With the folder back, the same selection visits every row.
  ASSERT_TRUE(store->files().selectEmployees(kSelection).ok());
  int visited = 0;
  while (store->files().nextEmployee(emp) == 0) ++visited;
  EXPECT_EQ(visited, 4000);
}

// The change counters the run's writes leave in CAMBIOS: with only the
// schema's triggers the run counts them itself (its triggers are off), with
// a trigger of the user's the schema's triggers count them; either way one
// for every row changed, under the employee code as the row keeps it.
class ChangeCountTest : public SqliteFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    sqlite::Database writer(path, false);
    writer.execute(
        "INSERT INTO EMP (EMPLEADO, ESTADO, IND_P_LIQ) VALUES ('E1', ' ', '1'), "
        "('E2  ', ' ', '1'), ('E3', ' ', '1');"
        "INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR) VALUES ('E3 ', 'V1', '1');"
        // E2's and E3's counters are not there yet: the first change makes them.
        "DELETE FROM CAMBIOS WHERE EMPLEADO IN ('E2', 'E3');"
        "CREATE TABLE VISTO (QUE TEXT);",
        "preparando");
    if (GetParam())
      writer.execute(
          "CREATE TRIGGER USUARIO_EMP AFTER UPDATE ON EMP BEGIN "
          "INSERT INTO VISTO VALUES (NEW.EMPLEADO); END",
          "preparando");
    beginRun();
  }

  host::EmployeeRecord employee(const char* code) {
    host::EmployeeRecord emp;
    emp.EMPLEADO = code;
    emp.PORC_RFTE = 4.5;
    emp.Procedimto = "1";
    return emp;
  }

  host::EmployeeVariableRecord variable(const char* code, const char* name) {
    host::EmployeeVariableRecord emv;
    emv.EMPLEADO = code;
    emv.VARIABLE = name;
    emv.VALOR = "7";
    return emv;
  }
};

TEST_P(ChangeCountTest, EveryChangedRowCountsOnceUnderItsStoredCode) {
  ASSERT_TRUE(store->files().updateEmployee(employee("E1")).ok());
  ASSERT_TRUE(store->files().updateEmployee(employee("E1")).ok());
  ASSERT_TRUE(store->files().updateEmployee(employee("E2")).ok());
  EXPECT_FALSE(store->files().updateEmployee(employee("E9")).ok());
  ASSERT_TRUE(store->files().putEmployeeVariable(variable("E3", "V1")).ok());
  EXPECT_FALSE(store->files().putEmployeeVariable(variable("E3", "V2")).ok());
  ASSERT_TRUE(store->files().addEmployeeVariable(variable("E1", "V1")).ok());
  ASSERT_TRUE(store->files().addEmployeeVariable(variable("E4", "V1")).ok());
  EXPECT_FALSE(store->files().addEmployeeVariable(variable("E4", "V1")).ok());
  store->commitRun();
  EXPECT_EQ(scalar("SELECT group_concat(TABLA || ':' || quote(EMPLEADO) || ':' || N, ' ') FROM "
                   "(SELECT * FROM CAMBIOS WHERE TABLA IN ('EMP', 'EMV') AND EMPLEADO <> '' "
                   "ORDER BY TABLA, EMPLEADO)"),
            "EMP:'E1':3 EMP:'E2  ':1 EMV:'E1':1 EMV:'E3 ':1 EMV:'E4':1");
  EXPECT_EQ(scalar("SELECT group_concat(QUE, ' ') FROM VISTO"), GetParam() ? "E1 E1 E2  " : "NULL");
  // The store's connection counts with its triggers again after the run.
  insert("EMP", {"EMPLEADO"}, {{std::string("E5")}});
  EXPECT_EQ(scalar("SELECT N FROM CAMBIOS WHERE TABLA = 'EMP' AND EMPLEADO = 'E5'"), "1");
}

INSTANTIATE_TEST_SUITE_P(Triggers, ChangeCountTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "WithATriggerOfTheUser" : "SchemaTriggersOnly";
                         });

}  // namespace
}  // namespace kvpl3::testing
