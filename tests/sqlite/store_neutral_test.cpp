// The store-neutral helpers: exact summation and CSV import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/store/demo_payroll.h"
#include "platform/store/exact_sum.h"
#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "run/core/text_safety.h"
#include "tests/sqlite/sqlite_fixture.h"

namespace kvpl3::testing {
namespace {

// Adds the values of each case in every distinct order and expects the same double each time, with
// no tolerance. Plain addition fails this: 1e100 + 1.0 - 1e100 gives 0 from left to right, because
// the 1.0 is lost beside 1e100, while the exact sum is 1.
TEST(ExactSum, IsTheCorrectlyRoundedSumInAnyOrder) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {{}, 0.0},
      {{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 1.0},
      {{1e100, 1.0, -1e100}, 1.0},
      {{1e16, 1.0, -1e16, 0.5}, 1.5},
      {{1.0, 1e-16, 1e-16}, 1.0000000000000002},  // the halfway case rounds up
      {{1.0, 1e-16}, 1.0},
      {{1234567.89, 2345678.91, -3580246.8}, 2.3283064365386963e-10},  // a running sum gives 0
      {{-0.0}, -0.0},
      {{0.5, 0.25, 0.125, -2.0}, -1.125},  // every running sum exact
      {{3.0, 1e-300, -3.0, 1e-300}, 2e-300},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<double> values = c.values;
    // next_permutation stops after the highest order, so starting from anything but the sorted one
    // would skip orders. Equal values are not swapped among themselves: the ten 0.1 are summed
    // once, not 10! times.
    std::sort(values.begin(), values.end());
    // The test comes at the end of the loop so that the empty list is summed once too.
    do {
      store::ExactSum sum;
      for (double v : values) sum.add(v);
      EXPECT_EQ(sum.value(), c.expected)
          << "values in order starting " << (values.empty() ? 0 : values[0]);
    } while (std::next_permutation(values.begin(), values.end()));
  }
}

// A cleared sum must keep nothing of the old values, neither the large and tiny parts nor the
// infinity. The second series shows it: its exact result is about 2.3e-10, so even a small
// remainder would change it.
TEST(ExactSum, ClearedItSumsAsANewOne) {
  store::ExactSum reused;
  for (double v : {1e100, 0.1, -3.5, 1e-20}) reused.add(v);
  reused.add(INFINITY);
  reused.clear();
  EXPECT_EQ(reused.value(), 0.0);
  for (double v : {1234567.89, 2345678.91, -3580246.8}) reused.add(v);
  EXPECT_EQ(reused.value(), 2.3283064365386963e-10);
}

TEST(ExactSum, InfinityIsKept) {
  store::ExactSum sum;
  sum.add(1);
  sum.add(INFINITY);
  EXPECT_EQ(sum.value(), INFINITY);
}

using CsvTest = SqliteFixture;

// One small file holds the variations a spreadsheet may export: a byte order mark, table and
// column names in lower case, CRLF and LF line ends, a quoted comma, a doubled quote, empty fields
// and a blank last line.
TEST_F(CsvTest, RowsAreConvertedToTheirColumnsAndInserted) {
  store::TableRows rows = store::rowsFromCsv("pagos",
                                             "\xEF\xBB\xBF"
                                             "empleado,CONCEPTO,FECHA,VALOR\r\n"
                                             "E001,SB01,2026-01-31,1500000.50\r\n"
                                             "\"E,002\",\"S\"\"B\",,\n"
                                             "\n");
  EXPECT_EQ(rows.table, "PAGOS");
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"}));
  // The blank last line makes no row.
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[1][0], store::Value{std::string("E,002")});
  EXPECT_EQ(rows.rows[1][1], store::Value{std::string("S\"B")});
  // An empty unquoted field becomes the empty Value, which the query below reads back as NULL and
  // shows as '-'.
  EXPECT_EQ(rows.rows[1][2], store::Value{});
  store->insertRows(rows);
  // "E,002" comes before "E001" because a comma sorts before the digit 0.
  EXPECT_EQ(
      scalar(
          "SELECT group_concat(EMPLEADO || ':' || CONCEPTO || ':' || ifnull(FECHA, '-') || ':' || "
          "ifnull(VALOR, '-'), ' ') FROM (SELECT * FROM PAGOS ORDER BY EMPLEADO)"),
      "E,002:S\"B:-:- E001:SB01:2026-01-31:1500000.5");
}

TEST_F(CsvTest, BadInputIsRefusedWithItsPlaceAndNothingIsInserted) {
  struct Case {
    const char* table;
    std::string csv;
    const char* messagePart;
  };
  // The largest double is about 1.8e308, so this would turn into infinity.
  const std::string huge = "1" + std::string(309, '0');         // 1e309
  // The smallest positive double is about 4.9e-324, so this would turn into 0.
  const std::string tiny = "0." + std::string(400, '0') + "1";  // 1e-401
  // clang-format off
  const Case cases[] = {
      {"SUELDOS", "A\n1\n", "La tabla SUELDOS no existe"},
      {"PAGOS", "EMPLEADO,SALARIO\n", "la columna \"SALARIO\" no existe"},
      {"PAGOS", "EMPLEADO,FECHA\nE1,2026-02-30\n", "línea 2, columna FECHA"},
      {"PAGOS", "EMPLEADO,VALOR\nE1,1e5\n", "\"1e5\" no es un número"},
      {"VARTRAB", "EMPLEADO,NUMERO\nE1,1.5\n", "no es un número entero"},
      {"PAGOS", "EMPLEADO,VALOR\nE1,5\nE2\n", "línea 3: se esperaban 2 campos y hay 1"},
      {"PAGOS", "EMPLEADO,CONCEPTO\nE1,SAL\nE2,\"SAL\n", "línea 3, campo 2: comillas sin cerrar"},
      {"PAGOS", "", "falta la fila de encabezado"},
      // Amounts that would be stored as something else than written.
      {"PAGOS", "EMPLEADO,VALOR\nE1,5\nE2," + huge + "\n", "línea 3, columna VALOR: \"1000"},
      {"PAGOS", "EMPLEADO,VALOR\nE1,-" + huge + "\n", "está fuera del rango de un importe"},
      {"PAGOS", "EMPLEADO,VALOR\nE1," + tiny + "\n", "está fuera del rango de un importe"},
      // Text after a closing quote has no reading that keeps it.
      {"EMP", "EMPLEADO,APELLIDOS\nE1,\"GO\"MEZ\n",
       "línea 2, campo 2: hay texto después de las comillas"},
      // Codes longer than the field the run keeps them in.
      {"EMP", "EMPLEADO\nABCDEFGHIJKLMNOPQRSTU\n",
       "línea 2, columna EMPLEADO: \"ABCDEFGHIJKLMNOPQRSTU\" tiene 21 caracteres y el campo admite 20"},
      {"EMP", "EMPLEADO,COD_NOM\nE1,NOMINA-0000000000001X\n", "columna COD_NOM"},
      {"EMP", "EMPLEADO,TIPO_NOM\nE1,Q1234\n", "\"Q1234\" tiene 5 caracteres y el campo admite 4"},
      {"PAGOS", "EMPLEADO,VALOR\nE1,5\nÁBCDEFGHIJKLMNOPQRSTU,1\n", "línea 3, columna EMPLEADO"},
      {"AUSENCIAS", "EMPLEADO,CONCEPTO,TIPO\nE1,LNR,LICEN\n", "columna TIPO"},
      {"VARTRAB", "EMPLEADO,NUMERO\nABCDEFGHIJKLMNOPQRSTU,1\n", "columna EMPLEADO"},
      {"EMV", "EMPLEADO,VARIABLE\nE1,SALUD-OBLIGATORIA-MES\n", "columna VARIABLE"},
      {"TNM", "TNMLLAVE\nQUINC\n", "columna TNMLLAVE"},
      {"POLITICA", "CONCEPTO,CLAVE,VALOR\nRF011,RetSemBas,INGR\n", "columna CONCEPTO"},
      {"AGRUPACION", "GRUPO,CONCEPTO\nINGRE,SAL\n", "columna GRUPO"},
      {"PRF", "CLASE_TIMP\n011\n", "columna CLASE_TIMP"},
      {"POLITICA", "CLAVE,CONCEPTO,VALOR\nRetSemBas,RF01,INGR\nRetSemBas,RF02,INGRESOS\n",
       "línea 3, columna VALOR: \"INGRESOS\" tiene 8 caracteres y la política admite 4"},
      {"POLITICA", "CONCEPTO,CLAVE,VALOR\nRF01,RetTipAu,LICEN\n", "columna VALOR"},
      {"TABLA_IMP", "CLASE,DESDE\n011,0\n", "columna CLASE"},
      // Characters that would break the export, a log line or the terminal.
      {"EMP", "EMPLEADO,APELLIDOS\nE1,ROJAS|PAZ\n",
       "línea 2, columna APELLIDOS: \"ROJAS|PAZ\" contiene el separador '|'"},
      {"EMP", "EMPLEADO\nE|9\n", "contiene el separador '|'"},
      {"EMP", "EMPLEADO,NOMBRES\nE1,\"ANA\nLUZ\"\n", "\"ANA\\nLUZ\" contiene un salto de línea"},
      {"EMP", "EMPLEADO,NOMBRES\nE1,ANA\rLUZ\n", "contiene un retorno de carro"},
      {"EMP", std::string("EMPLEADO,NOMBRES\nE1,ANA\0LUZ\n", 28),
       "\"ANA\\x00LUZ\" contiene el carácter de control U+0000"},
      {"POLITICA", "CONCEPTO,CLAVE,VALOR\nRF01,RetSemBas,\aINGR\n", "columna VALOR"},
      {"TNM", "TNMLLAVE,NOMBRE\nQ1,Quincenal\x1B[2J\n", "el carácter de control U+001B"},
      {"TNM", "TNMLLAVE,NOMBRE\nQ1,Quincenal\x7F\n", "el carácter de control U+007F"},
      {"TNM", "TNMLLAVE,NOMBRE\nQ1,Quinc\xE9nal\n", "el byte 0xE9, que no es UTF-8 válido; guarde el archivo como CSV UTF-8"},
      {"PAGOS", std::string("EMPLEADO,VALOR\nE1,5\0\n", 21), "carácter de control U+0000"},
      // The run register numbers its runs and lines itself.
      {"CORRIDAS", "ID,USUARIO\n1,ana\n", "La tabla CORRIDAS la escribe kvpl3"},
      {"rru", "ID,CORRIDA,LINEA\n1,1,x\n", "La tabla RRU la escribe kvpl3"},
      {"RESULTADOS", "CORRIDA,ORDEN,EMPLEADO\n1,1,E1\n", "La tabla RESULTADOS la escribe kvpl3"},
      {"RESULTADOS_EMV", "CORRIDA,ORDEN,EMPLEADO,VARIABLE\n1,1,E1,V\n",
       "La tabla RESULTADOS_EMV la escribe kvpl3"},
      {"CAMBIOS", "TABLA,EMPLEADO,N\nEMP,E1,0\n", "La tabla CAMBIOS la escribe kvpl3"},
      {"CORRIDAS_CAMBIOS", "CORRIDA,TABLA,EMPLEADO,N\n1,EMP,E1,0\n",
       "La tabla CORRIDAS_CAMBIOS la escribe kvpl3"},
  };
  // clang-format on
  for (const Case& c : cases) {
    try {
      // Reading and inserting share one try, so either may refuse the input. Any exception that is
      // not an InputError leaves the loop and fails the test.
      store->insertRows(store::rowsFromCsv(c.table, c.csv));
      ADD_FAILURE() << visibleText(c.csv) << ": accepted";
    } catch (const store::InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
          << visibleText(c.csv) << ": " << error.what();
    }
  }
  // A database refusal rolls the whole import back.
  EXPECT_THROW(store->insertRows(store::rowsFromCsv("TNM", "TNMLLAVE\nQ1\nM1\nQ1 \n")),
               store::StoreError);
  // The two counts are joined as text, hence "00". Q1 and M1 precede the row that the database
  // refuses, so a TNM count of 0 shows that they were undone with it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS") + scalar("SELECT COUNT(*) FROM TNM"), "00");
}

// A quote opens a quoted field just at its start. In GO"M"EZ and 15" monitor the quotes are
// ordinary characters, while in the second row the outer quotes go and each doubled one becomes a
// single quote.
TEST_F(CsvTest, QuotesInsideAnUnquotedFieldAreKeptAsASpreadsheetKeepsThem) {
  store->insertRows(store::rowsFromCsv("EMP",
                                       "EMPLEADO,APELLIDOS,NOMBRES\n"
                                       "E1,GO\"M\"EZ,15\" monitor\n"
                                       "E2,\"DE \"\"LA\"\" PAZ\",\"\"\n"));
  // The quoted empty name must be stored as empty text, not NULL: joining NULL with || gives NULL,
  // and group_concat would then leave E2 out.
  EXPECT_EQ(scalar("SELECT group_concat(APELLIDOS || '/' || NOMBRES, ' ') FROM "
                   "(SELECT * FROM EMP ORDER BY EMPLEADO)"),
            "GO\"M\"EZ/15\" monitor DE \"LA\" PAZ/");
}

// The employee code has 20 characters but 21 bytes in UTF-8, because of the Ú, and three blanks
// follow it; it passes only if width is counted in characters without the trailing blanks.
TEST_F(CsvTest, ValuesAtTheEdgeOfTheRulesAreAccepted) {
  // Trailing blanks do not count in a code's width; '|' is refused only
  // where a text reaches the export; the largest and a subnormal amount
  // are stored as written.
  store->insertRows(store::rowsFromCsv("EMP", "EMPLEADO,TIPO_NOM\nABCDEFGHIJKLMNOPQRSÚ   ,Q123\n"));
  // The width limit depends on the policy key: RetSemBas admits 4 characters, and "INGR" with
  // blanks fits, while RetDebugEmp takes the 11 of GEMELO-0001.
  store->insertRows(store::rowsFromCsv("POLITICA",
                                       "CONCEPTO,CLAVE,VALOR\nRF01,Nota,a|b\nRF01,RetSemBas,INGR   "
                                       "\nRF01,RetDebugEmp,GEMELO-0001\n"));
  // The first amount is 18 digits and 291 zeros, 309 digits in all, which is
  // 1.7976931348623157e308, the largest double. The second has 320 zeros after the point and then
  // a 1, which is 1e-321, a subnormal.
  store->insertRows(store::rowsFromCsv(
      "PAGOS", "EMPLEADO,CONCEPTO,VALOR\nE1,SAL,179769313486231570" + std::string(291, '0') +
                   "\nE2,SAL,0." + std::string(320, '0') + "1\n"));
  EXPECT_EQ(scalar("SELECT rtrim(EMPLEADO) || ':' || TIPO_NOM FROM EMP"),
            "ABCDEFGHIJKLMNOPQRSÚ:Q123");
  EXPECT_EQ(scalar("SELECT VALOR FROM POLITICA WHERE CLAVE = 'Nota'"), "a|b");
  // Compared inside SQL, so that turning the amount into text cannot round it.
  EXPECT_EQ(scalar("SELECT VALOR = 1.7976931348623157e308 FROM PAGOS WHERE EMPLEADO = 'E1'"), "1");
  // Above zero shows that the tiny amount was not flushed to 0.
  EXPECT_EQ(scalar("SELECT VALOR > 0 AND VALOR < 1e-319 FROM PAGOS WHERE EMPLEADO = 'E2'"), "1");
}

TEST(DemoPayroll, IsTheSameOnEveryCall) {
  std::vector<store::TableRows> first = store::demoPayroll(), second = store::demoPayroll();
  // Must hold before the loop, which uses the first list's index on the second.
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t t = 0; t < first.size(); ++t) {
    EXPECT_EQ(first[t].table, second[t].table);
    EXPECT_EQ(first[t].rows, second[t].rows) << first[t].table;
  }
}

// Gives a spelling for CODE alone; the schema's other tokens are left without one, and that must
// throw instead of leaving a token in the SQL.
TEST(SchemaScript, EveryTokenNeedsASpelling) {
  EXPECT_THROW(store::expandSchema({{"CODE", "TEXT"}}), std::logic_error);
}

// A question mark inside a quoted text is neither replaced nor counted, so the one after B becomes
// $2, not $3.
TEST(SchemaScript, PlaceholdersCanBeNumbered) {
  EXPECT_EQ(store::numberedPlaceholders("SELECT ? FROM T WHERE A = '?' AND B = ?"),
            "SELECT $1 FROM T WHERE A = '?' AND B = $2");
  // Names come out in the schema's upper case, whatever the caller wrote; the last argument asks
  // for numbered placeholders.
  EXPECT_EQ(store::insertStatement("emp", {"empleado", "Nombres"}, true),
            "INSERT INTO EMP (EMPLEADO, NOMBRES) VALUES ($1, $2)");
  // Table and column names go into the statement's text and cannot be bound as values, so unknown
  // ones are refused here.
  EXPECT_THROW(store::insertStatement("EMP", {"SALARIO"}), store::InputError);
  // Refused although SQLite itself has this table: just the tables of the kvpl3 schema count.
  EXPECT_THROW(store::insertStatement("sqlite_schema", {"name"}), store::InputError);
}

}  // namespace
}  // namespace kvpl3::testing
