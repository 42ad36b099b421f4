/*
 * Checks the database that createSchema makes on each engine: its tables and columns, default
 * values, how codes and keys compare, and which values and rows it refuses. StoreTest gives every
 * test a new database with the schema already created, so tests start from empty tables. Rows go
 * in through the store's insertRows and are read back with scalar over another connection. The
 * last test alters the tables behind a closed store, then reopens it to see which columns it
 * reports missing.
 */
#include <gtest/gtest.h>

#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

class SchemaTest : public StoreTest {};
KVPL3_STORE_SUITE(SchemaTest);

TEST_P(SchemaTest, CreatesEveryTableOfTheHostWithItsColumnsInOrder) {
  // The order of the tables counts too, since the loop pairs this list with schemaTables() by
  // position.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"EMP",
       "EMPLEADO APELLIDOS NOMBRES F_ANTIGUEDAD TIPO_NOM COD_NOM REL_LABORAL PROCEDIMTO "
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
      {"CORRIDAS",
       "ID INICIO FIN USUARIO CONCEPTO PERIODO MODO PROCESADOS RESULTADO SIMULACION "
       "GUARDADA APLICADA APLICADA_POR REVERTIDA REVERTIDA_POR ARCHIVO CONTENIDO"},
      {"RRU", "ID CORRIDA LINEA"},
      {"RESULTADOS",
       "CORRIDA ORDEN EMPLEADO NOMBRE PROC_ANTES PORC_ANTES PROC_MOSTRADO "
       "PORC_MOSTRADO PROC_NUEVO PORC_NUEVO ACTUALIZADO REVERTIDO BASE_TOTAL OTROS_ING "
       "PENSIONES VIVIENDA SALUD_PREP DEPENDIENTES BASE_SALUD RENTAS_EXENTAS BASE "
       "SAL_EXENTO BASE_GRAVABLE BASE_MES BASE_UVT DIVISOR VALOR_UVT DED_BONOS TOPE_OBLIG "
       "TOPE_VIVIENDA TOPE_SALUD TOPE_DEPEND TOPE_EXENTAS FILA_TABLA TASA RESTA_UVT SUMA_UVT "
       "IMPUESTO_UVT"},
      {"RESULTADOS_EMV",
       "CORRIDA ORDEN EMPLEADO VARIABLE NUEVA VALOR_ANTES VALOR COD_NOM REVERTIDO"},
      {"CAMBIOS", "TABLA EMPLEADO N"},
      {"CORRIDAS_CAMBIOS", "CORRIDA TABLA EMPLEADO N"}};
  // Stops the test on a difference, because the loop indexes both lists with the same t.
  ASSERT_EQ(store::schemaTables().size(), expected.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    const auto& [table, columns] = expected[t];
    // What the database holds...
    EXPECT_EQ(columnsOf(table), columns) << "table " << table;
    // ...and what the store-neutral catalog read from the same script says.
    const store::TableInfo& catalog = store::schemaTables()[t];
    std::string inCatalog;
    // Joins the names with single blanks, the form columnsOf returns, so that one expected text
    // serves both checks.
    for (const store::ColumnInfo& c : catalog.columns)
      inCatalog += (inCatalog.empty() ? "" : " ") + c.name;
    EXPECT_EQ(catalog.name, table);
    EXPECT_EQ(inCatalog, columns) << "catalog of " << table;
  }
}

TEST_P(SchemaTest, SecondCreationIsRefusedAndLeavesTheDataAlone) {
  insert("TNM", {"TNMLLAVE", "NOMBRE"}, {{std::string("Q1"), std::string("Quincenal")}});
  EXPECT_TRUE(store->hasSchema());
  // Calling it on a database that has the schema is an InputError, unlike the StoreError of a
  // refused row.
  EXPECT_THROW(store->createSchema(), store::InputError);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM TNM"), "1");
}

// These defaults let a new employee pass a selection that asks for ESTADO = ' ' and IND_P_LIQ <>
// '0'.
TEST_P(SchemaTest, NewEmployeeGetsBlankStatusAndInPayrollOne) {
  insert("EMP", {"EMPLEADO"}, {{std::string("E1")}});
  EXPECT_EQ(scalar("SELECT ESTADO FROM EMP"), " ");
  EXPECT_EQ(scalar("SELECT IND_P_LIQ FROM EMP"), "1");
}

TEST_P(SchemaTest, CodesCompareWithoutTrailingBlanksAndNamesExactly) {
  struct Case {
    const char* condition;
    const char* expected;
  };
  // The concept is stored with two trailing blanks, yet must match with none or with four. CLAVE
  // gets no such tolerance: one blank more is another name. Case counts in both.
  insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"},
         {{std::string("RF01  "), std::string("RetSemBas"), std::string("INGR")}});
  // clang-format off
  const Case cases[] = {
      {"CONCEPTO = 'RF01'", "1"},       {"CONCEPTO = 'RF01    '", "1"},
      {"CONCEPTO = 'rf01'", "0"},       {"CLAVE = 'RetSemBas'", "1"},
      {"CLAVE = 'retsembas'", "0"},     {"CLAVE = 'RetSemBas '", "0"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM POLITICA WHERE ") + c.condition), c.expected)
        << c.condition;
}

TEST_P(SchemaTest, KeysIgnoreTrailingBlanks) {
  insert("EMP", {"EMPLEADO"}, {{std::string("E1")}});
  // "E1" and "E1   " are one key, so the second insert is a duplicate.
  EXPECT_THROW(insert("EMP", {"EMPLEADO"}, {{std::string("E1   ")}}), store::StoreError);
}

TEST_P(SchemaTest, ColumnsRefuseValuesOfAnotherKind) {
  // The text is meant for VALOR, a number. An ordinary SQLite column would store it as text, so
  // the refusal has to come from the schema.
  EXPECT_THROW(insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"},
                      {{std::string("E1"), std::string("SB01"), std::string("2026-01-31"),
                        std::string("mucho")}}),
               store::StoreError);
}

// A large insert is all or nothing, and a refused row is named by its
// place and the database's reason, wherever it falls among many.
TEST_P(SchemaTest, LargeInsertNamesTheRefusedRowAndAddsNone) {
  struct Case {
    std::size_t refusedRow;  // 1-based; its code repeats the first row's
    std::size_t rows;
  };
  // The repeated code falls near the start, deep inside and on the very last row. Case{2, 3}
  // inserts E1, E1, E3 and must name row 2.
  for (const Case& c : {Case{2, 3}, Case{1800, 2500}, Case{2500, 2500}}) {
    std::vector<std::vector<store::Value>> rows;
    for (std::size_t r = 1; r <= c.rows; ++r)
      rows.push_back({std::string(r == c.refusedRow ? "E1" : "E" + std::to_string(r)),
                      std::string("APELLIDO")});
    try {
      insert("EMP", {"EMPLEADO", "APELLIDOS"}, rows);
      ADD_FAILURE() << "the repeated code " << c.refusedRow << " was accepted";
    } catch (const store::StoreError& e) {
      // The row number is counted over the whole insert, from 1, even if the rows are sent in
      // several parts.
      EXPECT_EQ(e.context(), "Agregando la fila " + std::to_string(c.refusedRow) + " a EMP");
      EXPECT_FALSE(e.databaseMessage().empty());
    }
    // With the refusal at row 1800, the 1799 good rows before it must be gone too. This also
    // leaves EMP empty for the next case.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMP"), "0") << c.refusedRow;
  }
  // Without a refusal every row arrives, with its values.
  std::vector<std::vector<store::Value>> rows;
  // An empty store::Value stands for NULL, which the count below relies on.
  for (int r = 1; r <= 2500; ++r)
    rows.push_back({std::string("E") + std::to_string(r), 1.5 * r, store::Value{}});
  insert("EMP", {"EMPLEADO", "PORC_RFTE", "APELLIDOS"}, rows);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMP WHERE APELLIDOS IS NULL"), "2500");
  // 1.5 × (2500 × 2501 / 2) = 1.5 × 3126250 = 4689375. Multiples of 0.5 are exact in binary, so
  // the sum has no rounding and can be compared as text.
  EXPECT_EQ(scalar("SELECT SUM(PORC_RFTE) FROM EMP"), onEngine("4689375.0", "4689375"));
}

}  // namespace
}  // namespace kvpl3::testing

namespace kvpl3::testing {
namespace {

// A database of an earlier kvpl3 whose results rows kept fewer figures is
// named column by column; the run history's tables alone are looked at.
TEST_P(SchemaTest, NamesTheRunHistoryColumnsAnEarlierDatabaseLacks) {
  // A schema just created lacks nothing, so what is reported further down comes from the columns
  // dropped here.
  EXPECT_EQ(store->missingColumns(), std::vector<std::string>{});
  // Closed first, so that the tables change with no store open and the next one finds them already
  // altered.
  store.reset();
  scalar("ALTER TABLE RESULTADOS DROP COLUMN TASA");
  scalar("ALTER TABLE RESULTADOS DROP COLUMN IMPUESTO_UVT");
  // TNM is not part of the run history, so this loss must stay out of the list.
  scalar("ALTER TABLE TNM DROP COLUMN NOMBRE");
  reopenStore();
  // Makes sure the column is really gone; otherwise its absence from the list would prove nothing.
  ASSERT_EQ(columnsOf("TNM").find("NOMBRE"), std::string::npos) << "TNM keeps NOMBRE";
  EXPECT_EQ(store->missingColumns(),
            (std::vector<std::string>{"RESULTADOS.TASA", "RESULTADOS.IMPUESTO_UVT"}));
}

}  // namespace
}  // namespace kvpl3::testing
