// CSV imports as payroll offices write their files: each dialect option and
// its detection, the encodings, every problem reported with its editor
// line, and the rules for rows already stored (keys, repeated rows,
// replace, update), on every engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>

#include "platform/store/csv_import.h"
#include "platform/store/field_rules.h"
#include "platform/store/import_sql.h"
#include "run/core/text_safety.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

using S = std::string;
using Value = store::Value;
using store::CsvDialect;
using store::DateOrder;
using store::Encoding;
using store::ImportOptions;

class CsvImportTest : public StoreTest {
 protected:
  store::CsvImportResult import(const std::string& table, const std::string& csv,
                                const CsvDialect& dialect = {}, const ImportOptions& options = {},
                                bool checkOnly = false, std::size_t limit = 50) {
    std::istringstream in(csv);
    return store::importCsv(*store, in, table, dialect, options, limit, checkOnly);
  }

  static std::vector<std::string> texts(const store::CsvImportResult& result) {
    std::vector<std::string> out;
    for (const store::ImportProblem& p : result.problems) out.push_back(p.what);
    return out;
  }

  // The table's rows as "code:code:date:cents" (or the columns asked for),
  // in the order given; the same text on every engine.
  std::string rows(const std::string& table, const std::string& expression,
                   const std::string& order) {
    return scalar("SELECT " + onEngine("group_concat", "string_agg") + "(R, ' ') FROM (SELECT " +
                  expression + " AS R FROM " + table + " ORDER BY " + order + ") X");
  }
  // PAGOS rows (of one concept, when given).
  std::string payments(const std::string& conceptCode = "") {
    return rows(
        "PAGOS" + (conceptCode.empty() ? "" : " WHERE CONCEPTO = '" + conceptCode + "'"),
        "rtrim(EMPLEADO) || ':' || rtrim(CONCEPTO) || ':' || COALESCE(FECHA, '-') || ':' || "
        "COALESCE(CAST(CAST(ROUND(VALOR * 100) AS BIGINT) AS TEXT), '-')",
        "EMPLEADO, FECHA, CONCEPTO, VALOR");
  }
  std::string employees() {
    return rows(
        "EMP",
        "rtrim(EMPLEADO) || ':' || COALESCE(APELLIDOS, '-') || ':' || COALESCE(NOMBRES, '-')",
        "EMPLEADO");
  }
};
KVPL3_STORE_SUITE(CsvImportTest);

// Each dialect: the file, the options, and the payments stored. Each case
// pays its own concept, so that it finds its rows alone.
TEST_P(CsvImportTest, DialectsAreReadAsTheirOptionsSay) {
  struct Case {
    const char* name;
    std::string csv;
    CsvDialect dialect;
    const char* conceptCode;
    std::string stored;
  };
  // clang-format off
  const Case cases[] = {
      {"Excel with Colombian settings: ';' detected, so the decimal mark is ','",
       "Código empleado;Concepto;Fecha pago;Valor\r\n"
       "E1;C1;15/01/2026;$ 1.996.000,50\r\n"
       "E2;C1;31/01/2026;-1.000\r\n",
       {0, 0, DateOrder::DayMonth, Encoding::Utf8}, "C1",
       "E1:C1:2026-01-15:199600050 E2:C1:2026-01-31:-100000"},
      {"tab detected, short day and month",
       "EMPLEADO\tCONCEPTO\tFECHA\tVALOR\n"
       "E1\tC2\t5/1/2026\t1996000.5\n",
       {0, 0, DateOrder::ShortDayMonth, Encoding::Utf8}, "C2", "E1:C2:2026-01-05:199600050"},
      {"',' detected, US grouping in a quoted field, ISO dates",
       "empleado,concepto,fecha,valor\n"
       "E1,C3,2026-01-15,\"$1,996,000.50\"\n"
       "E2,C3,2026-01-15,7\n",
       {}, "C3", "E1:C3:2026-01-15:199600050 E2:C3:2026-01-15:700"},
      {"';' given, with '.' given as the decimal mark",
       "EMPLEADO;CONCEPTO;VALOR\nE1;C4;1996000.50\n", {';', '.', DateOrder::Iso, Encoding::Utf8},
       "C4", "E1:C4:-:199600050"},
      {"',' given with ',' decimals in quotes, and blank lines",
       "EMPLEADO,CONCEPTO,VALOR\n\nE1,C5,\"1.996.000,5\"\n\n", {',', ',', DateOrder::Iso, Encoding::Utf8},
       "C5", "E1:C5:-:199600050"},
      {"header aliases: case, accents and blanks do not count",
       "  cédula ;CÓDIGO CONCEPTO;fecha_pago;MONTO\nE1;C6;2026-02-01;5\n", {}, "C6",
       "E1:C6:2026-02-01:500"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::CsvImportResult result = import("PAGOS", c.csv, c.dialect);
    EXPECT_EQ(texts(result), std::vector<std::string>{});
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(payments(c.conceptCode), c.stored);
  }
}

// A file that is not UTF-8 is refused with its line, column and a hint,
// and read as it is meant with --codificacion.
TEST_P(CsvImportTest, OtherEncodingsAreRefusedUnlessNamed) {
  const std::string latin1 =
      "EMPLEADO;APELLIDOS;NOMBRES\nE1;Pe\xF1"
      "a;Mar\xED"
      "a\n";
  store::CsvImportResult refused = import("EMP", latin1);
  EXPECT_FALSE(refused.stored);
  EXPECT_EQ(
      texts(refused),
      (std::vector<std::string>{
          "CSV línea 2, columna APELLIDOS: \"Pe\\xF1a\" contiene el byte 0xF1, que no es UTF-8 "
          "válido; guarde el archivo como CSV UTF-8 o importe con --codificacion windows-1252",
          "CSV línea 2, columna NOMBRES: \"Mar\\xEDa\" contiene el byte 0xED, que no es UTF-8 "
          "válido; guarde el archivo como CSV UTF-8 o importe con --codificacion windows-1252"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM EMP"), "0");

  EXPECT_TRUE(import("EMP", latin1, {0, 0, DateOrder::Iso, Encoding::Latin1}).stored);
  // Windows-1252 has curly quotes where Latin-1 has control characters.
  store::CsvImportResult windows = import("EMP",
                                          "EMPLEADO,APELLIDOS\nE2,\x93"
                                          "Beltr\xE1n\x94\n",
                                          {0, 0, DateOrder::Iso, Encoding::Windows1252});
  EXPECT_EQ(texts(windows), std::vector<std::string>{});
  EXPECT_EQ(employees(), "E1:Peña:María E2:“Beltrán”:-");
  // A byte that is no character of the encoding.
  EXPECT_EQ(
      texts(import("EMP",
                   "EMPLEADO,APELLIDOS\nE3,A\x81"
                   "B\n",
                   {0, 0, DateOrder::Iso, Encoding::Windows1252})),
      std::vector<std::string>{"CSV línea 2: el byte 0x81 no es un carácter de windows-1252"});
  // Latin-1's C1 controls are refused like any control character.
  EXPECT_NE(texts(import("EMP",
                         "EMPLEADO,APELLIDOS\nE4,A\x93"
                         "B\n",
                         {0, 0, DateOrder::Iso, Encoding::Latin1}))
                .at(0)
                .find("el carácter de control U+0093"),
            std::string::npos);
}

// The whole file is read: every problem, with the line where its record
// starts as an editor numbers lines (a quoted field over two lines and
// blank lines included), and nothing is stored.
TEST_P(CsvImportTest, EveryProblemIsReportedWithItsLineAndNothingIsStored) {
  const std::string csv =
      "EMPLEADO,CONCEPTO,FECHA,VALOR\n"   // 1
      "E1,SAL,2026-01-15,100\n"           // 2 good
      "\"E\n2\",SAL,2026-01-15,100\n"     // 3-4 a line break in a code
      "E3,SAL,15/01/2026,100\n"           // 5 a date in another order
      "\n"                                // 6
      "E4,SAL,2026-01-15,1.996.000,50\n"  // 7 too many fields
      "E5,SAL,2026-02-30,abc\n"           // 8 two problems
      "E6,\"SAL\"X,2026-01-15,1\n"        // 9 text after the closing quote
      "E7,SAL,2026-01-15,\"1,5\"\n"       // 10 ',' is no decimal mark here
      "E8,SAL,2026-01-15,100\n";          // 11 good
  store::CsvImportResult result = import("PAGOS", csv);
  EXPECT_FALSE(result.stored);
  EXPECT_EQ(
      texts(result),
      (std::vector<std::string>{
          "CSV línea 3, columna EMPLEADO: \"E\\n2\" contiene un salto de línea",
          "CSV línea 5, columna FECHA: \"15/01/2026\" no es una fecha real AAAA-MM-DD (use "
          "--formato-fecha DD/MM/AAAA o D/M/AAAA)",
          "CSV línea 7: se esperaban 4 campos y hay 5",
          "CSV línea 8, columna FECHA: \"2026-02-30\" no es una fecha real AAAA-MM-DD",
          "CSV línea 8, columna VALOR: \"abc\" no es un número",
          "CSV línea 9, campo 2: hay texto después de las comillas que cierran el campo",
          "CSV línea 10, columna VALOR: \"1,5\" no es un número (la marca decimal es '.'; use "
          "--decimal , si es ',')"}));
  EXPECT_EQ(result.problemCount, 7);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), "0");
  // Only the first ones are listed; all are counted.
  store::CsvImportResult limited = import("PAGOS", csv, {}, {}, false, 2);
  EXPECT_EQ(limited.problems.size(), 2u);
  EXPECT_EQ(limited.problemCount, 7);
  // A single-column file in the wrong separator says which one was used.
  EXPECT_EQ(
      texts(import("PAGOS", "EMPLEADO,CONCEPTO\nE1;SAL\n")),
      std::vector<std::string>{
          "CSV línea 2: se esperaban 2 campos y hay 1 (¿el separador no es ','? use --separador)"});
  // Header problems end the reading.
  EXPECT_EQ(
      texts(import("PAGOS", "EMPLEADO;EMPLEADO;SUELDO\nE1;E1;5\n")),
      (std::vector<std::string>{
          "CSV encabezado: la columna EMPLEADO aparece dos veces (\"EMPLEADO\")",
          "CSV encabezado: la columna \"SUELDO\" no existe en la tabla PAGOS (sus columnas son "
          "EMPLEADO, CONCEPTO, FECHA, VALOR)"}));
  EXPECT_EQ(texts(import("PAGOS", "")),
            std::vector<std::string>{"CSV vacío: falta la fila de encabezado"});
  // A column that may not stay empty, missing from the header.
  try {
    import("PAGOS", "FECHA,VALOR\n2026-01-01,5\n");
    ADD_FAILURE() << "a file without EMPLEADO was accepted";
  } catch (const store::InputError& e) {
    EXPECT_STREQ(e.what(),
                 "CSV encabezado: falta la columna EMPLEADO, que no puede quedar vacía en PAGOS");
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), "0");
}

// Rows already stored: a key stored or repeated in the file, and a payment
// identical to a stored one, are problems of their lines; --actualizar
// changes rows by key, --permitir-repetidos adds repeated payments,
// --reemplazar replaces the employees' months that the file holds.
TEST_P(CsvImportTest, StoredRowsAreKeptUnlessTheOptionsSayOtherwise) {
  insert("EMP", {"EMPLEADO", "APELLIDOS", "NOMBRES"},
         {{S("E1"), S("ROJAS"), S("ANA")}, {S("E2"), S("PAZ"), S("LUIS")}});
  insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"},
         {{S("E1"), S("SAL"), S("2026-01-15"), 100.0},
          {S("E1"), S("BON"), S("2026-01-30"), 50.0},
          {S("E1"), S("SAL"), S("2026-02-15"), 100.0},
          {S("E2"), S("SAL"), S("2026-01-15"), 300.0}});
  const std::string before = payments();

  // Keys.
  EXPECT_EQ(
      texts(import("EMP", "EMPLEADO,APELLIDOS\nE3,GIL\nE1 ,ROJAS\nE3,GIL\n")),
      (std::vector<std::string>{
          "CSV línea 3: ya hay una fila de EMP con la clave (EMPLEADO E1); use --actualizar para "
          "cambiarla",
          "CSV línea 4: la clave (EMPLEADO E3) ya está en la línea 2 del archivo"}));
  store::CsvImportResult updated =
      import("EMP", "EMPLEADO,APELLIDOS\nE1,ROJAS DE PAZ\nE3,GIL\n", {}, {true, false, false});
  EXPECT_TRUE(updated.stored);
  EXPECT_EQ(updated.counts.rows, 2);
  EXPECT_EQ(updated.counts.updates, 1);
  // Only the file's columns change.
  EXPECT_EQ(employees(), "E1:ROJAS DE PAZ:ANA E2:PAZ:LUIS E3:GIL:-");
  // A key of two columns.
  insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"}, {{S("RF01"), S("TopDed"), S("3800")}});
  EXPECT_TRUE(import("POLITICA", "CONCEPTO,CLAVE,VALOR\nRF01,TopDed,2000\nRF01,RetSemBas,INGR\n",
                     {}, {true, false, false})
                  .stored);
  EXPECT_EQ(rows("POLITICA", "rtrim(CONCEPTO) || ':' || CLAVE || ':' || VALOR", "CLAVE"),
            "RF01:RetSemBas:INGR RF01:TopDed:2000");

  // Repeated payments: the same file imported twice.
  const std::string again =
      "EMPLEADO,CONCEPTO,FECHA,VALOR\nE2,SAL,2026-02-15,300\nE1,SAL,2026-01-15,100\n";
  EXPECT_EQ(texts(import("PAGOS", again)),
            std::vector<std::string>{
                "CSV línea 3: la fila es idéntica a una que ya está en PAGOS (¿el archivo ya se "
                "importó?); use --reemplazar para cambiar los meses del archivo, o "
                "--permitir-repetidos si el valor se repite de verdad"});
  EXPECT_EQ(payments(), before);
  EXPECT_EQ(import("PAGOS", again, {}, {}, /*checkOnly=*/true).problemCount, 1);

  // Replace: E1's January and E2's February go; E1's February and E2's
  // January stay.
  store::CsvImportResult replaced = import("PAGOS", again, {}, {false, true, false});
  EXPECT_EQ(texts(replaced), std::vector<std::string>{});
  EXPECT_EQ(replaced.counts.removed, 2);
  EXPECT_EQ(payments(),
            "E1:SAL:2026-01-15:10000 E1:SAL:2026-02-15:10000 E2:SAL:2026-01-15:30000 "
            "E2:SAL:2026-02-15:30000");

  // Repeats allowed.
  EXPECT_TRUE(import("PAGOS", again, {}, {false, false, true}).stored);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), "6");

  // Check only: everything is checked, nothing is stored.
  store::CsvImportResult checked =
      import("PAGOS", "EMPLEADO,CONCEPTO,FECHA,VALOR\nE9,SAL,2026-03-01,1\n", {}, {}, true);
  EXPECT_EQ(checked.problemCount, 0);
  EXPECT_EQ(checked.counts.rows, 1);
  EXPECT_FALSE(checked.stored);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), "6");
}

// The staged rows reach the table as the file writes them: in the file's
// order (the order in which employees are first added) and with their
// texts byte for byte, backslashes and a text that reads like a NULL
// marker included. A file larger than one batch of staged rows is checked
// against the stored rows as a whole: each repeated row has its line.
TEST_P(CsvImportTest, StagedRowsKeepTheFilesOrderAndTextsAndAreCheckedAsAWhole) {
  store::CsvImportResult people = import("EMP",
                                         "EMPLEADO,APELLIDOS,NOMBRES\n"
                                         "E3,\\N,C:\\temp\\nuevo\n"
                                         "E1,,\\\\\n"
                                         "\n"
                                         "E2,ROJAS,ANA\n");
  EXPECT_EQ(texts(people), std::vector<std::string>{});
  EXPECT_TRUE(people.stored);
  EXPECT_EQ(rows("EMP E JOIN KVPL3_ORDEN_EMP O ON O.EMPLEADO = E.EMPLEADO",
                 "rtrim(E.EMPLEADO) || ':' || COALESCE(E.APELLIDOS, 'NULL') || ':' || "
                 "COALESCE(E.NOMBRES, 'NULL')",
                 "O.ORDEN"),
            "E3:\\N:C:\\temp\\nuevo E1::\\\\ E2:ROJAS:ANA");

  // More rows than a few batches of the staging (the server gets them
  // 10,000 rows a COPY), after a blank line.
  constexpr int kRows = 25010;
  std::string csv = "EMPLEADO,CONCEPTO,FECHA,VALOR\n\n";
  for (int i = 0; i < kRows; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "E%d,SAL,2026-01-%02d,%d.25\n", i % 97, 1 + i % 28, i);
    csv += row;
  }
  store::CsvImportResult first = import("PAGOS", csv);
  EXPECT_EQ(texts(first), std::vector<std::string>{});
  EXPECT_EQ(first.counts.rows, kRows);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), std::to_string(kRows));
  EXPECT_EQ(scalar("SELECT CAST(SUM(VALOR) * 4 AS BIGINT) FROM PAGOS"),
            std::to_string(int64_t{4} * kRows * (kRows - 1) / 2 + kRows));

  // The rows of lines 3 and 25,012 again (the first and the last of the
  // file above), between new ones.
  auto lineOf = [&](int row) {
    std::size_t at = 0;
    for (int l = 0; l < row + 2; ++l) at = csv.find('\n', at) + 1;
    return csv.substr(at, csv.find('\n', at) + 1 - at);
  };
  std::string again = "EMPLEADO,CONCEPTO,FECHA,VALOR\n" + lineOf(0);
  for (int i = 0; i < kRows; ++i) again += "F" + std::to_string(i % 89) + ",SAL,2026-02-01,1\n";
  again += lineOf(kRows - 1);
  store::CsvImportResult repeated = import("PAGOS", again);
  const std::string same =
      ": la fila es idéntica a una que ya está en PAGOS (¿el archivo ya se importó?); use "
      "--reemplazar para cambiar los meses del archivo, o --permitir-repetidos si el valor se "
      "repite de verdad";
  EXPECT_EQ(texts(repeated),
            (std::vector<std::string>{"CSV línea 2" + same,
                                      "CSV línea " + std::to_string(kRows + 3) + same}));
  EXPECT_EQ(repeated.problemCount, 2);
  EXPECT_FALSE(repeated.stored);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), std::to_string(kRows));
}

// A replace of a file with thousands of employees (taken a slice of
// employees at a time where the engine needs that) removes the stored rows
// of every employee and month of the file, and no others.
TEST_P(CsvImportTest, ReplaceTakesEveryEmployeeAndMonthOfALargeFile) {
  constexpr int kEmployees = 3000;
  std::vector<std::vector<Value>> stored;
  for (int e = 0; e < kEmployees; ++e) {
    char code[16];
    std::snprintf(code, sizeof code, "E%04d", e);
    stored.push_back({S(code), S("SAL"), S("2026-01-15"), 1.0});
    stored.push_back({S(code), S("SAL"), S("2026-02-15"), 1.0});
  }
  insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"}, stored);
  // A file of its header alone adds nothing and replaces nothing.
  for (const ImportOptions& options : {ImportOptions{}, ImportOptions{false, true, false}}) {
    store::CsvImportResult none = import("PAGOS", "EMPLEADO,CONCEPTO,FECHA,VALOR\n", {}, options);
    EXPECT_EQ(texts(none), std::vector<std::string>{});
    EXPECT_TRUE(none.stored);
    EXPECT_EQ(none.counts.rows, 0);
    EXPECT_EQ(none.counts.removed, 0);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS"), std::to_string(2 * kEmployees));
  // January of two employees in three (a code with trailing blanks is the
  // same employee), and one employee with nothing stored.
  std::string csv = "EMPLEADO,CONCEPTO,FECHA,VALOR\n";
  for (int e = kEmployees - 1; e >= 0; --e) {
    if (e % 3 == 0) continue;
    char row[64];
    std::snprintf(row, sizeof row, "E%04d%s,SAL,2026-01-20,2\n", e, e % 7 == 0 ? "  " : "");
    csv += row;
  }
  csv += "A1,SAL,2026-01-20,2\n";
  store::CsvImportResult replaced = import("PAGOS", csv, {}, {false, true, false});
  EXPECT_EQ(texts(replaced), std::vector<std::string>{});
  EXPECT_TRUE(replaced.stored);
  EXPECT_EQ(replaced.counts.removed, 2000);
  EXPECT_EQ(replaced.counts.rows, 2001);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS WHERE FECHA = '2026-01-15'"), "1000");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS WHERE FECHA = '2026-01-15' AND EMPLEADO IN "
                   "(SELECT EMPLEADO FROM PAGOS WHERE FECHA = '2026-01-20')"),
            "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS WHERE FECHA = '2026-02-15'"), "3000");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM PAGOS WHERE FECHA = '2026-01-20'"), "2001");
}

// The options that do not fit the table are refused before anything is
// read.
TEST(CsvImportOptions, OptionsMustFitTheTable) {
  struct Case {
    const char* table;
    ImportOptions options;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"PAGOS", {true, false, false}, "--actualizar es para tablas con clave"},
      {"EMP", {false, true, false}, "--reemplazar es para PAGOS y AUSENCIAS, no para EMP"},
      {"TNM", {false, false, true}, "--permitir-repetidos es para PAGOS y AUSENCIAS, no para TNM"},
  };
  // clang-format on
  for (const Case& c : cases) {
    try {
      store::checkImportOptions(*store::findTable(c.table), c.options);
      ADD_FAILURE() << c.table << " accepted";
    } catch (const store::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Amounts and dates as spreadsheets write them.
TEST(CsvImportValues, AmountsAndDatesInTheirDialect) {
  struct Amount {
    const char* text;
    char decimal;
    std::optional<std::string> plain;
  };
  const Amount amounts[] = {
      {"1.996.000,50", ',', "1996000.50"},
      {"$ 1.996.000", ',', "1996000"},
      {"-$1.000,5", ',', "-1000.5"},
      {"$-1.000", ',', "-1000"},
      {"1996000,5", ',', "1996000.5"},
      {" 12 ", ',', "12"},
      {",5", ',', "0.5"},
      {"1,996,000.50", '.', "1996000.50"},
      {"1.5", ',', std::nullopt},
      {"1.99.000", ',', std::nullopt},
      {"1996.000", ',', std::nullopt},
      {"1,5", '.', std::nullopt},
      {"12,", ',', std::nullopt},
      {"$", ',', std::nullopt},
      {"1e5", '.', std::nullopt},
      {"1.234.5678", ',', std::nullopt},
  };
  for (const Amount& a : amounts)
    EXPECT_EQ(store::plainAmount(a.text, a.decimal), a.plain) << a.text << " with " << a.decimal;
  EXPECT_EQ(store::isoDate("15/01/2026", DateOrder::DayMonth), "2026-01-15");
  EXPECT_EQ(store::isoDate("5/1/2026", DateOrder::DayMonth), std::nullopt);
  EXPECT_EQ(store::isoDate("5/1/2026", DateOrder::ShortDayMonth), "2026-01-05");
  EXPECT_EQ(store::isoDate("15/01/26", DateOrder::ShortDayMonth), std::nullopt);
  EXPECT_EQ(store::isoDate("2026-01-15", DateOrder::Iso), "2026-01-15");
}

// The rules of a column looked up once judge each text as the lookup by
// table and column does: the separator only where the text reaches the
// export, widths in characters without the trailing blanks.
TEST(CsvImportValues, TextRulesOfAColumn) {
  struct Case {
    const char* table;
    const char* column;
    const char* text;
    const char* problem;  // nullptr when the text is good
  };
  // clang-format off
  const Case cases[] = {
      {"EMP",   "APELLIDOS", "ROJAS|PAZ", "\"ROJAS|PAZ\" contiene el separador '|'"},
      {"PAGOS", "CONCEPTO",  "SAL|",      nullptr},
      {"EMP",   "APELLIDOS", "PEÑA",      nullptr},
      {"EMP",   "APELLIDOS", "PE\tA",     "\"PE\\tA\" contiene el carácter de control U+0009"},
      {"EMP",   "APELLIDOS", "PE\xF1" "A",
       "\"PE\\xF1A\" contiene el byte 0xF1, que no es UTF-8 válido"},
      {"EMP",   "TIPO_NOM",  "ABCD   ",   nullptr},
      {"EMP",   "TIPO_NOM",  "ABCDE",     "\"ABCDE\" tiene 5 caracteres y el campo admite 4"},
      {"EMP",   "TIPO_NOM",  "ÑÑÑÑ",      nullptr},
      {"EMP",   "TIPO_NOM",  "ÑÑÑÑÑ",     "\"ÑÑÑÑÑ\" tiene 5 caracteres y el campo admite 4"},
      {"EMP",   "TIPO_NOM",  "",          nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::optional<store::TextProblem> once =
        store::textProblem(store::columnTextRules(c.table, c.column), c.text);
    std::optional<store::TextProblem> looked = store::textProblem(c.table, c.column, c.text);
    ASSERT_EQ(once.has_value(), c.problem != nullptr)
        << c.table << "." << c.column << " " << c.text;
    ASSERT_EQ(looked.has_value(), once.has_value()) << c.text;
    if (!once) continue;
    EXPECT_EQ(once->what, c.problem);
    EXPECT_EQ(looked->what, once->what);
    EXPECT_EQ(looked->consequence, once->consequence);
  }
}

}  // namespace
}  // namespace kvpl3::testing
