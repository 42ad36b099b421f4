#include <gtest/gtest.h>

#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "tests/sqlite/sqlite_fixture.h"

namespace kvpl3::testing {
namespace {

using SchemaTest = SqliteFixture;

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
    sqlite::Statement info(store->database(), "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    std::string inDatabase;
    while (info.step()) inDatabase += (inDatabase.empty() ? "" : " ") + info.getText(0);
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
  EXPECT_EQ(scalar("SELECT '[' || ESTADO || ']' || IND_P_LIQ FROM EMP"), "[ ]1");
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
    const char* table;
    const char* index;
  };
  const Case cases[] = {
      {"SELECT P.VALOR FROM PAGOS P WHERE P.EMPLEADO = ? AND P.FECHA >= ? AND P.FECHA <= ? "
       "AND P.CONCEPTO IN (SELECT A.CONCEPTO FROM AGRUPACION A WHERE A.GRUPO = ?)",
       "PAGOS", "PAGOS_EMPLEADO"},
      {"SELECT S.DIAS FROM AUSENCIAS S WHERE S.EMPLEADO = ? AND S.TIPO = ? "
       "AND S.FECHA >= ? AND S.FECHA <= ? "
       "AND S.CONCEPTO IN (SELECT A.CONCEPTO FROM AGRUPACION A WHERE A.GRUPO = ?)",
       "AUSENCIAS", "AUSENCIAS_EMPLEADO"},
  };
  for (const Case& c : cases) {
    sqlite::Statement plan(store->database(), std::string("EXPLAIN QUERY PLAN ") + c.sql);
    std::string details;
    while (plan.step()) details += plan.getText(3) + "\n";
    EXPECT_EQ(details.find(std::string("SCAN ") + c.table), std::string::npos) << details;
    EXPECT_NE(details.find(std::string("INDEX ") + c.index + " (EMPLEADO=? AND CONCEPTO=? AND FECHA>? AND FECHA<?)"),
              std::string::npos)
        << details;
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
