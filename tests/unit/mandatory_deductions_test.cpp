// The mandatory deductions: their accumulation over the period and the
// sub-periods, the percentage caps and the legal cap in tax units.
#include "calc/mandatory_deductions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;

// Day numbers count single days, and 2012 is a leap year, so 31 March lies 31 + 29 + 30 = 90 days
// after 1 January: 77070 + 90 = 77160.
constexpr int32_t kJan1 = 77070;  // 01.01.2012
constexpr int32_t kFeb15 = 77115;
constexpr int32_t kMar31 = 77160;  // the cut date of the tests
// The day after the cut date, where the second sub-period starts.
constexpr int32_t kApr1 = 77161;
constexpr int32_t kApr15 = 77175;
constexpr int32_t kJun30 = 77251;  // 30.06.2012

// The brackets make leading and trailing blanks visible in a failure message; these lines differ
// in such blanks.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "[" + line + "]\n";
  return out;
}

// One employee over the first half of 2012, with its deduction group.
struct Employee {
  // host must stay declared before p, because members are initialised in declaration order and p
  // is made from host. Values put on host later, such as PRF.Prc_Obl, still reach the calculation
  // through p.
  MemoryHost host;
  Procedure p = host.makeProcedure();

  // The sub-period divisors 3 and 2 add up to the period's 5. Tests overwrite these defaults
  // before the first calculation call.
  Employee() {
    p.S.traceSwitch = 1;
    p.W.F_I = kJan1;
    p.S.LOC.F_FIN = kJun30;
    p.W.Denom_2 = 5;
    p.W.Denom21 = 3;
    p.W.Denom22 = 2;
    // The group is padded to four characters while the payments carry plain "PEN"; the two still
    // match, so trailing blanks do not count.
    p.S.set.RetSemPen = "PEN ";
    p.S.set.RteBaseMes = "M";
    // With the default of 3800 units this gives a legal cap of 3800 × 26049 = 98986200.
    p.S.RetVlrUVT = 26049;
  }

  // Payments have to be added before calculaDeducObl, which sums them.
  void pay(int32_t day, double amount) {
    host.payments.push_back({host.EMP.EMPLEADO, "PEN", day, amount});
  }

  // The order matters: the accumulation fills wDedObl, the percentage cap cuts that amount, and
  // the legal cap cuts what is left.
  void runAll() {
    calculaDeducObl(p);
    calculaTopDeducObl(p);
    TopeLegDeducciones(p);
  }
};

// Traces one amount through all three steps. 260 million paid exceeds 25 % of 1000 million, so it
// is cut to 250 million. The sub-periods have caps of 100 and 150 million, which leaves 100 + 150
// = 250 million, and the legal cap then lowers the total to 98986200.
TEST(MandatoryDeductions, WholePathWritesEveryTraceLine) {
  Employee e;
  e.p.W.F_I = kJan1 + 0.9;  // a REAL day: passed and shown cut
  e.p.S.set.RetFechaCorte = kMar31;
  // The income routine does not run here, so its results are set by hand. The two sub-period
  // incomes add up to the period's income.
  e.p.S.LOC.BASEVLR = 1e9;
  e.p.W.W_VLR11 = 4e8;
  e.p.W.W_VLR12 = 6e8;
  e.host.PRF.Prc_Obl = 25;
  e.pay(kFeb15, 1e8);
  e.pay(kApr15, 1.6e8);

  e.runAll();

  // The whole log is compared, so the order of the lines, the blank separator lines and the double
  // blanks inside the texts all count.
  const std::vector<std::string> expected = {
      std::string(39, ' '),
      " calculaDeducObl Deduciones Obligatorias 260000000 de Agrupacion PEN  entre el "
      "01.01.2012 y el 30.06.2012",
      " Deduciones Obligatorias 260000000",
      " wDedObl11$ 100000000 de Agrupacion PEN  entre el 01.01.2012 y el 31.03.2012 divisor "
      "Denom21$ 3 divisor 5",
      " wDedObl12$ 160000000 de Agrupacion PEN  entre el 01.04.2012 y el 30.06.2012 divisor "
      "Denom22$ 2 divisor 5",
      " wDedObl11$ 100000000 wDedObl12$ 160000000",
      "",
      " calculaTopDeducObl LOC:BASEVLR 1000000000 W_VLRAGDEV$ 0",
      " W_VLRAGDEV$ 0 PRF:Prc_Obl 25 RetTopeDedObl S LOC:BASEVLR 1000000000",
      " Inicia calculaTopDeducObl Tope Maximo DeducObl 250000000 Base 1000000000 Base BASEVLR$ "
      "1000000000 Porcentaje Maximo DeducObl  0.25 Deducciones Obligatoria 260000000",
      " Tope Maximo DeducObl 250000000 Deducciones Obligatoria 250000000",
      " Calcula Tope MxmObl11$ 100000000 W_VLR11$ 400000000 wDedObl11$ 100000000 Calcula Tope "
      "MxmObl12$ 150000000 W_VLR12$ 600000000 wDedObl12$ 160000000 Porc Maximo DeducObl  0.25",
      " Tope Maximo MxmObl11$ 100000000 wDedObl11$ 100000000 Tope Maximo MxmObl12$ 150000000 "
      "wDedObl12$ 150000000",
      "",
      " Inicia TopeLegDeducciones 0 TopDed 0 valor uvt 26049",
      " TopDed 3800 RteBaseMes M",
      " Deduciones 250000000 TopDed 98986200",
      " Deducciones con tope Comparado Con Maximo Legal Obligatorio wDedTop$ 98986200 Tope "
      "Maximo Legaol 98986200",
      " Deducciones final 98986200",
  };
  EXPECT_EQ(e.host.rawLog, expected) << "got:\n"
                                     << joined(e.host.rawLog) << "expected:\n"
                                     << joined(expected);
  // The ranges leave no gap and no overlap: the first sub-period ends on day 77160 and the second
  // starts on 77161.
  const std::vector<std::string> calls = {"PEN 77070 77251", "PEN 77070 77160", "PEN 77161 77251"};
  EXPECT_EQ(e.host.salproCalls, calls);
  EXPECT_EQ(e.p.W.BASEVLR, 1e9);
  EXPECT_EQ(e.p.W.MxmObl, 2.5e8);
  EXPECT_EQ(e.p.W.MxmObl11, 1e8);
  EXPECT_EQ(e.p.W.MxmObl12, 1.5e8);
  EXPECT_EQ(e.p.W.wDedObl11, 1e8);
  // The legal cap lowers only the total. The sub-period amounts keep their percentage-capped
  // values and together still make 250 million.
  EXPECT_EQ(e.p.W.wDedObl12, 1.5e8);
  EXPECT_EQ(e.p.W.wDedObl, 98986200);
  // TopDed changes its unit in place: tax units before the legal cap, money after it. It must hold
  // units again before another run.
  EXPECT_EQ(e.p.S.set.TopDed, 98986200);
  // The test never gives this setting, so "S" is the default that was filled in.
  EXPECT_EQ(e.p.S.set.RetTopeDedObl, "S");
}

TEST(MandatoryDeductions, NoTraceLinesWhenTheSwitchIsOff) {
  Employee e;
  e.p.S.traceSwitch = 0;
  e.p.S.set.RetFechaCorte = kMar31;
  e.p.S.LOC.BASEVLR = 1000;
  e.host.PRF.Prc_Obl = 10;
  e.pay(kFeb15, 40);
  e.runAll();
  EXPECT_TRUE(e.host.rawLog.empty()) << joined(e.host.rawLog);
}

// A blank group stops before the host is asked, and a total of zero or less stops after one call.
// Without a cut date the period total is the only accumulation; with one, two more calls follow
// for the sub-periods.
TEST(MandatoryDeductions, AccumulationResetsAndStops) {
  struct Case {
    const char* what;
    std::string group;
    int32_t cutDate;
    std::vector<std::pair<int32_t, double>> payments;
    double total;
    double first;
    double second;
    std::size_t calls;
    // The full path writes six lines: a blank one, the accumulation, the total, one for each
    // sub-period and their summary. The early stops leave out the later ones.
    std::size_t lines;
  };
  // clang-format off
  const Case cases[] = {
      {"blank group", "    ", kMar31, {{kFeb15, 40}}, 0, 0, 0, 0, 0},
      {"nothing paid", "PEN ", kMar31, {}, 0, 0, 0, 1, 2},
      {"negative total", "PEN ", kMar31, {{kFeb15, -40}}, 0, 0, 0, 1, 2},
      {"no cut date", "PEN ", 0, {{kFeb15, 40}}, 40, 0, 0, 1, 3},
      // The sub-period amounts are used as paid, a negative one too.
      {"negative sub-period", "PEN ", kMar31, {{kFeb15, -10}, {kApr1, 50}}, 40, -10, 50, 3, 6},
  };
  // clang-format on
  for (const Case& c : cases) {
    Employee e;
    e.p.S.set.RetSemPen = c.group;
    e.p.S.set.RetFechaCorte = c.cutDate;
    // Leftovers from an earlier employee: an expected 0 below proves that the routine cleared the
    // field.
    e.p.W.wDedObl = 99;
    e.p.W.wDedObl11 = 98;
    e.p.W.wDedObl12 = 97;
    for (const auto& [day, amount] : c.payments) e.pay(day, amount);

    calculaDeducObl(e.p);

    EXPECT_EQ(e.p.W.wDedObl, c.total) << c.what;
    EXPECT_EQ(e.p.W.wDedObl11, c.first) << c.what;
    EXPECT_EQ(e.p.W.wDedObl12, c.second) << c.what;
    EXPECT_EQ(e.host.salproCalls.size(), c.calls) << c.what;
    EXPECT_EQ(e.host.rawLog.size(), c.lines) << c.what << "\n" << joined(e.host.rawLog);
  }
}

// The income is 100, so the percentage is also the cap in money: 30 % allows 30. A percentage of
// zero or less means no cap, not a cap of 0.
TEST(MandatoryDeductions, PercentageCapWithoutCutDate) {
  struct Case {
    std::string setting;  // RetTopeDedObl; "<absent>" leaves it out
    double percent;       // PRF:Prc_Obl
    double paid;
    double expected;
    std::string stored;
  };
  // clang-format off
  const Case cases[] = {
      {"<absent>", 30, 40, 30, "S"},
      {"", 30, 40, 30, "S"},
      {"S", 30, 30, 30, "S"},        // equal to the cap: unchanged
      {"S", 30, 29.99, 29.99, "S"},  // just below
      {"S", 30, 30.01, 30, "S"},     // just above: cut to the cap
      {"s", 30, 40, 40, "s"},        // only an upper-case S applies the cap
      {"N", 30, 40, 40, "N"},
      {"S", 0, 40, 40, "S"},
      {"S", -5, 40, 40, "S"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Employee e;
    // The setting goes to the host because the routine reads it from there. A missing key and an
    // empty value both end up as "S".
    if (c.setting != "<absent>") e.host.settings["RetTopeDedObl"] = c.setting;
    e.host.PRF.Prc_Obl = c.percent;
    e.p.S.LOC.BASEVLR = 100;
    e.pay(kFeb15, c.paid);

    calculaDeducObl(e.p);
    calculaTopDeducObl(e.p);

    std::string inputs = "RetTopeDedObl '" + c.setting + "' Prc_Obl " + std::to_string(c.percent) +
                         " paid " + std::to_string(c.paid);
    EXPECT_EQ(e.p.W.wDedObl, c.expected) << inputs;
    // The income is copied to W.BASEVLR even in the cases where no cap applies.
    EXPECT_EQ(e.p.W.BASEVLR, 100) << inputs;
    EXPECT_EQ(e.p.S.set.RetTopeDedObl, c.stored) << inputs;
  }
}

// With a cut date the capped sub-period amounts together replace the
// period's deductions.
TEST(MandatoryDeductions, PercentageCapsWithCutDate) {
  // In the first case 45 is cut to 40 and 50 stays below 60, so the total becomes 90 although the
  // 95 paid is under the period's cap of 100. A sub-period with divisor 0 counts as 0, which in
  // the fifth case leaves 40 + 0.
  struct Case {
    std::string setting;
    double percent;
    double denom21;
    double denom22;
    int32_t cutDate;
    double first;
    double second;
    double total;
  };
  // Paid: 45 before the cut, 50 after (95 in all). Income 1000, 400 before
  // and 600 after the cut: 10 % caps of 100, 40 and 60.
  // clang-format off
  const Case cases[] = {
      {"S", 10, 3, 2, kMar31, 40, 50, 90},
      {"S", 10, 0, 0, kMar31, 0, 0, 0},   // zero sub-period divisors: nothing left
      {"s", 10, 0, 0, kMar31, 0, 0, 95},  // no percentage cap: the period total stays
      {"S", 0, 0, 0, kMar31, 0, 0, 95},
      {"S", 10, 3, 0, kMar31, 40, 0, 40},
      {"S", 10, 0, 2, kMar31, 0, 50, 50},
      {"S", 10, 3, 2, 0, 0, 0, 95},       // no cut date: the period's cap only
  };
  // clang-format on
  for (const Case& c : cases) {
    Employee e;
    e.host.settings["RetTopeDedObl"] = c.setting;
    e.host.PRF.Prc_Obl = c.percent;
    e.p.S.set.RetFechaCorte = c.cutDate;
    e.p.W.Denom21 = c.denom21;
    e.p.W.Denom22 = c.denom22;
    e.p.S.LOC.BASEVLR = 1000;
    e.p.W.W_VLR11 = 400;
    e.p.W.W_VLR12 = 600;
    e.pay(kFeb15, 45);
    e.pay(kApr15, 50);

    calculaDeducObl(e.p);
    calculaTopDeducObl(e.p);

    std::string inputs = "RetTopeDedObl '" + c.setting + "' Prc_Obl " + std::to_string(c.percent) +
                         " Denom21 " + std::to_string(c.denom21) + " Denom22 " +
                         std::to_string(c.denom22) + " cut " + std::to_string(c.cutDate);
    EXPECT_EQ(e.p.W.wDedObl11, c.first) << inputs;
    EXPECT_EQ(e.p.W.wDedObl12, c.second) << inputs;
    EXPECT_EQ(e.p.W.wDedObl, c.total) << inputs;
  }
}

// 100 units at 2 each allow 200, so 201 is cut and 200 is not. A limit of zero or less is replaced
// by 3800 units, here 3800 × 2 = 7600.
TEST(MandatoryDeductions, LegalCapInTaxUnits) {
  struct Case {
    double topDed;  // as read for the employee
    double uvt;
    double paid;
    double capMoney;
    double expected;
    bool defaultLine;
  };
  // clang-format off
  const Case cases[] = {
      {0, 2, 10000, 7600, 7600, true},  // absent: 3800 units
      {-1, 2, 10000, 7600, 7600, true},
      {100, 2, 200, 200, 200, false},   // equal to the cap: unchanged
      {100, 2, 199, 200, 199, false},
      {100, 2, 201, 200, 200, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    Employee e;
    e.p.S.set.TopDed = c.topDed;
    e.p.S.RetVlrUVT = c.uvt;
    // The legal cap applies whatever the percentage-cap setting says.
    e.host.settings["RetTopeDedObl"] = "N";
    e.pay(kFeb15, c.paid);

    e.runAll();

    std::string inputs = "TopDed " + std::to_string(c.topDed) + " UVT " + std::to_string(c.uvt) +
                         " paid " + std::to_string(c.paid);
    EXPECT_EQ(e.p.S.set.TopDed, c.capMoney) << inputs;
    EXPECT_EQ(e.p.W.wDedObl, c.expected) << inputs;
    bool hasDefaultLine = false;
    bool hasCapLine = false;
    for (const std::string& line : e.host.rawLog) {
      if (line == " TopDed 3800 RteBaseMes M") hasDefaultLine = true;
      // rfind with start position 0 can match only at the beginning, so this is a prefix test.
      if (line.rfind(" Deducciones con tope ", 0) == 0) hasCapLine = true;
    }
    EXPECT_EQ(hasDefaultLine, c.defaultLine) << inputs;
    // An amount equal to the cap writes no cap line, because nothing was cut.
    EXPECT_EQ(hasCapLine, c.paid > c.capMoney) << inputs;
  }
}

}  // namespace
}  // namespace kvpl3
