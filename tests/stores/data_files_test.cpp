/*
 * Checks how a store's data files turn database rows into host records and write changes back,
 * with the store engine as test parameter. Rows go in through insert(), come out as records
 * through files(), and changes made in a run are read back with plain SQL or logLines(), mostly
 * after commitRun(). SetUp leaves a run open, so a test that needs other rows calls rollbackRun(),
 * insert() and beginRun() in that order. Error codes come from GetParam() and differing texts from
 * onEngine(), so one test body serves different engines.
 */
#include <gtest/gtest.h>

#include "run/core/values.h"
#include "tests/stores/data_files_fixture.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

// StoreTest supplies the store, its parameter and the insert and run helpers; the fixture template
// adds the five employees and the selection helpers on top.
class DataFilesTest : public DataFilesFixture<StoreTest> {};
KVPL3_STORE_SUITE(DataFilesTest);

// Conditions that both engines' SQL spells the same; each engine's tests
// add those of its own dialect.
TEST_P(DataFilesTest, SelectionWithPlainConditionsOnEmp) {
  // The filter is joined to kSelection with AND, so it can only narrow E001, E002 and E003: E004
  // has ESTADO 'R' and X005 has IND_P_LIQ '0'. E003 is inserted with an empty ESTADO and still has
  // to match ESTADO = ' '. Subqueries see the whole table, though: four EMP rows have TIPO_NOM Q1
  // and one has M1, so the count of 1 in the last case picks E002.
  struct Case {
    std::string filter;
    std::vector<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"", {"E001", "E002", "E003"}},
      {"EMP.TIPO_NOM = 'Q1'", {"E001", "E003"}},
      {"EMPLEADO LIKE 'E0%'", {"E001", "E002", "E003"}},
      {"upper(NOMBRES) = 'ANA'", {"E001", "E003"}},
      {"EMPLEADO IN (SELECT EMPLEADO FROM EMP WHERE PORC_RFTE > 2)", {"E001"}},
      {"EMPLEADO = 'E002' -- el filtro del usuario", {"E002"}},
      {"(SELECT COUNT(*) FROM EMP) > 0", {"E001", "E002", "E003"}},
      {"(SELECT COUNT(*) FROM EMP AS otro WHERE otro.TIPO_NOM = EMP.TIPO_NOM) = 1", {"E002"}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(selectCodes(c.filter), c.expected) << c.filter;
}

// A refusal covers a second statement as well as a subquery on another table, and the reason has
// to say which. Reading EMP itself in a subquery is allowed, as the test above shows.
TEST_P(DataFilesTest, FilterThatReachesBeyondEmpIsRefusedAndSelectsNobody) {
  struct Case {
    std::string filter;
    std::string reasonPart;
  };
  // clang-format off
  const Case cases[] = {
      {"1=1; DELETE FROM EMP", "otra sentencia"},
      {"1=1; SELECT 1", "otra sentencia"},
      {"EMPLEADO IN (SELECT EMPLEADO FROM PAGOS)", "lee PAGOS"},
      {"EMPLEADO = (SELECT VALOR FROM POLITICA LIMIT 1)", "lee POLITICA"},
  };
  // clang-format on
  for (const Case& c : cases)
    ASSERT_NO_FATAL_FAILURE(expectRefused(c.filter, c.reasonPart, GetParam().filterRefused));
  // Counts the unselectable employees too, so it would show any row removed by the DELETE in the
  // first case.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMP"), "5");
}

TEST_P(DataFilesTest, FilterWithSyntaxErrorReportsTheDatabaseMessage) {
  host::FileStatus status = files().selectEmployees(kSelection + " AND EMPLEADO = = 'E1'");
  EXPECT_NE(status.code, 0);
  EXPECT_EQ(status.text, "Error en la consulta");
  EXPECT_NE(status.driverMessage.find("syntax error"), std::string::npos) << status.driverMessage;
  // A filter the database cannot parse is reported as a query error, with a code that callers can
  // tell from a refusal.
  EXPECT_NE(status.code, GetParam().filterRefused);
}

// One record is reused for the three reads, so a value left over from the row before would show.
// The rows are expected in the order the fixture inserts them.
TEST_P(DataFilesTest, EmployeeRowBecomesTheHostRecord) {
  ASSERT_TRUE(files().selectEmployees(kSelection).ok());
  host::EmployeeRecord emp;
  ASSERT_EQ(files().nextEmployee(emp), 0);
  // EMPLEADO and COD_NOM come padded with blanks to 20, while names keep their own length. Code
  // that compares codes has to pad or clip one side.
  EXPECT_EQ(emp.EMPLEADO, fitText("E001", 20));
  EXPECT_EQ(emp.APELLIDOS, "Ríos Peña");
  EXPECT_EQ(emp.NOMBRES, "Ana");
  // Dates become day numbers: 77070 is the count of days from 28 December 1800 to 1 January 2012.
  // Zero stands for no date.
  EXPECT_EQ(emp.F_ANTIGUEDAD, 77070);
  EXPECT_EQ(emp.TIPO_NOM, "Q1");
  EXPECT_EQ(emp.COD_NOM, fitText("NOM1", 20));
  EXPECT_EQ(emp.Rel_Laboral, "IN");
  EXPECT_EQ(emp.Procedimto, "2");
  EXPECT_EQ(emp.PORC_RFTE, 3.5);
  ASSERT_EQ(files().nextEmployee(emp), 0);
  // The previous read left 77070 here, so the zero has to be written for an empty date, not just
  // skipped.
  EXPECT_EQ(emp.F_ANTIGUEDAD, 0) << "empty date";
  EXPECT_EQ(emp.Rel_Laboral, "SI");
  EXPECT_EQ(emp.Procedimto, "1") << "first character only";
  EXPECT_EQ(emp.Fact_Prest, 30.0);
  ASSERT_EQ(files().nextEmployee(emp), 0);
  EXPECT_EQ(emp.F_ANTIGUEDAD, 0) << "30 February is no date";
  // An empty code becomes a field full of blanks, not an empty string; the two shorter fields
  // below follow the same rule with their own widths.
  EXPECT_EQ(emp.COD_NOM, std::string(20, ' '));
  EXPECT_EQ(emp.Rel_Laboral, "  ");
  EXPECT_EQ(emp.Procedimto, " ");
  EXPECT_EQ(files().nextEmployee(emp), GetParam().endOfFile);
}

// A code longer than its field is handed over whole, longer than the
// field, never cut into the code of another employee: the run can then
// tell it does not fit. Trailing blanks do not count.
TEST_P(DataFilesTest, CodesLongerThanTheirFieldsAreHandedOverWhole) {
  // Closes the run opened by SetUp, so that the new rows are in place before the next run begins.
  store->rollbackRun();
  using S = std::string;
  // The X is the 21st character of the first code, so a cut at 20 would lose it. The second code
  // has 20 characters once its blanks go, but 21 bytes, as Ñ takes two in UTF-8. ESTADO and
  // IND_P_LIQ are not given, so whatever the insert leaves in them has to satisfy kSelection.
  insert("EMP", {"EMPLEADO", "COD_NOM"},
         {{S("GEMELO-0000000000001X"), S("NOMINA-0000000000001X")},
          {S("GEMELO-00000000000Ñ1    "), S("NOMINA-00000000000Ñ1   ")}});
  beginRun();
  ASSERT_TRUE(files().selectEmployees(kSelection + " AND EMPLEADO LIKE 'GEMELO%'").ok());
  host::EmployeeRecord emp;
  ASSERT_EQ(files().nextEmployee(emp), 0);
  EXPECT_EQ(emp.EMPLEADO, "GEMELO-0000000000001X");
  EXPECT_EQ(emp.COD_NOM, "NOMINA-0000000000001X");
  ASSERT_EQ(files().nextEmployee(emp), 0);
  EXPECT_EQ(emp.EMPLEADO, "GEMELO-00000000000Ñ1");
  EXPECT_EQ(emp.COD_NOM, "NOMINA-00000000000Ñ1");
}

// The selection is fixed when the query runs: updates made while visiting
// the rows neither add, drop nor reorder employees.
TEST_P(DataFilesTest, SelectionIsFixedWhileTheRunUpdatesEmployees) {
  // By PORC_RFTE, E003 (1.0) comes before E001 (3.5), and E002 (0.0) is left out.
  ASSERT_TRUE(files().selectEmployees(kSelection + " AND PORC_RFTE > 0 ORDER BY PORC_RFTE").ok());
  std::vector<std::string> visited;
  host::EmployeeRecord emp;
  while (files().nextEmployee(emp) == 0) {
    visited.push_back(clip(emp.EMPLEADO));
    emp.PORC_RFTE = 0;  // would drop every later row from a live cursor
    emp.Procedimto = "1";
    ASSERT_TRUE(files().updateEmployee(emp).ok());
    host::EmployeeRecord other = emp;
    other.EMPLEADO = fitText("E002", 20);
    other.PORC_RFTE = 0.5;  // would bring E002 in first
    ASSERT_TRUE(files().updateEmployee(other).ok());
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"E003", "E001"}));
  store->commitRun();
  // Each engine writes a zero percentage in its own way, "0.0" or "0", and the procedure "1"
  // follows it directly.
  EXPECT_EQ(scalar("SELECT PORC_RFTE || PROCEDIMTO FROM EMP WHERE EMPLEADO = 'E001'"),
            onEngine("0.01", "01"));
}

// No selection is open here: the row is found by the EMPLEADO in the record, and its padding must
// not prevent the match.
TEST_P(DataFilesTest, UpdateWritesPercentageAndProcedureOfTheCurrentRow) {
  host::EmployeeRecord emp;
  emp.EMPLEADO = fitText("E002", 20);
  emp.PORC_RFTE = 7.25;
  emp.Procedimto = "2";
  emp.NOMBRES = "otro nombre";  // not written
  ASSERT_TRUE(files().updateEmployee(emp).ok());
  store->commitRun();
  EXPECT_EQ(scalar("SELECT PORC_RFTE || '|' || PROCEDIMTO || '|' || NOMBRES FROM EMP WHERE "
                   "EMPLEADO = 'E002'"),
            "7.25|2|Luis");
}

TEST_P(DataFilesTest, UpdateOfAMissingEmployeeFails) {
  host::EmployeeRecord emp;
  emp.EMPLEADO = fitText("E999", 20);
  emp.Procedimto = "2";
  host::FileStatus status = files().updateEmployee(emp);
  EXPECT_EQ(status.code, GetParam().recordNotFound);
  EXPECT_EQ(status.fileName, "EMP");
}

TEST_P(DataFilesTest, PolicyIsTheFirstRowAndIsReadOnce) {
  host::PolicyRecord prf;
  ASSERT_TRUE(files().selectPolicy("SELECT * FROM PRF").ok());
  // Selecting from an empty table succeeds; the lack of a row shows only when the policy is read.
  EXPECT_NE(files().nextPolicy(prf), 0) << "no row yet";
  store->rollbackRun();
  insert("PRF", {"CLASE_TIMP", "N_VAR_TRAB", "VRB_SLD", "PRC_OBL", "EXN_SEM"},
         {{std::string("1"), int64_t{2}, int64_t{65537}, 30.0, 25.0},
          {std::string("02"), int64_t{9}, int64_t{9}, 1.0, 1.0}});
  beginRun();
  ASSERT_TRUE(files().selectPolicy("SELECT * FROM PRF").ok());
  ASSERT_EQ(files().nextPolicy(prf), 0);
  EXPECT_EQ(prf.Clase_TImp, "1 ");
  EXPECT_EQ(prf.N_Var_Trab, 2);
  // 65537 is 65536 + 1, so keeping the low 16 bits leaves 1.
  EXPECT_EQ(prf.Vrb_Sld, 1) << "16 bits";
  EXPECT_EQ(prf.Prc_Obl, 30.0);
  EXPECT_EQ(prf.Exn_Sem, 25.0);
  // The table has a second row, yet a selection hands over one policy at most.
  EXPECT_NE(files().nextPolicy(prf), 0);
}

TEST_P(DataFilesTest, PolicyQueryErrorHasAText) {
  host::FileStatus status = files().selectPolicy("SELECT * FROM PRFX");
  EXPECT_FALSE(clip(status.text).empty());
  // One engine reports the unknown table's name in lower case.
  EXPECT_NE(status.driverMessage.find(onEngine("PRFX", "prfx")), std::string::npos)
      << status.driverMessage;
}

TEST_P(DataFilesTest, PayrollTypeByKeyWithoutTrailingBlanks) {
  store->rollbackRun();
  insert("TNM", {"TNMLLAVE", "NOMBRE"}, {{std::string("Q1"), std::string("Quincenal")}});
  beginRun();
  host::PayrollTypeRecord tnm;
  // The key is stored as "Q1"; the blanks at the end must not make the lookup miss.
  tnm.TNMLLAVE = "Q1  ";
  EXPECT_TRUE(files().getPayrollType(tnm).ok());
  EXPECT_EQ(tnm.NOMBRE, "Quincenal");
  tnm = {"M9", "antes"};
  host::FileStatus missing = files().getPayrollType(tnm);
  EXPECT_EQ(missing.code, GetParam().recordNotFound);
  EXPECT_EQ(missing.fileName, "TNM");
  EXPECT_EQ(tnm.TNMLLAVE, "M9") << "a failed read leaves the key";
  EXPECT_EQ(tnm.NOMBRE, "antes");
}

TEST_P(DataFilesTest, EmployeeVariableAddGetPut) {
  // The fields are EMPLEADO, VARIABLE, VALOR and COD_NOM, and the first two form the key. This
  // record has blanks after both and the one read below has none, yet they must reach the same
  // row.
  host::EmployeeVariableRecord emv{fitText("E001", 20), "SALUD_OBL ", "", ""};
  EXPECT_EQ(files().getEmployeeVariable(emv).code, GetParam().recordNotFound);
  emv.VALOR = "120000";
  emv.COD_NOM = fitText("NOM1", 20);
  ASSERT_TRUE(files().addEmployeeVariable(emv).ok());

  host::EmployeeVariableRecord found{"E001", "SALUD_OBL", "", ""};
  ASSERT_TRUE(files().getEmployeeVariable(found).ok());
  EXPECT_EQ(found.VALOR, "120000");
  EXPECT_EQ(found.COD_NOM, "NOM1");

  found.VALOR = "125000.5";
  found.COD_NOM = "CAMBIADO";  // an update changes the value only
  ASSERT_TRUE(files().putEmployeeVariable(found).ok());
  store->commitRun();
  // The stored key and code carry no padding, and COD_NOM is still the one given when the variable
  // was added.
  EXPECT_EQ(scalar("SELECT EMPLEADO || '|' || VARIABLE || '|' || VALOR || '|' || COD_NOM FROM EMV"),
            "E001|SALUD_OBL|125000.5|NOM1");
}

// While the run visits its selection, a read of the current employee's
// variables sees the variables stored before the run and every write the
// run made to them since, and none that the database refused.
TEST_P(DataFilesTest, EmployeeVariablesOfTheVisitedEmployeeShowTheRunsOwnWrites) {
  this->store->rollbackRun();
  this->insert(
      "EMV", {"EMPLEADO", "VARIABLE", "VALOR", "COD_NOM"},
      {{std::string("E002"), std::string("SALUD_OBL"), std::string("7"), std::string("NOM1")},
       {std::string("E003"), std::string("OTRA"), std::string("8"), store::Value{}}});
  this->beginRun();
  ASSERT_TRUE(files().selectEmployees(kSelection).ok());
  host::EmployeeRecord emp;
  // Folds success and failure into one string, "100|NOM1" or "code N", so a single comparison
  // covers both outcomes.
  auto read = [&](const std::string& employee, const std::string& variable) {
    host::EmployeeVariableRecord emv{employee, variable, "", ""};
    host::FileStatus status = files().getEmployeeVariable(emv);
    return status.ok() ? emv.VALOR + "|" + emv.COD_NOM : "code " + std::to_string(status.code);
  };
  const std::string notFound = "code " + std::to_string(GetParam().recordNotFound);

  ASSERT_EQ(files().nextEmployee(emp), 0);
  ASSERT_EQ(clip(emp.EMPLEADO), "E001");
  // Reads the variable before it exists: if an implementation remembers this miss, the add below
  // has to replace it.
  EXPECT_EQ(read("E001", "SALUD_OBL"), notFound);
  host::EmployeeVariableRecord added{"E001", "SALUD_OBL  ", "100", fitText("NOM1", 20)};
  ASSERT_TRUE(files().addEmployeeVariable(added).ok());
  EXPECT_EQ(read("E001", "SALUD_OBL"), "100|NOM1");
  EXPECT_EQ(read("E001", "SALUD_OBL   "), "100|NOM1");
  // The refused duplicate must not end the run: the writes after it and the final commit still
  // have to succeed.
  EXPECT_FALSE(files().addEmployeeVariable(added).ok());
  EXPECT_EQ(read("E001", "SALUD_OBL"), "100|NOM1");
  host::EmployeeVariableRecord changed{"E001", "SALUD_OBL", "", "OTRO"};
  ASSERT_TRUE(files().putEmployeeVariable(changed).ok());
  EXPECT_EQ(read("E001", "SALUD_OBL"), "|NOM1") << "an empty value reads back empty";
  changed.VALOR = "101.5";
  ASSERT_TRUE(files().putEmployeeVariable(changed).ok());
  EXPECT_EQ(read("E001", "SALUD_OBL"), "101.5|NOM1");
  host::EmployeeVariableRecord absent{"E001", "NINGUNA", "1", ""};
  EXPECT_EQ(files().putEmployeeVariable(absent).code, GetParam().recordNotFound);
  // The failed put must leave no trace that a later read could take for a stored variable.
  EXPECT_EQ(read("E001", "NINGUNA"), notFound);

  ASSERT_EQ(files().nextEmployee(emp), 0);
  ASSERT_EQ(clip(emp.EMPLEADO), "E002");
  EXPECT_EQ(read("E002", "SALUD_OBL"), "7|NOM1");
  host::EmployeeVariableRecord second{"E002", "SALUD_OBL", "9", ""};
  ASSERT_TRUE(files().putEmployeeVariable(second).ok());
  EXPECT_EQ(read("E002", "SALUD_OBL"), "9|NOM1");
  // Moving on to E002 must not lose or revert what the run wrote for E001.
  EXPECT_EQ(read("E001", "SALUD_OBL"), "101.5|NOM1") << "an employee visited before";

  ASSERT_EQ(files().nextEmployee(emp), 0);
  ASSERT_EQ(clip(emp.EMPLEADO), "E003");
  EXPECT_EQ(read("E003", "OTRA"), "8|");
  this->store->commitRun();
  // In SQL, joining text with NULL gives NULL, so COALESCE is needed for E003, whose COD_NOM was
  // inserted as null.
  auto stored = [&](const std::string& employee) {
    return scalar(
        "SELECT VARIABLE || '|' || COALESCE(VALOR, '') || '|' || COALESCE(COD_NOM, '') "
        "FROM EMV WHERE EMPLEADO = '" +
        employee + "'");
  };
  EXPECT_EQ(stored("E001"), "SALUD_OBL|101.5|NOM1");
  EXPECT_EQ(stored("E002"), "SALUD_OBL|9|NOM1");
  EXPECT_EQ(stored("E003"), "OTRA|8|");
}

TEST_P(DataFilesTest, FailingVariableWritesReportTheDatabaseError) {
  // The first add has to succeed, because the same record is then sent again to provoke the
  // duplicate key.
  host::EmployeeVariableRecord emv{"E001", "V1", "1", ""};
  ASSERT_TRUE(files().addEmployeeVariable(emv).ok());
  host::FileStatus duplicate = files().addEmployeeVariable(emv);
  EXPECT_EQ(duplicate.code, GetParam().duplicateKey);
  EXPECT_EQ(duplicate.fileName, "EMV");
  EXPECT_FALSE(duplicate.text.empty());
  EXPECT_NE(duplicate.driverMessage.find(GetParam().duplicateKeyMessage), std::string::npos)
      << duplicate.driverMessage;

  host::EmployeeVariableRecord absent{"E001", "V2", "1", ""};
  host::FileStatus put = files().putEmployeeVariable(absent);
  EXPECT_EQ(put.code, GetParam().recordNotFound);
  EXPECT_EQ(put.fileName, "EMV");
}

TEST_P(DataFilesTest, LogLinesAreCutAt1500CharactersWithoutTrailingBlanks) {
  std::string longLine;
  for (int i = 0; i < 1600; ++i) longLine += "ñ";
  ASSERT_TRUE(files().addLogLine(" primera   ").ok());
  ASSERT_TRUE(files().addLogLine(longLine).ok());
  // These are 1503 characters: the cut at 1500 leaves 1499 x and one blank, and then that blank
  // goes. Trimming first would change nothing, as the line ends in y, and the blank would stay.
  ASSERT_TRUE(files().addLogLine(std::string(1499, 'x') + "   y").ok());
  ASSERT_TRUE(files().addLogLine("").ok());
  std::string fewerChars;  // more bytes than 1500, fewer characters
  for (int i = 0; i < 1000; ++i) fewerChars += "ñ";
  ASSERT_TRUE(files().addLogLine(fewerChars + "  ").ok());
  // Exactly 1500 characters with the blanks, so nothing is cut but the three blanks still go.
  ASSERT_TRUE(files().addLogLine(std::string(1497, 'x') + "   ").ok());
  ASSERT_TRUE(files().addLogLine(std::string(1500, 'z') + " ").ok());
  store->commitRun();
  std::vector<std::string> lines = store->logLines(runId);
  // The empty line counts as a line, and the indexes below rely on lines coming back in the order
  // they were added.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[4], fewerChars);
  EXPECT_EQ(lines[5], std::string(1497, 'x'));
  EXPECT_EQ(lines[6], std::string(1500, 'z'));
  EXPECT_EQ(lines[0], " primera");
  EXPECT_EQ(charCount(lines[1]), 1500u);
  EXPECT_EQ(lines[2], std::string(1499, 'x')) << "cut first, then the blanks go";
  EXPECT_EQ(lines[3], "");
}

}  // namespace
}  // namespace kvpl3::testing
