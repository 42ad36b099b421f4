/*
 * Fills a small database row by row, asks the store to check it, and compares the answer with
 * complete Spanish messages, so wording, order and number of lines all count. Problems and
 * warnings travel apart: check() gives the problem lines, checkWarnings() the lines that begin
 * with "aviso: ", and review() both, together with structured findings that carry a code, a table
 * and a key. The tests are parameterised by engine, and a few rows go in under SQLite alone. Rows
 * must be inserted before the call that checks them, and a test that runs several databases in
 * turn empties the tables between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

using S = std::string;
using Value = store::Value;

// Adds nothing to StoreTest, which supplies the store, insert() and scalar(); the separate type
// gives these tests a suite name of their own.
class CheckTest : public StoreTest {};
KVPL3_STORE_SUITE(CheckTest);

// With nothing stored, the missing UVT of the year itself stops the run, while that of the year
// before is reported without that consequence. The empty EMP, POLITICA and TABLA_IMP bring no line
// of their own.
TEST_P(CheckTest, EmptyDatabaseLacksUvtAndPolicy) {
  EXPECT_EQ(store->check("2026"),
            (std::vector<std::string>{
                "PARAM_TRIB: falta el valor de UVT para el año 2026; la corrida se detiene antes "
                "de calcular",
                "PARAM_TRIB: falta el valor de UVT para el año 2025 (año anterior)",
                "PRF: no hay registro de parámetros (clase de tabla, variables del trabajador)"}));
}

// One database holds many faults at once, mixed with good rows that must stay silent. The
// comparison is of the whole list, so a line too many for a good row fails the test just as a
// missing line does.
TEST_P(CheckTest, ReportsEveryKindOfProblemOfABrokenDatabase) {
  // RF01 is inserted out of key order on purpose of the comparison below, where its lines come
  // sorted by key. "3.800,5" fails as a number because of its grouping dot and decimal comma, and
  // the text under RetDebugEmp is not judged at all. RF02 has no RetVlrUVT, which is a problem of
  // the concept and not of a stored value.
  insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"},
         {{S("RF01"), S("RetSemDenB"), S("doce")},
          {S("RF01"), S("RetSemDenP"), S(" 12 ")},  // a number with blanks is fine
          {S("RF01"), S("TopDed"), S("3.800,5")},
          {S("RF01"), S("RetFechaCorte"), S("2026-02-30")},
          {S("RF01"), S("Prf:Fechaini"), S("ayer")},
          {S("RF01"), S("Prf:Fechafin"), S("2026-06-30")},  // a real date is fine
          {S("RF01"), S("RetSemBas"), S("INGX")},
          {S("RF01"), S("RetSemPen"), S("PENS")},
          {S("RF01"), S("RetAgTik"), S("")},  // blank: no group asked for
          {S("RF01"), S("RetVlrUVT"), S("52374")},
          {S("RF01"), S("RetDebugEmp"), S("no es número y no importa")},
          {S("RF02"), S("RetSemBas"), S("PENS")}});
  // PENS has a member, so RF01's RetSemPen and RF02's RetSemBas pass; INGX has none and is
  // reported.
  insert("AGRUPACION", {"GRUPO", "CONCEPTO"}, {{S("PENS"), S("AP01")}});
  // The 2026 value equals RF01's RetVlrUVT, so no mismatch is reported. Leaving 2025 out keeps the
  // line about the year before.
  insert("PARAM_TRIB", {"NOMBRE", "ANO", "VALOR"}, {{S("UVT"), int64_t{2026}, 52374.0}});
  insert("TNM", {"TNMLLAVE", "NOMBRE"}, {{S("Q1"), S("Quincenal")}});
  // 2019 is no leap year, so E1's February 29 is not a real date while E2's February 28 is. E2 and
  // E3 share the unknown type Z9, but E3, with ESTADO "R", gets no line. E4's null type is
  // reported as an empty text, and neither its null date nor E3's empty one is a finding.
  insert("EMP", {"EMPLEADO", "TIPO_NOM", "ESTADO", "F_ANTIGUEDAD"},
         {{S("E1"), S("Q1"), S(" "), S("2019-02-29")},
          {S("E2"), S("Z9"), S(" "), S("2019-02-28")},
          {S("E3"), S("Z9"), S("R"), S("")},
          {S("E4"), Value{}, S(" "), Value{}}});
  // The bad date stands in a row of E1 and in one of E2 and still gives a single line, since dates
  // are reported once per table and distinct text. The empty date adds nothing.
  insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"},
         {{S("E1"), S("AP01"), S("2026-02-30"), 1.0},
          {S("E1"), S("AP01"), S("2026-02-28"), 1.0},
          {S("E2"), S("AP01"), S("2026-02-30"), 1.0},
          {S("E2"), S("AP01"), S(""), 1.0}});
  insert("AUSENCIAS", {"EMPLEADO", "CONCEPTO", "TIPO", "FECHA", "DIAS"},
         {{S("E1"), S("LN01"), S("LNR"), S("2026-13-01"), 1.0}});
  // Class 05 has no rows in the tax table below, which holds 01 and 02.
  insert("PRF", {"CLASE_TIMP"}, {{S("05")}});
  // Class 01 starts at 10, so 0 to 10 is uncovered; it jumps from 95 to 100, its rows overlap
  // between 140 and 150, and it ends at 360 with nothing above. In class 02 the null HASTA means
  // no upper limit, so the row from 0 runs into the row from 50, and that one ends at 40, below
  // its own start.
  insert("TABLA_IMP", {"CLASE", "DESDE", "HASTA", "TASA", "RESTA_UVT", "SUMA_UVT"},
         {{S("01"), 10.0, 95.0, 0.0, 0.0, 0.0},
          {S("01"), 100.0, 150.0, 19.0, 95.0, 0.0},
          {S("01"), 140.0, 360.0, 28.0, 150.0, 10.0},
          {S("02"), 0.0, Value{}, 5.0, 0.0, 0.0},
          {S("02"), 50.0, 40.0, 5.0, 0.0, 0.0}});
  // The order is part of the expectation: settings by concept and key, then the UVT, payroll
  // types, tax table and PRF, and last the unreal dates, with their tables in alphabetical order.
  EXPECT_EQ(
      store->check("2026"),
      (std::vector<std::string>{
          "POLITICA RF01 Prf:Fechaini: \"ayer\" no es una fecha (AAAA-MM-DD) ni un número de día; "
          "se lee como 0",
          "POLITICA RF01 RetFechaCorte: \"2026-02-30\" no es una fecha real; se lee como 0",
          "POLITICA RF01 RetSemBas: la agrupación \"INGX\" no tiene conceptos en AGRUPACION; su "
          "acumulado será 0",
          "POLITICA RF01 RetSemDenB: \"doce\" no es un número; se lee como 0",
          "POLITICA RF01 TopDed: \"3.800,5\" no es un número; se lee como 0",
          "POLITICA RF02 RetVlrUVT: falta el valor de la UVT (o no es mayor que 0) para el "
          "concepto",
          "PARAM_TRIB: falta el valor de UVT para el año 2025 (año anterior)",
          "EMP E2: el tipo de nómina \"Z9\" no existe en TNM",
          "EMP E4: el tipo de nómina \"\" no existe en TNM",
          "TABLA_IMP clase 01: no hay fila para bases de 0 a 10 UVT",
          "TABLA_IMP clase 01: hueco entre 95 y 100 UVT",
          "TABLA_IMP clase 01: las filas desde 100 y desde 140 se cruzan",
          "TABLA_IMP clase 01: no hay fila para bases por encima de 360 UVT",
          "TABLA_IMP clase 02: la fila desde 0 sin límite superior se cruza con la fila desde 50",
          "TABLA_IMP clase 02: la fila desde 50 hasta 40 no cubre ninguna base",
          "TABLA_IMP clase 02: no hay fila para bases por encima de 40 UVT",
          "PRF: la clase de tabla de impuesto \"05\" no tiene filas en TABLA_IMP; el porcentaje "
          "será 0",
          "AUSENCIAS: la fecha \"2026-13-01\" no es una fecha real (AAAA-MM-DD); esas filas "
          "cuentan como sin fecha",
          "EMP: la fecha \"2019-02-29\" no es una fecha real (AAAA-MM-DD); esas filas cuentan como "
          "sin fecha",
          "PAGOS: la fecha \"2026-02-30\" no es una fecha real (AAAA-MM-DD); esas filas cuentan "
          "como sin fecha"}));
}

// The caps of Ley 2277 de 2022 (790 UVT of the 25 % exempt income, 40 % and
// 1,340 UVT of exempt income and deductions together) rule from 2023 on: a
// concept without them there, or with them for an earlier year, gets a
// warning. A warning is no problem: check() stays empty.
TEST_P(CheckTest, WarnsAboutTheCurrentLawCapsForTheYear) {
  // RF01 has the three caps, RF02 has one that counts, and RF03 has none. RF02's zero is treated
  // as absent on both sides of 2023: for 2026 RetTopGlbPor is listed among the missing caps, and
  // for 2022 RF02 is warned about RetTopGlbUVT alone.
  insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"},
         {{S("RF01"), S("RetVlrUVT"), S("52374")},
          {S("RF01"), S("RetTopExnUVT"), S("790")},
          {S("RF01"), S("RetTopGlbPor"), S("40")},
          {S("RF01"), S("RetTopGlbUVT"), S("1340")},
          {S("RF02"), S("RetVlrUVT"), S("52374")},
          {S("RF02"), S("RetTopGlbPor"), S("0")},  // 0 is off
          {S("RF02"), S("RetTopGlbUVT"), S("1340")},
          {S("RF03"), S("RetVlrUVT"), S("52374")}});
  struct Case {
    // The blank year of the last case lies on neither side of 2023, so no warning is expected for
    // it.
    const char* year;
    std::vector<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"2026",
       {"aviso: POLITICA RF02: el año 2026 se rige por la Ley 2277 de 2022 y faltan "
        "RetTopExnUVT (790), RetTopGlbPor (40); se calcula sin esos topes",
        "aviso: POLITICA RF03: el año 2026 se rige por la Ley 2277 de 2022 y faltan "
        "RetTopExnUVT (790), RetTopGlbPor (40), RetTopGlbUVT (1340); se calcula sin esos topes"}},
      {"2023",
       {"aviso: POLITICA RF02: el año 2023 se rige por la Ley 2277 de 2022 y faltan "
        "RetTopExnUVT (790), RetTopGlbPor (40); se calcula sin esos topes",
        "aviso: POLITICA RF03: el año 2023 se rige por la Ley 2277 de 2022 y faltan "
        "RetTopExnUVT (790), RetTopGlbPor (40), RetTopGlbUVT (1340); se calcula sin esos topes"}},
      {"2022",
       {"aviso: POLITICA RF01 RetTopExnUVT: es un tope de la Ley 2277 de 2022, que rige desde "
        "2023, y el año es 2022; la corrida lo aplica igual",
        "aviso: POLITICA RF01 RetTopGlbPor: es un tope de la Ley 2277 de 2022, que rige desde "
        "2023, y el año es 2022; la corrida lo aplica igual",
        "aviso: POLITICA RF01 RetTopGlbUVT: es un tope de la Ley 2277 de 2022, que rige desde "
        "2023, y el año es 2022; la corrida lo aplica igual",
        "aviso: POLITICA RF02 RetTopGlbUVT: es un tope de la Ley 2277 de 2022, que rige desde "
        "2023, y el año es 2022; la corrida lo aplica igual"}},
      {"", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("year ") + c.year);
    EXPECT_EQ(store->checkWarnings(c.year), c.expected);
  }
  // These rows come after the loop because the warnings do not depend on them, while check() would
  // report their absence. RF02 and RF03 still lack caps for 2026, so the empty result below shows
  // that warnings stay out of check().
  insert("PARAM_TRIB", {"NOMBRE", "ANO", "VALOR"},
         {{S("UVT"), int64_t{2025}, 49799.0}, {S("UVT"), int64_t{2026}, 52374.0}});
  insert("PRF", {"CLASE_TIMP"}, {{S("01")}});
  // One row from 0 with a null upper limit covers every base, so the table has no gap, overlap or
  // missing end.
  insert("TABLA_IMP", {"CLASE", "DESDE", "HASTA", "TASA", "RESTA_UVT", "SUMA_UVT"},
         {{S("01"), 0.0, Value{}, 0.0, 0.0, 0.0}});
  EXPECT_EQ(store->check("2026"), std::vector<std::string>{});
}

// Compares the members of two groups: a concept in the RetSemVol group counts as a deduction only
// if the RetSemPen group holds it too. One line is given per concept left out, but a concept
// without RetSemPen gets one line for the whole group.
TEST_P(CheckTest, VoluntaryContributionsMustBePartOfThePensionGroup) {
  insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"},
         {{S("RF01"), S("RetVlrUVT"), S("52374")},
          {S("RF01"), S("RetSemPen"), S("PENS")},
          {S("RF01"), S("RetSemVol"), S("VOLU")},
          {S("RF02"), S("RetVlrUVT"), S("52374")},
          {S("RF02"), S("RetSemVol"), S("VOLU")}});  // no pension group at all
  // VOL is in both groups and passes. AFC is in VOLU alone, so RF01 gets a line for it.
  insert(
      "AGRUPACION", {"GRUPO", "CONCEPTO"},
      {{S("PENS"), S("PEN")}, {S("PENS"), S("VOL")}, {S("VOLU"), S("VOL")}, {S("VOLU"), S("AFC")}});
  // Everything else is in order, so the two group problems stand alone. The missing caps of both
  // concepts are warnings and do not appear in check().
  insert("PARAM_TRIB", {"NOMBRE", "ANO", "VALOR"},
         {{S("UVT"), int64_t{2025}, 49799.0}, {S("UVT"), int64_t{2026}, 52374.0}});
  insert("PRF", {"CLASE_TIMP"}, {{S("01")}});
  insert("TABLA_IMP", {"CLASE", "DESDE", "HASTA", "TASA", "RESTA_UVT", "SUMA_UVT"},
         {{S("01"), 0.0, Value{}, 0.0, 0.0, 0.0}});
  EXPECT_EQ(store->check("2026"),
            (std::vector<std::string>{
                "POLITICA RF01 RetSemVol: el concepto AFC de la agrupación \"VOLU\" no está en la "
                "agrupación \"PENS\" de RetSemPen; sus aportes no se restan del ingreso",
                "POLITICA RF02 RetSemVol: RetSemPen está en blanco; los aportes de la agrupación "
                "\"VOLU\" no se restan del ingreso"}));
}

// A number followed by its unit is refused as a whole, so "790 UVT" is read as 0 and not as 790.
// The same RetSemVol setting can be wrong twice: its group is empty, and there is no pension group
// to compare it with.
TEST_P(CheckTest, CurrentLawSettingsAreCheckedAsNumbersAndGroup) {
  insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"},
         {{S("RF01"), S("RetVlrUVT"), S("52374")},
          {S("RF01"), S("RetTopExnUVT"), S("790 UVT")},
          {S("RF01"), S("RetSemVol"), S("VOLU")}});
  insert("PARAM_TRIB", {"NOMBRE", "ANO", "VALOR"},
         {{S("UVT"), int64_t{2025}, 49799.0}, {S("UVT"), int64_t{2026}, 52374.0}});
  insert("PRF", {"CLASE_TIMP"}, {{S("01")}});
  insert("TABLA_IMP", {"CLASE", "DESDE", "HASTA", "TASA", "RESTA_UVT", "SUMA_UVT"},
         {{S("01"), 0.0, Value{}, 0.0, 0.0, 0.0}});
  // RetSemVol appears on both sides of RetTopExnUVT because each setting is first judged alone, in
  // key order, and the comparison between settings follows.
  EXPECT_EQ(store->check("2026"),
            (std::vector<std::string>{
                "POLITICA RF01 RetSemVol: la agrupación \"VOLU\" no tiene conceptos en AGRUPACION; "
                "su acumulado será 0",
                "POLITICA RF01 RetTopExnUVT: \"790 UVT\" no es un número; se lee como 0",
                "POLITICA RF01 RetSemVol: RetSemPen está en blanco; los aportes de la agrupación "
                "\"VOLU\" no se restan del ingreso"}));
}

// Codes longer than the field the run keeps them in, and texts with a
// character that would break the export, a log line or the terminal: each
// offending stored text once, shown with its control characters visible.
TEST_P(CheckTest, ReportsCodesThatDoNotFitAndTextsThatBreakTheExport) {
  // The long employee code has 21 characters against 20, and "Q1234" has 5 against 4. The codes
  // padded with blanks must give no line, because widths are measured without trailing blanks.
  insert("EMP", {"EMPLEADO", "APELLIDOS", "NOMBRES", "TIPO_NOM", "COD_NOM"},
         {{S("E1"), S("GÓMEZ"), S("ANA"), S("Q1"), S("N1")},
          {S("GEMELO-0000000000001X"), S("ROJAS|PAZ"), S("ANA\nLUZ"), S("Q1234"), S("N1")},
          {S("E2     "), S("GÓMEZ"), S("ANA"), S("Q1"), S("NOMINA-000000000001   ")}});
  // The overlong code is repeated here because the consequence depends on the table: in EMP the
  // employee is left out, in PAGOS the rows are never found.
  insert("PAGOS", {"EMPLEADO", "CONCEPTO"},
         {{S("E1"), S("SAL")}, {S("GEMELO-0000000000001X"), S("SAL")}});
  // The '|' in Nota is not reported, since this column's text does not reach the export, but its
  // escape character is. RF011 is too long for a concept, and INGRESOS is too long for a setting
  // that names a group.
  insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"},
         {{S("RF01"), S("RetVlrUVT"), S("52374")},
          {S("RF011"), S("RetVlrUVT"), S("52374")},
          {S("RF01"), S("Nota"), S("a|b \x1B[2J")},
          {S("RF01"), S("RetAgTik"), S("INGRESOS")}});
  // Holds the end of the list and not all of it, because the incomplete database also yields other
  // problems first. The doubled backslashes stand for the visible escapes in the message, so a
  // line break is shown as a backslash and an n.
  std::vector<std::string> expected = {
      "EMP EMPLEADO: \"GEMELO-0000000000001X\" tiene 21 caracteres y el campo admite 20; la "
      "corrida "
      "omite ese empleado",
      "EMP APELLIDOS: \"ROJAS|PAZ\" contiene el separador '|'; en el archivo de salida se escribe "
      "como un blanco",
      "EMP NOMBRES: \"ANA\\nLUZ\" contiene un salto de línea; en el archivo de salida se escribe "
      "como un blanco",
      "EMP TIPO_NOM: \"Q1234\" tiene 5 caracteres y el campo admite 4; la corrida lo leería "
      "cortado "
      "a 4 caracteres",
      "POLITICA CONCEPTO: \"RF011\" tiene 5 caracteres y el campo admite 4; la corrida nunca "
      "encuentra esas filas",
      "POLITICA VALOR: \"a|b \\x1B[2J\" contiene el carácter de control U+001B",
      "PAGOS EMPLEADO: \"GEMELO-0000000000001X\" tiene 21 caracteres y el campo admite 20; la "
      "corrida nunca encuentra esas filas"};
  if (GetParam().engine == Engine::kSqlite) {
    // A PostgreSQL text holds neither a NUL nor a byte that is not UTF-8.
    insert("TNM", {"TNMLLAVE", "NOMBRE"}, {{S("Q1"), S("Quinc\xE9nal")}});
    // The length 7 is needed: built from the literal alone, the string would end at the NUL and
    // hold just the 5 characters of SALUD.
    insert("EMV", {"EMPLEADO", "VARIABLE"}, {{S("E1"), S("SALUD\0X", 7)}});
    expected.push_back(
        "TNM NOMBRE: \"Quinc\\xE9nal\" contiene el byte 0xE9, que no es UTF-8 válido");
    expected.push_back("EMV VARIABLE: \"SALUD\\x00X\" contiene el carácter de control U+0000");
  }
  // The same findings in the form programs read, in the same order as the messages above; a change
  // to one list needs the matching change in the other.
  std::vector<std::string> expectedCodes = {
      "CODIGO_MUY_LARGO|EMP|EMPLEADO",      "CARACTER_NO_PERMITIDO|EMP|APELLIDOS",
      "CARACTER_NO_PERMITIDO|EMP|NOMBRES",  "CODIGO_MUY_LARGO|EMP|TIPO_NOM",
      "CODIGO_MUY_LARGO|POLITICA|CONCEPTO", "CARACTER_NO_PERMITIDO|POLITICA|VALOR",
      "CODIGO_MUY_LARGO|PAGOS|EMPLEADO"};
  if (GetParam().engine == Engine::kSqlite) {
    expectedCodes.push_back("TEXTO_NO_UTF8|TNM|NOMBRE");
    expectedCodes.push_back("CARACTER_NO_PERMITIDO|EMV|VARIABLE");
  }
  std::vector<std::string> codes;
  // Warnings are skipped because RF01 has no caps for 2026, and its warning would otherwise mix
  // with the codes compared here.
  for (const store::CheckFinding& finding : store->review({"2026", "", "", ""}).findings)
    if (!finding.warning) codes.push_back(finding.code + "|" + finding.table + "|" + finding.key);
  // Stops the test when there are too few findings; without it the subtraction below would step
  // before the beginning of the vector.
  ASSERT_GE(codes.size(), expectedCodes.size());
  EXPECT_EQ(std::vector<std::string>(
                codes.end() - static_cast<std::ptrdiff_t>(expectedCodes.size()), codes.end()),
            expectedCodes);
  // This finding belongs to the settings, which are checked before the stored texts, so it lies
  // outside the compared end and has to be searched for.
  EXPECT_NE(std::find(codes.begin(), codes.end(), "CODIGO_MUY_LARGO|POLITICA|RF01 RetAgTik"),
            codes.end());
  std::vector<std::string> findings = store->check("2026");
  ASSERT_GE(findings.size(), expected.size());
  // The stored texts are the last thing the check looks at.
  std::vector<std::string> last(findings.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                findings.end());
  EXPECT_EQ(last, expected);
  // The opening quote in the searched text limits the match to a quoted value that begins with E2,
  // the code stored with five trailing blanks.
  for (const std::string& finding : findings)
    EXPECT_EQ(finding.find("\"E2"), std::string::npos) << "trailing blanks count: " << finding;
  // A setting that names a group holds a code of 4 characters.
  EXPECT_NE(
      std::find(findings.begin(), findings.end(),
                "POLITICA RF01 RetAgTik: \"INGRESOS\" tiene 8 caracteres y la política admite "
                "4; la corrida leería solo \"INGR\""),
      findings.end());
}

// Each finding on a database that is otherwise in order: the rows a case
// adds, the check it asks for, and the findings (or warnings) it gets.
TEST_P(CheckTest, EachFindingOnAnOtherwiseSoundDatabase) {
  using Rows = std::vector<std::vector<Value>>;
  // Holds the arguments of one insert() call, so that a case can add rows to several tables.
  struct Insert {
    const char* table;
    std::vector<std::string> columns;
    Rows rows;
  };
  struct Case {
    // Also the key under which the codes map holds this case's codes, so the two texts must match
    // exactly.
    const char* name;
    std::vector<Insert> inserts;
    // Year, concept, and first and last day of the period, in that order.
    store::CheckRequest request;
    std::vector<std::string> findings;
    std::vector<std::string> warnings;
  };
  const store::CheckRequest year2026{"2026", "", "", ""};
  // A case that adds a setting for RF02 creates a second concept without caps, so this warning
  // comes along with the problem under test.
  const std::string rf02WithoutCaps =
      "aviso: POLITICA RF02: el año 2026 se rige por la Ley 2277 de 2022 y faltan RetTopExnUVT "
      "(790), RetTopGlbPor (40), RetTopGlbUVT (1340); se calcula sin esos topes";
  const std::vector<std::string> policy = {"CONCEPTO", "CLAVE", "VALOR"};
  const std::vector<std::string> payment = {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"};
  Rows manyPayments;
  std::vector<std::string> manyFindings;
  // Makes 25 employees, X10 to X34. The first 20, up to X29, are named one by one and the other 5
  // go into a single closing line. Starting at 10 keeps the codes at two digits, so their text
  // order is also their numeric order.
  for (int i = 10; i < 35; ++i) {
    manyPayments.push_back({S("X" + std::to_string(i)), S("SAL"), S("2026-01-15"), 1.0});
    if (i < 30)
      manyFindings.push_back("PAGOS: el empleado X" + std::to_string(i) +
                             " no está en EMP; su fila no se usa");
  }
  manyFindings.push_back("PAGOS: y 5 empleados más que no están en EMP");
  // clang-format off
  const Case cases[] = {
      {"sound", {}, year2026, {}, {}},
      {"the UVT setting differs from the year's",
       {{"POLITICA", policy, {{S("RF02"), S("RetVlrUVT"), S("49799")}}}}, year2026,
       {"POLITICA RF02 RetVlrUVT: 49799 no es la UVT de 2026 en PARAM_TRIB (52374); la corrida "
        "usa el valor de la política"},
       {rf02WithoutCaps}},
      {"a UVT with a thousands dot",
       {{"POLITICA", policy, {{S("RF02"), S("RetVlrUVT"), S("52.374")}}}}, year2026,
       {"POLITICA RF02 RetVlrUVT: 52.374 no parece el valor de una UVT (de 10000 a 1000000 pesos)"},
       {rf02WithoutCaps}},
      {"a tax parameter UVT that is no UVT",
       {{"PARAM_TRIB", {"NOMBRE", "ANO", "VALOR"}, {{S("UVT"), int64_t{2027}, 52.374}}}},
       {"2027", "", "", ""},
       {"POLITICA RF01 RetVlrUVT: 52374 no es la UVT de 2027 en PARAM_TRIB (52.374); la corrida "
        "usa el valor de la política",
        "PARAM_TRIB: la UVT de 2027 es 52.374, que no parece un valor en pesos (de 10000 a 1000000)"},
       {}},
      {"a percentage above 100",
       {{"POLITICA", policy, {{S("RF01"), S("PorcDep"), S("150")}}}}, year2026,
       {"POLITICA RF01 PorcDep: 150 es más de 100 %"}, {}},
      {"percentages above 100 in the tables",
       {{"PRF", {"CLASE_TIMP", "PRC_OBL", "EXN_SEM"}, {{S("01"), 3000.0, 25.0}}},
        {"TABLA_IMP", {"CLASE", "DESDE", "HASTA", "TASA"}, {{S("02"), 0.0, Value{}, 190.0}}}},
       year2026,
       {"PRF PRC_OBL: 3000 es más de 100 %", "TABLA_IMP clase 02: 190 es más de 100 %"}, {}},
      {"a cap in pesos where UVT are read",
       {{"POLITICA", policy, {{S("RF01"), S("TopDed"), S("199021200")}}}}, year2026,
       {"POLITICA RF01 TopDed: 199021200 parece un valor en pesos; la política se lee en UVT"}, {}},
      {"a cap in UVT where pesos are read",
       {{"POLITICA", policy, {{S("RF01"), S("RetTopViv"), S("100")}}}}, year2026,
       {"POLITICA RF01 RetTopViv: 100 parece un valor en UVT; la política se lee en pesos al mes"}, {}},
      {"a misspelt key",
       {{"POLITICA", policy, {{S("RF01"), S("RetSemBass"), S("INGR")}}}}, year2026,
       {"POLITICA RF01 RetSemBass: kvpl3 no lee esa clave; ¿quiso decir RetSemBas?"}, {}},
      {"a key of the office's own",
       {{"POLITICA", policy, {{S("RF01"), S("NotaDeNomina"), S("revisada")}}}}, year2026, {},
       {"aviso: POLITICA RF01 NotaDeNomina: kvpl3 no lee esa clave"}},
      {"payments and absences of employees not in EMP",
       {{"PAGOS", payment,
         {{S("E9"), S("SAL"), S("2026-01-15"), 1.0}, {S("E9"), S("SAL"), S("2026-02-15"), 1.0}}},
        {"AUSENCIAS", {"EMPLEADO", "CONCEPTO"}, {{S("E8"), S("SAL")}}}},
       year2026,
       {"PAGOS: el empleado E9 no está en EMP; sus 2 filas no se usan",
        "AUSENCIAS: el empleado E8 no está en EMP; su fila no se usa"},
       {}},
      {"many employees not in EMP", {{"PAGOS", payment, manyPayments}}, year2026, manyFindings, {}},
      {"a concept in no group",
       {{"PAGOS", payment, {{S("E1"), S("XX01"), S("2026-01-15"), 1.0}}}}, year2026, {},
       {"aviso: PAGOS: el concepto XX01 no está en ninguna agrupación de AGRUPACION; su fila no "
        "cuenta en ningún acumulado"}},
      {"the run's concept has no settings", {}, {"2026", "RF09", "", ""},
       {"POLITICA: el concepto RF09 no tiene políticas; kvpl3 calcular no corre sin ellas"}, {}},
      {"an employee without payments in the period",
       {{"EMP", {"EMPLEADO", "TIPO_NOM"}, {{S("E2"), S("Q1")}, {S("E3"), S("Q1")}}},
        {"PAGOS", payment, {{S("E2"), S("SAL"), S("2025-11-30"), 1.0}}}},
       {"2026", "RF01", "2025-12-01", "2026-11-30"}, {},
       {"aviso: EMP E2: no tiene pagos en PAGOS entre 2025-12-01 y 2026-11-30; su ingreso será 0",
        "aviso: EMP E3: no tiene pagos en PAGOS entre 2025-12-01 y 2026-11-30; su ingreso será 0"}},
  };
  // What each case's findings are for programs, in the same order: code,
  // table and key.
  std::vector<std::string> manyCodes;
  for (int i = 10; i < 30; ++i) manyCodes.push_back("PAGO_SIN_EMPLEADO|PAGOS|X" + std::to_string(i));
  // The closing line speaks for several employees, so its key is empty.
  manyCodes.push_back("PAGO_SIN_EMPLEADO|PAGOS|");
  // Problems come before warnings here too, as in review().findings. The first two UVT cases
  // therefore list the UVT code before that of the missing caps.
  const std::map<std::string, std::vector<std::string>> codes = {
      {"sound", {}},
      {"the UVT setting differs from the year's",
       {"UVT_DISTINTA|POLITICA|RF02 RetVlrUVT", "TOPES_LEY_2277_FALTAN|POLITICA|RF02"}},
      {"a UVT with a thousands dot",
       {"UVT_IMPROBABLE|POLITICA|RF02 RetVlrUVT", "TOPES_LEY_2277_FALTAN|POLITICA|RF02"}},
      {"a tax parameter UVT that is no UVT",
       {"UVT_DISTINTA|POLITICA|RF01 RetVlrUVT", "UVT_IMPROBABLE|PARAM_TRIB|UVT 2027"}},
      {"a percentage above 100", {"PORCENTAJE_MAYOR_100|POLITICA|RF01 PorcDep"}},
      {"percentages above 100 in the tables",
       {"PORCENTAJE_MAYOR_100|PRF|PRC_OBL", "PORCENTAJE_MAYOR_100|TABLA_IMP|02"}},
      {"a cap in pesos where UVT are read", {"VALOR_EN_PESOS|POLITICA|RF01 TopDed"}},
      {"a cap in UVT where pesos are read", {"VALOR_EN_UVT|POLITICA|RF01 RetTopViv"}},
      {"a misspelt key", {"CLAVE_DESCONOCIDA|POLITICA|RF01 RetSemBass"}},
      {"a key of the office's own", {"CLAVE_NO_LEIDA|POLITICA|RF01 NotaDeNomina"}},
      {"payments and absences of employees not in EMP",
       {"PAGO_SIN_EMPLEADO|PAGOS|E9", "AUSENCIA_SIN_EMPLEADO|AUSENCIAS|E8"}},
      {"many employees not in EMP", manyCodes},
      {"a concept in no group", {"CONCEPTO_SIN_AGRUPACION|PAGOS|XX01"}},
      {"the run's concept has no settings", {"CONCEPTO_SIN_POLITICAS|POLITICA|RF09"}},
      {"an employee without payments in the period",
       {"EMPLEADO_SIN_PAGOS|EMP|E2", "EMPLEADO_SIN_PAGOS|EMP|E3"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reopenStore();
    // The cases share one database, so rows of the previous case would otherwise add findings to
    // the next. A new case that fills a table not named here must add it to this list.
    for (const char* table : {"POLITICA", "AGRUPACION", "PARAM_TRIB", "PRF", "TABLA_IMP", "TNM",
                              "EMP", "PAGOS", "AUSENCIAS"})
      scalar(std::string("DELETE FROM ") + table);
    // RF01 is complete: its UVT equals that of 2026, its group has a member, and its three caps
    // prevent the warning about the law. Cases that need another value for a setting already
    // stored here use RF02, as a concept and key identify one row.
    insert("POLITICA", policy,
           {{S("RF01"), S("RetVlrUVT"), S("52374")},
            {S("RF01"), S("RetSemBas"), S("INGR")},
            {S("RF01"), S("RetTopExnUVT"), S("790")},
            {S("RF01"), S("RetTopGlbPor"), S("40")},
            {S("RF01"), S("RetTopGlbUVT"), S("1340")}});
    insert("AGRUPACION", {"GRUPO", "CONCEPTO"}, {{S("INGR"), S("SAL")}});
    // Both years are needed, 2026 as the year checked and 2025 as the one before. The case for
    // 2027 adds its own value and has 2026 as its year before.
    insert("PARAM_TRIB", {"NOMBRE", "ANO", "VALOR"},
           {{S("UVT"), int64_t{2025}, 49799.0}, {S("UVT"), int64_t{2026}, 52374.0}});
    insert("PRF", {"CLASE_TIMP"}, {{S("01")}});
    insert("TABLA_IMP", {"CLASE", "DESDE", "HASTA", "TASA", "RESTA_UVT", "SUMA_UVT"},
           {{S("01"), 0.0, Value{}, 0.0, 0.0, 0.0}});
    insert("TNM", {"TNMLLAVE", "NOMBRE"}, {{S("Q1"), S("Quincenal")}});
    insert("EMP", {"EMPLEADO", "TIPO_NOM"}, {{S("E1"), S("Q1")}});
    // The payment falls between 2025-12-01 and 2026-11-30, the period of the last case, so E1 gets
    // no warning there. E2's payment of 2025-11-30 misses that period by one day, and E3 has none.
    insert("PAGOS", payment, {{S("E1"), S("SAL"), S("2026-01-15"), 1.0}});
    // The case's rows are added to the sound ones and replace none of them, so whatever the review
    // reports comes from these rows or from the request.
    for (const Insert& i : c.inserts) insert(i.table, i.columns, i.rows);
    store::CheckFindings review = store->review(c.request);
    EXPECT_EQ(review.problems, c.findings);
    EXPECT_EQ(review.warnings, c.warnings);
    // The same findings with their codes: the problems' lines, then the
    // warnings' lines.
    std::vector<std::string> lines, found;
    std::size_t warnings = 0;
    for (const store::CheckFinding& finding : review.findings) {
      // The message is stored without a prefix and line() puts "aviso: " before it for a warning,
      // so both forms are checked.
      lines.push_back(finding.line());
      found.push_back(finding.code + "|" + finding.table + "|" + finding.key);
      if (finding.warning) {
        ++warnings;
        EXPECT_EQ("aviso: " + finding.message, finding.line());
      } else {
        EXPECT_EQ(finding.message, finding.line());
      }
    }
    // The structured findings must equal the two text lists joined, problems first, which ties the
    // three results of one review together.
    std::vector<std::string> all = c.findings;
    all.insert(all.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(lines, all);
    EXPECT_EQ(warnings, c.warnings.size());
    // A case missing from the map fails here with its name in the trace, before at() would throw.
    // Being an ASSERT, it also ends the test without running the cases that follow.
    ASSERT_EQ(codes.count(c.name), 1u);
    EXPECT_EQ(found, codes.at(c.name));
  }
}

}  // namespace
}  // namespace kvpl3::testing
