#include <gtest/gtest.h>

#include "platform/store/queries.h"
#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "run/values.h"
#include "tests/postgres/postgres_fixture.h"

namespace kvpl3::testing {
namespace {

using SchemaTest = PostgresFixture;

TEST_F(SchemaTest, CreatesEveryTableOfTheHostWithItsColumnsInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"EMP", "EMPLEADO APELLIDOS NOMBRES F_ANTIGUEDAD TIPO_NOM COD_NOM REL_LABORAL PROCEDIMTO "
              "PORC_RFTE FACT_PREST ESTADO IND_P_LIQ"},
      {"PRF", "CLASE_TIMP N_VAR_TRAB VRB_SLD PRC_OBL EXN_SEM"},
      {"POLITICA", "CONCEPTO CLAVE VALOR"},
      {"PAGOS", "EMPLEADO CONCEPTO FECHA VALOR"},
      {"AGRUPACION", "GRUPO CONCEPTO"},
      {"AUSENCIAS", "EMPLEADO CONCEPTO TIPO FECHA DIAS"},
      {"VARTRAB", "EMPLEADO NUMERO VALOR"},
      {"PARAM_TRIB", "NOMBRE ANO VALOR"},
      {"TABLA_IMP", "CLASE DESDE HASTA TASA RESTA_UVT SUMA_UVT"},
      {"VSY", "SAL_MIN_LEGA SAL_MIN_EMPR SAL_MIN_CONV PORC_SAL_INT REL_SALIN"},
      {"TNM", "TNMLLAVE NOMBRE"},
      {"EMV", "EMPLEADO VARIABLE VALOR COD_NOM"},
      {"CORRIDAS", "ID INICIO FIN USUARIO CONCEPTO PERIODO MODO PROCESADOS RESULTADO"},
      {"RRU", "ID CORRIDA LINEA"}};
  ASSERT_EQ(store::schemaTables().size(), expected.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    const auto& [table, columns] = expected[t];
    // What the database holds...
    std::string inDatabase = scalar(
        "SELECT upper(string_agg(column_name::text, ' ' ORDER BY ordinal_position)) FROM "
        "information_schema.columns WHERE table_schema = current_schema() AND table_name = lower('" +
        table + "')");
    EXPECT_EQ(inDatabase, columns) << "table " << table;
    // ...and what the store-neutral catalog read from the same script says.
    const store::TableInfo& catalog = store::schemaTables()[t];
    std::string inCatalog;
    for (const store::ColumnInfo& c : catalog.columns) inCatalog += (inCatalog.empty() ? "" : " ") + c.name;
    EXPECT_EQ(catalog.name, table);
    EXPECT_EQ(inCatalog, columns) << "catalog of " << table;
  }
}

TEST_F(SchemaTest, SecondCreationIsRefusedAndLeavesTheDataAlone) {
  insert("TNM", {"TNMLLAVE", "NOMBRE"}, {{std::string("Q1"), std::string("Quincenal")}});
  EXPECT_TRUE(store->hasSchema());
  EXPECT_THROW(store->createSchema(), store::InputError);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM TNM"), "1");
}

TEST_F(SchemaTest, NewEmployeeGetsBlankStatusAndInPayrollOne) {
  insert("EMP", {"EMPLEADO"}, {{std::string("E1")}});
  EXPECT_EQ(scalar("SELECT ESTADO FROM EMP"), " ");
  EXPECT_EQ(scalar("SELECT IND_P_LIQ FROM EMP"), "1");
}

TEST_F(SchemaTest, CodesCompareWithoutTrailingBlanksAndNamesExactly) {
  struct Case {
    const char* condition;
    const char* expected;
  };
  insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"},
         {{std::string("RF01  "), std::string("RetSemBas"), std::string("INGR")}});
  const Case cases[] = {
      {"CONCEPTO = 'RF01'", "1"},       {"CONCEPTO = 'RF01    '", "1"},
      {"CONCEPTO = 'rf01'", "0"},       {"CLAVE = 'RetSemBas'", "1"},
      {"CLAVE = 'retsembas'", "0"},     {"CLAVE = 'RetSemBas '", "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM POLITICA WHERE ") + c.condition), c.expected)
        << c.condition;
}

TEST_F(SchemaTest, KeysIgnoreTrailingBlanks) {
  insert("EMP", {"EMPLEADO"}, {{std::string("E1")}});
  EXPECT_THROW(insert("EMP", {"EMPLEADO"}, {{std::string("E1   ")}}), store::StoreError);
}

TEST_F(SchemaTest, ColumnsRefuseValuesOfAnotherKind) {
  EXPECT_THROW(insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"},
                      {{std::string("E1"), std::string("SB01"), std::string("2026-01-31"),
                        std::string("mucho")}}),
               store::StoreError);
}

// Each accumulation reads the employee's rows through the index, by
// employee, concept and date range, never the whole table.
TEST_F(SchemaTest, AccumulationsReadOnlyTheEmployeesRowsThroughTheIndex) {
  struct Case {
    const char* sql;
    const char* arguments;
    const char* table;
    const char* index;
  };
  const Case cases[] = {
      {store::sql::kPaidInGroup, "('E1', '2026-01-01', '2026-12-31', 'INGR')", "pagos",
       "pagos_empleado"},
      {store::sql::kAbsenceDays, "('E1', 'LNR', '2026-01-01', '2026-12-31', 'AUSE')", "ausencias",
       "ausencias_empleado"},
  };
  postgres::Connection reader(uri);
  // The tables are tiny; the planner is told to prefer an index whenever
  // one can serve the query, and to show the plan kept for every call.
  reader.execute("SET enable_seqscan = off; SET plan_cache_mode = force_generic_plan", "test");
  for (const Case& c : cases) {
    reader.execute("PREPARE accumulation AS " + store::numberedPlaceholders(c.sql), "test");
    postgres::Result plan = reader.tryExecute(std::string("EXPLAIN EXECUTE accumulation") + c.arguments);
    reader.execute("DEALLOCATE accumulation", "test");
    ASSERT_TRUE(plan.ok()) << plan.message();
    std::string details;
    for (int r = 0; r < plan.rows(); ++r) details += plan.text(r, 0) + "\n";
    EXPECT_EQ(details.find(std::string("Seq Scan on ") + c.table), std::string::npos) << details;
    // The index covers the amount, so the planner may not even read the table.
    EXPECT_NE(details.find(std::string("Scan using ") + c.index + " on " + c.table),
              std::string::npos)
        << details;
    EXPECT_NE(details.find("Index Cond: ((empleado = $1)"), std::string::npos) << details;
  }
}

// The filter's role may read EMP and nothing else.
TEST_F(SchemaTest, FilterRoleReadsOnlyEmp) {
  struct Case {
    const char* table;
    const char* expected;
  };
  const Case cases[] = {{"EMP", "t"}, {"PAGOS", "f"}, {"POLITICA", "f"}, {"EMV", "f"},
                        {"RRU", "f"}, {"KVPL3_ORDEN_EMP", "f"}};
  for (const Case& c : cases) {
    EXPECT_EQ(scalar(std::string("SELECT has_table_privilege('kvpl3_filtro', '") + c.table +
                     "', 'SELECT')"),
              c.expected)
        << c.table;
    EXPECT_EQ(scalar(std::string("SELECT has_table_privilege('kvpl3_filtro', '") + c.table +
                     "', 'UPDATE')"),
              std::string("f"))
        << c.table;
  }
}

// A selection without an ORDER BY visits the employees in the order they
// were added, also after updates moved the rows inside the table.
TEST_F(SchemaTest, EmployeesKeepTheOrderTheyWereAddedIn) {
  insert("EMP", {"EMPLEADO"}, {{std::string("E3")}, {std::string("E1")}, {std::string("E2")}});
  postgres::Connection writer(uri);
  writer.execute("UPDATE EMP SET PORC_RFTE = 1 WHERE EMPLEADO = 'E3'", "test");
  writer.execute("DELETE FROM EMP WHERE EMPLEADO = 'E1'", "test");
  writer.execute("INSERT INTO EMP (EMPLEADO) VALUES ('E1')", "test");
  beginRun();
  struct Case {
    const char* statement;
    const char* expected;
  };
  const Case cases[] = {
      {"SELECT * FROM EMP", "E3 E2 E1"},
      {"SELECT * FROM EMP WHERE EMPLEADO > 'E1'", "E3 E2"},
      {"SELECT * FROM EMP ORDER BY EMPLEADO", "E1 E2 E3"},
      {"SELECT * FROM EMP ORDER BY EMPLEADO DESC", "E3 E2 E1"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store->files().selectEmployees(c.statement).ok()) << c.statement;
    std::string codes;
    host::EmployeeRecord emp;
    while (store->files().nextEmployee(emp) == 0)
      codes += (codes.empty() ? "" : " ") + clip(emp.EMPLEADO);
    EXPECT_EQ(codes, c.expected) << c.statement;
  }
}

TEST(SchemaScript, EveryTokenNeedsASpelling) {
  EXPECT_THROW(store::expandSchema({{"CODE", "TEXT"}}), std::logic_error);
}

TEST(SchemaScript, PlaceholdersCanBeNumbered) {
  EXPECT_EQ(store::numberedPlaceholders("SELECT ? FROM T WHERE A = '?' AND B = ?"),
            "SELECT $1 FROM T WHERE A = '?' AND B = $2");
  EXPECT_EQ(store::insertStatement("emp", {"empleado", "Nombres"}, true),
            "INSERT INTO EMP (EMPLEADO, NOMBRES) VALUES ($1, $2)");
  EXPECT_THROW(store::insertStatement("EMP", {"SALARIO"}), store::InputError);
  EXPECT_THROW(store::insertStatement("sqlite_schema", {"name"}), store::InputError);
}

}  // namespace
}  // namespace kvpl3::testing
