/*
 * Checks the payroll look-ups a store offers to a run: settings, payments and absences summed by
 * concept group, worker variables, tax parameters, tax table rows and SQL literals. The fixture
 * fills the tables and starts a run, and the tests then put rows of arguments and expected answers
 * through the interface returned by f(). Some look-ups receive the employee as an argument, while
 * others read it from the shared EMP record, so tests change EMP or let nextEmployee fill it
 * before asking. The tax table look-up answers through the shared TIM record as well as its return
 * value. Tests that need more rows roll the open run back, insert them and begin another.
 */
#include <gtest/gtest.h>

#include "run/core/values.h"
#include "tests/stores/store_fixture.h"

namespace kvpl3::testing {
namespace {

using S = std::string;
using Value = store::Value;

// Gives ranges in the form the look-ups take them. In this count 2012-01-01 is 77070, which puts
// day 0 at 28 December 1800, so a bound of 0 lies before every date used here.
int32_t day(const char* iso) { return dayNumberFromIso(iso); }

// Holds one small data set where rows that must count sit beside near misses: another employee, a
// concept outside the group, a missing or impossible date. The near misses carry amounts of their
// own, so a row wrongly matched shows in the total.
class PayrollFunctionsTest : public StoreTest {
 protected:
  // The expected figures in the tests are worked out from these rows, so a changed or added row
  // can alter several tests at once. The run begins last, after the rows are in and EMP names an
  // employee.
  void SetUp() override {
    StoreTest::SetUp();
    insert("POLITICA", {"CONCEPTO", "CLAVE", "VALOR"},
           {{S("RF01"), S("RetSemBas"), S("INGR")},
            {S("RF01"), S("RetFechaCorte"), S("2012-01-01")},
            {S("RF01"), S("Prf:Fechafin"), S("2026-02-30")},
            {S("RF01"), S("RetVlrUVT"), S(" 52374 ")},
            {S("RF01"), S("Vacio"), Value{}},
            {S("RF02"), S("RetSemBas"), S("OTRA")}});
    // CM01 and VA01 are left out of both groups on purpose; the payment and the absence that use
    // them must stay out of the sums.
    insert("AGRUPACION", {"GRUPO", "CONCEPTO"},
           {{S("INGR"), S("SB01")},
            {S("INGR"), S("HE01")},
            {S("AUSE"), S("LN01")},
            {S("AUSE"), S("IN01")}});
    // For E001 and INGR the year adds up to 1000000 + 1000000 + 250000.5 = 2250000.5. The undated
    // rows would add 9 each and the one dated 30 February 40, so a total off by one of these tells
    // which row slipped in.
    insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"},
           {{S("E001"), S("SB01"), S("2026-01-15"), 1000000.0},
            {S("E001"), S("SB01"), S("2026-01-31"), 1000000.0},
            {S("E001"), S("HE01"), S("2026-02-28"), 250000.5},
            {S("E001"), S("CM01"), S("2026-02-28"), 777.0},  // not in the group
            {S("E002"), S("SB01"), S("2026-01-31"), 5.0},    // another employee
            {S("E001"), S("SB01"), S(""), 9.0},              // no date
            {S("E001"), S("SB01"), Value{}, 9.0},
            {S("E001"), S("SB01"), S("2026-03-01"), Value{}},
            {S("E001"), S("SB01"), S("2026-02-30"), 40.0}});  // no such day
    // For E001, AUSE and LNR the year gives 3 + 0.5 = 3.5. The row of 12 January has no days and a
    // kind with trailing blanks; it falls within several of the tested ranges and must add
    // nothing.
    insert("AUSENCIAS", {"EMPLEADO", "CONCEPTO", "TIPO", "FECHA", "DIAS"},
           {{S("E001"), S("LN01"), S("LNR"), S("2026-01-10"), 3.0},
            {S("E001"), S("LN01"), S("LNR"), S("2026-03-10"), 0.5},
            {S("E001"), S("IN01"), S("INC"), S("2026-02-10"), 5.0},
            {S("E001"), S("VA01"), S("LNR"), S("2026-02-10"), 15.0},  // not in the group
            {S("E002"), S("LN01"), S("LNR"), S("2026-01-10"), 2.0},
            {S("E001"), S("LN01"), S("LNR"), S("2026-02-30"), 7.0},  // no such day
            {S("E001"), S("LN01"), Value{}, S("2026-01-10"), 4.0},   // no kind
            {S("E001"), S("LN01"), S("LNR"), Value{}, 4.0},          // no date
            {S("E001"), S("LN01"), S("LNR"), S(""), 4.0},
            {S("E001"), S("LN01"), S("LNR  "), S("2026-01-12"), Value{}}});  // no days
    // Variable 2 exists only for E002, so a look-up that ignored the employee would find 900000
    // for E001 instead of 0.
    insert("VARTRAB", {"EMPLEADO", "NUMERO", "VALOR"},
           {{S("E001"), int64_t{1}, 350000.0},
            {S("E001"), int64_t{3}, 1.0},
            {S("E002"), int64_t{2}, 900000.0}});
    insert("PARAM_TRIB", {"NOMBRE", "ANO", "VALOR"},
           {{S("UVT"), int64_t{2025}, 49799.0},
            {S("UVT"), int64_t{2026}, 52374.0},
            {S("FRACCION"), int64_t{2026}, 0.1}});
    // In class 01 the end of one row is the start of the next, which makes 95 and 150 test which
    // row owns the bound. An empty HASTA leaves the row open upwards. The codes "04" and "04 "
    // must count as one class.
    insert("TABLA_IMP", {"CLASE", "DESDE", "HASTA", "TASA", "RESTA_UVT", "SUMA_UVT"},
           {{S("01"), 0.0, 95.0, 0.0, 0.0, 0.0},
            {S("01"), 95.0, 150.0, 19.0, 95.0, 0.0},
            {S("01"), 150.0, Value{}, 28.0, 150.0, 10.0},
            {S("02"), 10.0, 20.0, 5.0, 1.0, 2.0},
            // Overlapping rows, the higher start added first; a row
            // without its figures.
            {S("04"), 10.0, 100.0, 1.0, 1.0, 1.0},
            {S("04 "), 5.0, 50.0, 2.0, 2.0, 2.0},
            {S("05"), 1.0, Value{}, Value{}, Value{}, Value{}}});
    // O_REVAPE and LEERVRBTRB take no employee argument and answer for the one held here.
    EMP.EMPLEADO = fitText("E001", 20);
    beginRun();
  }

  // Asks the store again on every call, so no test keeps a reference from one run to the next.
  host::PayrollFunctions& f() { return store->functions(); }
};
KVPL3_STORE_SUITE(PayrollFunctionsTest);

// A value that reads as an ISO date comes back as the text of its day number, or "0" when the day
// does not exist; other text comes back as stored, blanks included. A null value, an unknown key
// and an unknown concept all give an empty string.
TEST_P(PayrollFunctionsTest, SettingForTheConceptAndTheExactKey) {
  struct Case {
    const char* key;
    const char* conceptCode;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"RetSemBas", "RF01", "INGR"},
      {"RetSemBas", "RF01    ", "INGR"},   // concept without trailing blanks
      {"RetSemBas", "RF02", "OTRA"},
      {"retsembas", "RF01", ""},           // key letter case counts
      {"RetSemBas ", "RF01", ""},
      {"RetFechaCorte", "RF01", std::to_string(77070)},  // ISO date: its day number
      {"Prf:Fechafin", "RF01", "0"},                      // not a real date
      {"RetVlrUVT", "RF01", " 52374 "},
      {"Vacio", "RF01", ""},
      {"NoExiste", "RF01", ""},
      {"RetSemBas", "RF03", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(f().VARCPTGEN(c.key, "No", "No", c.conceptCode, std::nullopt), c.expected)
        << c.key << " / " << c.conceptCode;
    EXPECT_EQ(f().VARCPTGEN(c.key, "AG", "AG", c.conceptCode, uint8_t{0}), c.expected)
        << "kinds and flag do not take part: " << c.key;
  }
}

// The range 31 January to 28 February takes both of its end days: 1000000 + 250000.5 = 1250000.5.
// A start of 0 opens the range downwards but still leaves out the undated payments, or the sum up
// to 15 January would exceed 1000000. The comparison is exact, which works because these amounts
// and their sums are representable as doubles.
TEST_P(PayrollFunctionsTest, PaidInGroupBetweenTwoDaysBothIncluded) {
  struct Case {
    const char* employee;
    const char* group;
    int32_t from, to;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {"E001", "INGR", day("2026-01-01"), day("2026-12-31"), 2250000.5},
      {"E001              ", "INGR", day("2026-01-15"), day("2026-01-15"), 1000000},
      {"E001", "INGR", day("2026-01-16"), day("2026-02-27"), 1000000},
      {"E001", "INGR", day("2026-01-31"), day("2026-02-28"), 1250000.5},
      {"E001", "INGR ", day("2026-02-01"), day("2026-01-01"), 0},  // range ends before it starts
      {"E001", "    ", day("2026-01-01"), day("2026-12-31"), 0},  // blank group
      {"E001", "NADA", day("2026-01-01"), day("2026-12-31"), 0},
      {"E002", "INGR", day("2026-01-01"), day("2026-12-31"), 5},
      {"E001", "INGR", 0, day("2026-01-15"), 1000000},             // no start: from the beginning
      {"E001", "INGR", day("2026-01-01"), 0, 0},                   // no end: nothing
      {"E001", "INGR", day("2026-02-01"), day("2026-03-31"), 250000.5},  // not 30 February
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(f().O_SALPRO("NOM1", "Q1", c.employee, c.group, c.from, c.to, 0), c.expected)
        << c.employee << " " << c.group << " " << c.from << ".." << c.to;
}

// Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16; adding in insertion order would
// then end at 0.5. Only a sum rounded once, at the end, gives 1.5.
TEST_P(PayrollFunctionsTest, PaidInGroupIsTheExactlyRoundedSum) {
  // Ends the run begun in SetUp, so that the new rows are in place before the next one starts.
  store->rollbackRun();
  insert("AGRUPACION", {"GRUPO", "CONCEPTO"}, {{S("FINO"), S("X1")}});
  // In insertion order a plain running sum loses the 1 and the 0.5.
  insert("PAGOS", {"EMPLEADO", "CONCEPTO", "FECHA", "VALOR"},
         {{S("E009"), S("X1"), S("2026-01-01"), 1e16},
          {S("E009"), S("X1"), S("2026-01-02"), 1.0},
          {S("E009"), S("X1"), S("2026-01-03"), -1e16},
          {S("E009"), S("X1"), S("2026-01-04"), 0.5}});
  beginRun();
  EXPECT_EQ(f().O_SALPRO("", "", "E009", "FINO", day("2026-01-01"), day("2026-01-31"), 0), 1.5);
}

// The range 11 January to 9 March gives 0 although two LNR rows of the group seem to fall in it:
// one has no days and the other is dated 30 February.
TEST_P(PayrollFunctionsTest, AbsenceDaysOfTheCurrentEmployeeByGroupKindAndRange) {
  struct Case {
    const char* employee;  // the current EMP record
    const char* group;
    const char* kind;
    int32_t from, to;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {"E001", "AUSE", "LNR", day("2026-01-01"), day("2026-12-31"), 3.5},
      {"E001", "AUSE", "LNR ", day("2026-01-10"), day("2026-01-10"), 3},
      {"E001", "AUSE", "INC", day("2026-01-01"), day("2026-12-31"), 5},
      {"E001", "AUSE", "M", day("2026-01-01"), day("2026-12-31"), 0},
      {"E001", "AUSE", "LNR", day("2026-01-11"), day("2026-03-09"), 0},
      {"E001", "    ", "LNR", day("2026-01-01"), day("2026-12-31"), 0},
      {"E002", "AUSE", "LNR", day("2026-01-01"), day("2026-12-31"), 2},
      {"E001", "AUSE", "LNR", day("2026-02-01"), day("2026-03-31"), 0.5},  // not 30 February
  };
  // clang-format on
  for (const Case& c : cases) {
    // Changing EMP within the open run is enough to change whose absences are added; no new run is
    // needed.
    EMP.EMPLEADO = fitText(c.employee, 20);
    EXPECT_EQ(f().O_REVAPE(c.group, c.from, c.to, c.kind, 0), c.expected)
        << c.employee << " " << c.group << " " << c.kind << " " << c.from << ".." << c.to;
  }
}

// While the selection is visited, the employee being calculated gets the
// same answers (the store may read its rows together with the next
// employees'), and another employee's payments are still its own.
TEST_P(PayrollFunctionsTest, AnswersForTheVisitedEmployeesAreTheSame) {
  store->rollbackRun();
  insert("EMP", {"EMPLEADO"}, {{S("E001")}, {S("E002")}, {S("E003")}});
  beginRun();
  ASSERT_TRUE(
      store->files()
          .selectEmployees("SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'")
          .ok());
  // The visits below fill these fields by position, so their order must match.
  struct Expected {
    double absencesLnr, absencesLnrOneDay, absencesInc, absencesNotFebruary30, absencesBlankGroup;
    double paid, paidUpTo15January, paidWithoutEnd;
    double variable1, variable2, variable3;
  };
  // E002 has its only payment on 31 January, hence 5 for the year and 0 up to the 15th. E003 has
  // no rows in any table, so its zeros would expose figures left over from the employee before.
  const std::pair<const char*, Expected> visits[] = {
      {"E001", {3.5, 3, 5, 0.5, 0, 2250000.5, 1000000, 0, 350000, 0, 1}},
      {"E002", {2, 2, 0, 0, 0, 5, 0, 0, 0, 900000, 0}},
      {"E003", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  const int32_t jan1 = day("2026-01-01"), dec31 = day("2026-12-31");
  for (const auto& [code, want] : visits) {
    // Writes the next employee into EMP, from where the absence and variable look-ups below take
    // it. The visits must therefore follow the order of the selection.
    ASSERT_EQ(store->files().nextEmployee(EMP), 0) << code;
    ASSERT_EQ(clip(EMP.EMPLEADO), code);
    EXPECT_EQ(f().O_REVAPE("AUSE", jan1, dec31, "LNR", 0), want.absencesLnr) << code;
    EXPECT_EQ(f().O_REVAPE("AUSE", day("2026-01-10"), day("2026-01-10"), "LNR ", 0),
              want.absencesLnrOneDay)
        << code;
    EXPECT_EQ(f().O_REVAPE("AUSE", jan1, dec31, "INC", 0), want.absencesInc) << code;
    EXPECT_EQ(f().O_REVAPE("AUSE", day("2026-02-01"), day("2026-03-31"), "LNR", 0),
              want.absencesNotFebruary30)
        << code;
    EXPECT_EQ(f().O_REVAPE("    ", jan1, dec31, "LNR", 0), want.absencesBlankGroup) << code;
    EXPECT_EQ(f().O_SALPRO("", "", code, "INGR", jan1, dec31, 0), want.paid) << code;
    EXPECT_EQ(f().O_SALPRO("", "", code, "INGR", 0, day("2026-01-15"), 0), want.paidUpTo15January)
        << code;
    EXPECT_EQ(f().O_SALPRO("", "", code, "INGR", jan1, 0, 0), want.paidWithoutEnd) << code;
    EXPECT_EQ(f().LEERVRBTRB(1), want.variable1) << code;
    EXPECT_EQ(f().LEERVRBTRB(2), want.variable2) << code;
    EXPECT_EQ(f().LEERVRBTRB(3), want.variable3) << code;
    // Another employee than the one being calculated.
    EXPECT_EQ(f().O_SALPRO("", "", "E002", "INGR", jan1, dec31, 0), 5) << code;
  }
  // A fourth read must find the end, which shows that the selection held just the three employees.
  EXPECT_NE(store->files().nextEmployee(EMP), 0);
}

// A number the employee does not have reads as 0, the same as an employee without variables.
TEST_P(PayrollFunctionsTest, WorkerVariableOfTheCurrentEmployee) {
  struct Case {
    const char* employee;
    uint8_t number;
    double expected;
  };
  const Case cases[] = {
      {"E001", 1, 350000}, {"E001", 3, 1}, {"E001", 2, 0}, {"E002", 2, 900000}, {"E003", 1, 0}};
  for (const Case& c : cases) {
    EMP.EMPLEADO = fitText(c.employee, 20);
    EXPECT_EQ(f().LEERVRBTRB(c.number), c.expected) << c.employee << " " << int(c.number);
  }
}

// Whole amounts come out without decimals, and 0.1 with 17 significant digits, enough to identify
// any double. A year without a row and a year that is not a number both give "0" rather than an
// empty text.
TEST_P(PayrollFunctionsTest, TaxParameterAsTextThatReadsBackExactly) {
  struct Case {
    const char* name;
    const char* year;
    std::string expected;
  };
  const Case cases[] = {{"UVT", "2026", "52374"},  {"UVT", "2025", "49799"},
                        {"UVT ", "2026", "52374"}, {"UVT", "2024", "0"},
                        {"UVT", "dos", "0"},       {"FRACCION", "2026", "0.10000000000000001"}};
  for (const Case& c : cases) {
    std::string text = f().LEERESSO_P(c.name, c.year, 1, 0);
    EXPECT_EQ(text, c.expected) << c.name << " " << c.year;
  }
  // Reads the text back and expects the very same double, so shortening the digits could break
  // this even where the amount looks right.
  EXPECT_EQ(amountFromText(f().LEERESSO_P("FRACCION", "2026", 1, 0)), 0.1);
}

// A row matches when its start is below the base and its end is not: 95 falls in the row from 0 to
// 95, and 95.01 in the next. In class 04 a base of 20 fits both rows and the one starting at 5
// wins, although it was inserted second; at 50.5 only the row from 10 to 100 is left.
TEST_P(PayrollFunctionsTest, TaxTableRowAboveItsStartUpToItsEnd) {
  struct Case {
    const char* taxClass;
    double base;
    uint8_t found;
    host::TaxTableRecord expected;  // TIM afterwards
  };
  // These figures appear in no row, so a look-up that finds nothing and still writes to TIM is
  // noticed. They also tell the zeros of class 05, which are written, from a record left alone.
  const host::TaxTableRecord before{99, 98, 97};
  // clang-format off
  const Case cases[] = {
      {"01", 50, 1, {0, 0, 0}},
      {"01", 95, 1, {0, 0, 0}},          // the end belongs to the row
      {"01", 95.01, 1, {19, 95, 0}},
      {"01", 150, 1, {19, 95, 0}},
      {"01", 1e9, 1, {28, 150, 10}},     // no upper end
      {"01 ", 200, 1, {28, 150, 10}},
      {"01", 0, 0, before},              // not above the first start
      {"01", -5, 0, before},
      {"02", 25, 0, before},             // a gap above the class's last row
      {"03", 50, 0, before},
      {"04", 20, 1, {2, 2, 2}},          // overlapping: the lowest start
      {"04", 50, 1, {2, 2, 2}},
      {"04", 50.5, 1, {1, 1, 1}},
      {"04", 5, 0, before},
      {"05", 2, 1, {0, 0, 0}},           // no figures: zeros
      {"01", 95.01, 1, {19, 95, 0}},     // the same look-ups again
      {"04 ", 20, 1, {2, 2, 2}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Put back before each look-up, or the figures of the previous case could pass for an
    // untouched record.
    TIM = before;
    EXPECT_EQ(f().O_TABIMP(c.taxClass, c.base), c.found) << c.taxClass << " " << c.base;
    EXPECT_EQ(TIM.TASA, c.expected.TASA) << c.taxClass << " " << c.base;
    EXPECT_EQ(TIM.RESTA_UVT, c.expected.RESTA_UVT) << c.taxClass << " " << c.base;
    EXPECT_EQ(TIM.SUMA_UVT, c.expected.SUMA_UVT) << c.taxClass << " " << c.base;
  }
}

// The result includes the enclosing quotes: two quotes become four inside and six in all, and an
// empty value becomes an empty literal. The first two cases are the literals used in the employee
// selection above.
TEST_P(PayrollFunctionsTest, SqlLiteralDoublesQuotes) {
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {" ", "' '"}, {"0", "'0'"}, {"", "''"}, {"O'Neil", "'O''Neil'"}, {"''", "''''''"}};
  for (const Case& c : cases) EXPECT_EQ(f().FNSQLFMT(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace kvpl3::testing
