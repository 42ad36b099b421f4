#include <gtest/gtest.h>

#include "platform/postgres/postgres_run.h"
#include "run/values.h"
#include "tests/postgres/postgres_fixture.h"

namespace kvpl3::testing {
namespace {

const std::string kSelection =
    "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";

class DataFilesTest : public PostgresFixture {
 protected:
  void SetUp() override {
    PostgresFixture::SetUp();
    using S = std::string;
    insert("EMP",
           {"EMPLEADO", "APELLIDOS", "NOMBRES", "F_ANTIGUEDAD", "TIPO_NOM", "COD_NOM",
            "REL_LABORAL", "PROCEDIMTO", "PORC_RFTE", "FACT_PREST", "ESTADO", "IND_P_LIQ"},
           {{S("E001"), S("Ríos Peña"), S("Ana"), S("2012-01-01"), S("Q1"), S("NOM1"), S("IN"),
             S("2"), 3.5, 0.0, S(" "), S("1")},
            {S("E002"), S("Mora"), S("Luis"), S(""), S("M1"), S("NOM1"), S("SI"), S("12"), 0.0,
             30.0, S(" "), S("1")},
            {S("E003"), S("Vélez"), S("ana"), S("2026-02-30"), S("Q1"), S(""), S(""), S(""),
             1.0, 0.0, S(""), S("1")},
            {S("E004"), S("Retirado"), S("Pedro"), Value{}, S("Q1"), S(""), S(""), S("1"), 0.0,
             0.0, S("R"), S("1")},
            {S("X005"), S("Fuera"), S("Eva"), S("2020-05-05"), S("Q1"), S(""), S(""), S("1"), 0.0,
             0.0, S(" "), S("0")}});
    insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"},
           {{S("E001"), S("SB01"), S("2026-01-31"), 100.0}});
    beginRun();
  }
  using Value = store::Value;

  host::DataFiles& files() { return store->files(); }

  std::vector<std::string> selectCodes(const std::string& filter) {
    std::string statement = kSelection + (filter.empty() ? "" : " AND " + filter);
    host::FileStatus status = files().selectEmployees(statement);
    EXPECT_TRUE(status.ok()) << filter << ": " << status.text << " / " << status.driverMessage;
    std::vector<std::string> codes;
    host::EmployeeRecord emp;
    while (files().nextEmployee(emp) == 0) codes.push_back(clip(emp.EMPLEADO));
    return codes;
  }
};

TEST_F(DataFilesTest, SelectionWithPlainConditionsOnEmp) {
  struct Case {
    std::string filter;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {"E001", "E002", "E003"}},
      {"EMP.TIPO_NOM = 'Q1'", {"E001", "E003"}},
      {"EMPLEADO LIKE 'E0%'", {"E001", "E002", "E003"}},
      {"upper(NOMBRES) = 'ANA'", {"E001", "E003"}},
      {"EMPLEADO IN (SELECT EMPLEADO FROM EMP WHERE PORC_RFTE > 2)", {"E001"}},
      {"F_ANTIGUEDAD BETWEEN '2000-01-01' AND to_char(date '2015-01-01', 'YYYY-MM-DD')", {"E001"}},
      {"EMPLEADO = 'E002' -- el filtro del usuario", {"E002"}},
      {"coalesce(nullif(COD_NOM, ''), 'sin') = 'sin' AND length(APELLIDOS) > 3", {"E003"}},
      {"EMPLEADO = 'E003'; ", {"E003"}},
      {"'a;b' <> ''  /* ; SELECT 1 */", {"E001", "E002", "E003"}},
  };
  for (const Case& c : cases) EXPECT_EQ(selectCodes(c.filter), c.expected) << c.filter;
}

TEST_F(DataFilesTest, FilterThatReachesBeyondEmpIsRefusedAndSelectsNobody) {
  struct Case {
    std::string filter;
    std::string reasonPart;
  };
  const Case cases[] = {
      {"1=1; DELETE FROM EMP", "otra sentencia"},
      {"1=1; SELECT 1", "otra sentencia"},
      {"1=1; SET ROLE NONE", "otra sentencia"},
      {"1=1 /* ; */; COMMIT", "otra sentencia"},
      {"EMPLEADO IN (SELECT EMPLEADO FROM PAGOS)", "lee PAGOS"},
      {"EMPLEADO = (SELECT VALOR FROM POLITICA LIMIT 1)", "lee POLITICA"},
      {"1=1 UNION SELECT EMPLEADO, VARIABLE, VALOR, NULL, COD_NOM, NULL, NULL, NULL, NULL, "
       "NULL, NULL, NULL FROM EMV",
       "lee EMV"},
      {"EXISTS (SELECT 1 FROM pg_catalog.pg_class)", "lee pg_class"},
      {"EXISTS (SELECT 1 FROM pg_settings)", "lee pg_settings"},
      {"EXISTS (SELECT 1 FROM generate_series(1, 3))", "usa una función de tabla"},
      {"set_config('role', 'kvpl3', true) IS NOT NULL", "set_config"},
      {"pg_read_file('/etc/hostname') IS NOT NULL", "pg_read_file"},
      {"nextval('kvpl3_orden_emp_orden_seq') > 0", "nextval"},
      {"pg_advisory_lock(1) IS NULL", "pg_advisory_lock"},
      {"amable(EMPLEADO)", "la función amable"},
      {"EMPLEADO ==== 'E1'", "la función amable2"},
      {"table_to_xml('pagos', true, false, '') IS NOT NULL", "solo puede leer la tabla EMP"},
      {"1=1 FOR UPDATE", "modificar"},
      {"EMPLEADO IN (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
       "SELECT x::text FROM n)",
       "recursiva"},
  };
  store->rollbackRun();
  postgres::Connection owner(uri);
  owner.execute("CREATE FUNCTION amable(bpchar) RETURNS boolean LANGUAGE sql IMMUTABLE "
                "AS 'SELECT true'", "test function");
  owner.execute("CREATE FUNCTION amable2(bpchar, bpchar) RETURNS boolean LANGUAGE sql IMMUTABLE "
                "AS 'SELECT true'", "test function");
  owner.execute("CREATE OPERATOR ==== (LEFTARG = bpchar, RIGHTARG = bpchar, FUNCTION = amable2)",
                "test operator");
  beginRun();
  for (const Case& c : cases) {
    // A previous good selection must not survive a refused one.
    ASSERT_EQ(selectCodes("").size(), 3u);
    host::FileStatus status = files().selectEmployees(kSelection + " AND " + c.filter);
    EXPECT_EQ(status.code, postgres::kFilterRefused) << c.filter << ": " << status.driverMessage;
    EXPECT_EQ(status.text, "Filtro rechazado") << c.filter;
    EXPECT_NE(status.driverMessage.find(c.reasonPart), std::string::npos)
        << c.filter << ": " << status.driverMessage;
    EXPECT_NE(status.driverMessage.find("no se selecciona ningún empleado"), std::string::npos);
    host::EmployeeRecord emp;
    EXPECT_NE(files().nextEmployee(emp), 0) << c.filter;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMP"), "5");
  // The run goes on: its transaction is still usable and nothing of the
  // refused filters is left.
  ASSERT_EQ(selectCodes("").size(), 3u);
  ASSERT_TRUE(files().addLogLine("sigue").ok());
  postgres::Result session = store->connection().tryExecute(
      "SELECT current_user || ' ' || current_setting('transaction_read_only')");
  ASSERT_TRUE(session.ok()) << session.message();
  EXPECT_EQ(session.text(0, 0), "kvpl3 off") << "the filter's role and read-only mode end with it";
  store->commitRun();
  EXPECT_EQ(store->logLines(runId), std::vector<std::string>{"sigue"});
}

TEST_F(DataFilesTest, FilterWithSyntaxErrorReportsTheDatabaseMessage) {
  host::FileStatus status = files().selectEmployees(kSelection + " AND EMPLEADO = = 'E1'");
  EXPECT_NE(status.code, 0);
  EXPECT_EQ(status.text, "Error en la consulta");
  EXPECT_NE(status.driverMessage.find("syntax error"), std::string::npos) << status.driverMessage;
  EXPECT_NE(status.code, postgres::kFilterRefused);
}

TEST_F(DataFilesTest, EmployeeRowBecomesTheHostRecord) {
  ASSERT_TRUE(files().selectEmployees(kSelection).ok());
  host::EmployeeRecord emp;
  ASSERT_EQ(files().nextEmployee(emp), 0);
  EXPECT_EQ(emp.EMPLEADO, fitText("E001", 20));
  EXPECT_EQ(emp.APELLIDOS, "Ríos Peña");
  EXPECT_EQ(emp.NOMBRES, "Ana");
  EXPECT_EQ(emp.F_ANTIGUEDAD, 77070);
  EXPECT_EQ(emp.TIPO_NOM, "Q1");
  EXPECT_EQ(emp.COD_NOM, fitText("NOM1", 20));
  EXPECT_EQ(emp.Rel_Laboral, "IN");
  EXPECT_EQ(emp.Procedimto, "2");
  EXPECT_EQ(emp.PORC_RFTE, 3.5);
  ASSERT_EQ(files().nextEmployee(emp), 0);
  EXPECT_EQ(emp.F_ANTIGUEDAD, 0) << "empty date";
  EXPECT_EQ(emp.Rel_Laboral, "SI");
  EXPECT_EQ(emp.Procedimto, "1") << "first character only";
  EXPECT_EQ(emp.Fact_Prest, 30.0);
  ASSERT_EQ(files().nextEmployee(emp), 0);
  EXPECT_EQ(emp.F_ANTIGUEDAD, 0) << "30 February is no date";
  EXPECT_EQ(emp.COD_NOM, std::string(20, ' '));
  EXPECT_EQ(emp.Rel_Laboral, "  ");
  EXPECT_EQ(emp.Procedimto, " ");
  EXPECT_EQ(files().nextEmployee(emp), postgres::kEndOfFile);
}

// The selection is fixed when the query runs: updates made while visiting
// the rows neither add, drop nor reorder employees.
TEST_F(DataFilesTest, SelectionIsFixedWhileTheRunUpdatesEmployees) {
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
  EXPECT_EQ(scalar("SELECT PORC_RFTE || PROCEDIMTO FROM EMP WHERE EMPLEADO = 'E001'"), "01");
}

TEST_F(DataFilesTest, UpdateWritesPercentageAndProcedureOfTheCurrentRow) {
  host::EmployeeRecord emp;
  emp.EMPLEADO = fitText("E002", 20);
  emp.PORC_RFTE = 7.25;
  emp.Procedimto = "2";
  emp.NOMBRES = "otro nombre";  // not written
  ASSERT_TRUE(files().updateEmployee(emp).ok());
  store->commitRun();
  EXPECT_EQ(scalar("SELECT PORC_RFTE || '|' || PROCEDIMTO || '|' || NOMBRES FROM EMP WHERE EMPLEADO = 'E002'"),
            "7.25|2|Luis");
}

TEST_F(DataFilesTest, UpdateOfAMissingEmployeeFails) {
  host::EmployeeRecord emp;
  emp.EMPLEADO = fitText("E999", 20);
  emp.Procedimto = "2";
  host::FileStatus status = files().updateEmployee(emp);
  EXPECT_EQ(status.code, postgres::kRecordNotFound);
  EXPECT_EQ(status.fileName, "EMP");
}

TEST_F(DataFilesTest, PolicyIsTheFirstRowAndIsReadOnce) {
  host::PolicyRecord prf;
  ASSERT_TRUE(files().selectPolicy("SELECT * FROM PRF").ok());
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
  EXPECT_EQ(prf.Vrb_Sld, 1) << "16 bits";
  EXPECT_EQ(prf.Prc_Obl, 30.0);
  EXPECT_EQ(prf.Exn_Sem, 25.0);
  EXPECT_NE(files().nextPolicy(prf), 0);
}

TEST_F(DataFilesTest, PolicyQueryErrorHasAText) {
  host::FileStatus status = files().selectPolicy("SELECT * FROM PRFX");
  EXPECT_FALSE(clip(status.text).empty());
  EXPECT_NE(status.driverMessage.find("prfx"), std::string::npos) << status.driverMessage;
}

TEST_F(DataFilesTest, PayrollTypeByKeyWithoutTrailingBlanks) {
  store->rollbackRun();
  insert("TNM", {"TNMLLAVE", "NOMBRE"}, {{std::string("Q1"), std::string("Quincenal")}});
  beginRun();
  host::PayrollTypeRecord tnm;
  tnm.TNMLLAVE = "Q1  ";
  EXPECT_TRUE(files().getPayrollType(tnm).ok());
  EXPECT_EQ(tnm.NOMBRE, "Quincenal");
  tnm = {"M9", "antes"};
  host::FileStatus missing = files().getPayrollType(tnm);
  EXPECT_EQ(missing.code, postgres::kRecordNotFound);
  EXPECT_EQ(missing.fileName, "TNM");
  EXPECT_EQ(tnm.TNMLLAVE, "M9") << "a failed read leaves the key";
  EXPECT_EQ(tnm.NOMBRE, "antes");
}

TEST_F(DataFilesTest, EmployeeVariableAddGetPut) {
  host::EmployeeVariableRecord emv{fitText("E001", 20), "SALUD_OBL ", "", ""};
  EXPECT_EQ(files().getEmployeeVariable(emv).code, postgres::kRecordNotFound);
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
  EXPECT_EQ(scalar("SELECT EMPLEADO || '|' || VARIABLE || '|' || VALOR || '|' || COD_NOM FROM EMV"),
            "E001|SALUD_OBL|125000.5|NOM1");
}

TEST_F(DataFilesTest, FailingVariableWritesReportTheDatabaseError) {
  host::EmployeeVariableRecord emv{"E001", "V1", "1", ""};
  ASSERT_TRUE(files().addEmployeeVariable(emv).ok());
  host::FileStatus duplicate = files().addEmployeeVariable(emv);
  EXPECT_EQ(duplicate.code, postgres::sqlstateCode("23505"));
  EXPECT_EQ(duplicate.fileName, "EMV");
  EXPECT_FALSE(duplicate.text.empty());
  EXPECT_NE(duplicate.driverMessage.find("duplicate key value"), std::string::npos)
      << duplicate.driverMessage;

  host::EmployeeVariableRecord absent{"E001", "V2", "1", ""};
  host::FileStatus put = files().putEmployeeVariable(absent);
  EXPECT_EQ(put.code, postgres::kRecordNotFound);
  EXPECT_EQ(put.fileName, "EMV");
}

TEST_F(DataFilesTest, LogLinesAreCutAt1500CharactersWithoutTrailingBlanks) {
  std::string longLine;
  for (int i = 0; i < 1600; ++i) longLine += "ñ";
  ASSERT_TRUE(files().addLogLine(" primera   ").ok());
  ASSERT_TRUE(files().addLogLine(longLine).ok());
  ASSERT_TRUE(files().addLogLine(std::string(1499, 'x') + "   y").ok());
  ASSERT_TRUE(files().addLogLine("").ok());
  store->commitRun();
  std::vector<std::string> lines = store->logLines(runId);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], " primera");
  EXPECT_EQ(charCount(lines[1]), 1500u);
  EXPECT_EQ(lines[2], std::string(1499, 'x')) << "cut first, then the blanks go";
  EXPECT_EQ(lines[3], "");
}

}  // namespace
}  // namespace kvpl3::testing
