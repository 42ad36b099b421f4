// The bonus deduction: its divisor, the base-cap test with the
// integral-salary reduction of the base, and the bonus cap.
#include "calc/bonus_deduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;

// Runs calculaTIKE for one employee on an in-memory host and checks the deduction, the working
// values and the trace. The payments of the bonus group are summed and divided by a divisor to
// give a monthly bonus. With a base group, its payments are summed too, reduced for an integral
// salary and divided by the same divisor. A monthly base that is zero or above its cap loses the
// whole deduction, while a bonus above its own cap is only cut down to it. Settings are read from
// the host as text, and results stay in the working record, where an early stop leaves older
// values.
constexpr int32_t kJan1 = 77070;  // 01.01.2012
constexpr int32_t kFeb15 = 77115;
constexpr int32_t kJun30 = 77251;  // 30.06.2012

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The brackets make trailing blanks visible in a failure message, which matters because the trace
// pads its fields.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "[" + line + "]\n";
  return out;
}

// Quotes the values for the same reason: "2" and "2" with blanks after it are different cases
// here.
std::string describe(const std::map<std::string, std::string>& settings) {
  std::string out;
  for (const auto& [key, value] : settings) out += key + "='" + value + "' ";
  return out;
}

// One employee's bonus calculation over the first half of 2012: divisors
// 6, 5 and 4, one tax unit of 100, minimum wages 1000, 900 and 1100.
struct Employee {
  MemoryHost host;
  // Has to follow host, since members are initialised in the order of declaration.
  Procedure p = host.makeProcedure();

  Employee() {
    p.S.traceSwitch = 1;
    p.W.F_I = kJan1;
    p.S.LOC.F_FIN = kJun30;
    // Three different divisors, so the size of a deduction tells which one was used: 1200 gives
    // 200, 240 or 300.
    p.W.Denom_1 = 6;
    p.W.Denom_2 = 5;
    p.W.Denom_3 = 4;
    // With a tax unit of 100, the default caps of 310 and 41 units come to 31000 and 4100 a month.
    p.S.RetVlrUVT = 100;
    p.S.set.RetAgTik = "TIK ";
    host.VSY.SAL_MIN_CONV = 1000;
    host.VSY.SAL_MIN_LEGA = 900;
    host.VSY.SAL_MIN_EMPR = 1100;
  }

  // The payment is dated inside the period and booked for the employee in the host's record at
  // that moment.
  void pay(const std::string& group, double amount) {
    host.payments.push_back({host.EMP.EMPLEADO, group, kFeb15, amount});
  }
};

// The bonus is 1200 / 6 = 200 a month. The base of 18000 is halved to 9000 by the integral-salary
// percentage, then divided by 6 to 1500, well under its cap of 31000. The bonus cap is 30 units of
// 5, so the 200 is cut to 150.
TEST(BonusDeduction, WholePathWritesEveryTraceLine) {
  Employee e;
  e.p.W.F_I = kJan1 + 0.5;  // a REAL day: passed and shown cut
  // The reduction applies because this matches the relation code in the system values set on the
  // next line.
  e.host.EMP.Rel_Laboral = "SI";
  e.host.VSY.Rel_SalIn = "SI";
  e.host.VSY.Porc_Sal_Int = 50;
  // RetTopTik is written in hundredths, so "500" stands for a unit of 5.
  e.host.settings = {{"RetAgBaseTik", "BTK"},
                     {"RetTopTik", "500"},
                     {"RetSalTopeTik", "informado"},
                     {"RetNSalTopeTik", "30"}};
  e.pay("TIK", 1200);
  e.pay("BTK", 18000);

  calculaTIKE(e.p);

  // The end shared by the two cap lines. The bonus is still 200 in both, as it is cut only after
  // its cap has been logged.
  const std::string capInputs =
      " Vsy:SAL_MIN_CONV 1000 Vsy:SAL_MIN_LEGA 900 Vsy:SAL_MIN_EMPR 1100 wBaseTIK$ 1500 "
      "TopBase$ 31000 wDedTIK$ 200 RetTopTik 5 RetVlrUVT 100";
  const std::vector<std::string> expected = {
      " calculaTIKE RetAgTik TIK ",
      " Bono wDedTIK$  1200 RetAgTik TIK  F_I$ 01.01.2012 LOC:F_FIN 30.06.2012",
      " Bono wDedTIK$  1200 DivisorTiket$ 6 RetTipDivTik " + blanks(5) +
          " Denom_1$ 6 Denom_2$ 5 Denom_3$ 4",
      " Bonos anual Tiket 1200 de Agrupacion TIK  entre el 01.01.2012 y el 30.06.2012 "
      "RetDivTik 0",
      " wDedTIK$ 200 divisor 6 RetDivTik 0 DivisorTiket$ 6",
      " Agrupacion base bonos RetAgBaseTik BTK ",
      " Tope de los devengos wBaseTIK$ 18000 de Agrupacion BTK  entre el 01.01.2012 y el "
      "30.06.2012",
      " INTEGRAL EMP:Rel_Laboral SI VSY:Rel_SalIn SIRetFactPres S" + blanks(4) +
          " EMP:Fact_Prest 0 VSY:Porc_Sal_Int 50",
      "      Tope de los devengos Integral wBaseTIK$ 9000 Factor Prestacional 0.5",
      " Tope de los devengos Mensual wBaseTIK$ 1500 divisor 6 RetDivTik 0 DivisorTiket$ 6",
      " TopBase$ 31000 RetSalTopeBas UVT" + blanks(17) + " RetNSalTopeBas 310" + capInputs,
      " TopTik$ 150 RetSalTopeTik informado" + blanks(11) + " RetNSalTopeTik 30" + capInputs,
      " wDedTIK$ 150 TopTik$ 150",
  };
  EXPECT_EQ(e.host.rawLog, expected) << "got:\n"
                                     << joined(e.host.rawLog) << "expected:\n"
                                     << joined(expected);
  // The bonus group is summed before the base group, and both calls get the start as a whole day
  // although F_I carries a half.
  const std::vector<std::string> calls = {"TIK 77070 77251", "BTK 77070 77251"};
  EXPECT_EQ(e.host.salproCalls, calls);
  EXPECT_EQ(e.p.W.wDedTIK, 150);
  EXPECT_EQ(e.p.W.DivisorTiket, 6);
  EXPECT_EQ(e.p.W.wBaseTIK, 1500);
  EXPECT_EQ(e.p.W.TopBase, 31000);
  EXPECT_EQ(e.p.W.TopTik, 150);
  EXPECT_EQ(e.p.W.wPrcPrest, 50);
  // The settings as read, defaults included.
  EXPECT_EQ(e.p.S.set.RetFactPres, "S    ");
  // Texts are stored at their full width, so a blank setting comes back as its default padded to
  // 20 characters.
  EXPECT_EQ(e.p.S.set.RetSalTopeBas, "UVT" + blanks(17));
  EXPECT_EQ(e.p.S.set.RetNSalTopeBas, 310);
  EXPECT_EQ(e.p.S.set.RetTopTik, 5);
  EXPECT_EQ(e.p.S.set.RetSalTopeTik, "informado" + blanks(11));
  EXPECT_EQ(e.p.S.set.RetNSalTopeTik, 30);
}

TEST(BonusDeduction, NoTraceLinesWhenTheSwitchIsOff) {
  Employee e;
  e.p.S.traceSwitch = 0;
  e.host.settings = {{"RetAgBaseTik", "BTK"}};
  e.pay("TIK", 1200);
  e.pay("BTK", 6000);
  calculaTIKE(e.p);
  EXPECT_TRUE(e.host.rawLog.empty()) << joined(e.host.rawLog);
  // The deduction is the usual 200, so switching the trace off changes nothing but the log.
  EXPECT_EQ(e.p.W.wDedTIK, 200);
}

// Kind 2 divides by Denom_2 and kind 3 by Denom_3; blank or unknown kinds use Denom_1. A positive
// RetDivTik overrides them all, fractions included, so 0.5 turns 1200 into 2400. A divisor of zero
// gives a deduction of 0 instead of a division.
TEST(BonusDeduction, DivisorKinds) {
  struct Case {
    std::map<std::string, std::string> settings;
    double denom3;
    double divisor;
    double deduction;
  };
  // clang-format off
  const Case cases[] = {
      {{}, 4, 6, 200},
      {{{"RetTipDivTik", "2"}}, 4, 5, 240},
      {{{"RetTipDivTik", "2    "}}, 4, 5, 240},
      {{{"RetTipDivTik", " 2"}}, 4, 6, 200},  // only trailing blanks are removed
      {{{"RetTipDivTik", "3"}}, 4, 4, 300},
      {{{"RetTipDivTik", "x"}}, 4, 6, 200},
      {{{"RetTipDivTik", "2"}, {"RetDivTik", "12"}}, 4, 12, 100},  // a fixed divisor wins
      {{{"RetDivTik", "8"}}, 4, 8, 150},
      {{{"RetDivTik", "-3"}}, 4, 6, 200},  // only a positive fixed divisor counts
      {{{"RetDivTik", "1"}}, 4, 1, 1200},  // a fixed divisor of one month
      {{{"RetTipDivTik", "2"}, {"RetDivTik", "1"}}, 4, 1, 1200},
      {{{"RetDivTik", "2"}}, 4, 2, 600},
      {{{"RetDivTik", "0.5"}}, 4, 0.5, 2400},  // any positive amount, below one too
      {{{"RetDivTik", "0"}}, 4, 6, 200},
      {{{"RetDivTik", "-1"}}, 4, 6, 200},
      // The first employee of a run has no health denominator yet: the bonus
      // averaged over zero months is no deduction.
      {{{"RetTipDivTik", "3"}}, 0, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    Employee e;
    // None of these settings names a base group, so the caps play no part and the averaged bonus
    // comes out whole.
    e.host.settings = c.settings;
    e.p.W.Denom_3 = c.denom3;
    e.pay("TIK", 1200);

    calculaTIKE(e.p);

    EXPECT_EQ(e.p.W.DivisorTiket, c.divisor) << describe(c.settings) << "Denom_3 " << c.denom3;
    EXPECT_EQ(e.p.W.wDedTIK, c.deduction) << describe(c.settings) << "Denom_3 " << c.denom3;
  }
}

// Denom_3 is computed later in the sequence, so each employee divides by
// the value the previous one left.
TEST(BonusDeduction, DivisorKind3UsesThePreviousEmployeesHealthDenominator) {
  // The same employee object is used for both calls, so what the first leaves in the working
  // record is there for the second.
  Employee e;
  e.host.settings = {{"RetTipDivTik", "3"}};
  e.pay("TIK", 1200);
  // With a divisor of zero the deduction is 0; the second call then gives 1200 / 4 = 300 from the
  // same payment.
  e.p.W.Denom_3 = 0;
  calculaTIKE(e.p);
  EXPECT_EQ(e.p.W.wDedTIK, 0);

  e.p.W.Denom_3 = 4;  // as the first employee's health step leaves it
  calculaTIKE(e.p);
  EXPECT_EQ(e.p.W.wDedTIK, 300);
  EXPECT_EQ(e.p.W.DivisorTiket, 4);
}

TEST(BonusDeduction, EarlyStopsKeepThePreviousEmployeesValues) {
  struct Case {
    std::string group;
    double bonus;
  };
  // Three ways to stop early: no bonus group, a bonus that sums to zero, and a negative one.
  const Case cases[] = {{"    ", 1200}, {"TIK ", 0}, {"TIK ", -50}};
  for (const Case& c : cases) {
    Employee e;
    e.p.S.set.RetAgTik = c.group;
    // Each working field gets a different number, so the checks below show which ones the call
    // wrote: the deduction is cleared, while divisor, base and caps keep what was there.
    e.p.W.wDedTIK = 77;
    e.p.W.DivisorTiket = 9;
    e.p.W.wBaseTIK = 8;
    e.p.W.TopBase = 7;
    e.p.W.TopTik = 6;
    e.pay("TIK", c.bonus);

    calculaTIKE(e.p);

    std::string inputs = "group '" + c.group + "' bonus " + std::to_string(c.bonus);
    EXPECT_EQ(e.p.W.wDedTIK, 0) << inputs;
    EXPECT_EQ(e.p.W.DivisorTiket, 9) << inputs;
    EXPECT_EQ(e.p.W.wBaseTIK, 8) << inputs;
    EXPECT_EQ(e.p.W.TopBase, 7) << inputs;
    EXPECT_EQ(e.p.W.TopTik, 6) << inputs;
  }
}

// Without a base group there is no cap test: the whole averaged bonus is
// granted, above the bonus cap too.
TEST(BonusDeduction, BlankBaseGroupGrantsTheWholeAveragedBonus) {
  Employee e;
  // Marks the caps, which must still hold these numbers afterwards because they are not computed
  // on this path.
  e.p.W.TopBase = 7;
  e.p.W.TopTik = 6;
  e.pay("TIK", 60000);  // 10000 a month, above 41 UVT
  calculaTIKE(e.p);
  EXPECT_EQ(e.p.W.wDedTIK, 10000);
  EXPECT_EQ(e.p.W.wBaseTIK, 0);
  EXPECT_EQ(e.p.W.TopBase, 7);
  EXPECT_EQ(e.p.W.TopTik, 6);
  // One call means that only the bonus group was summed.
  EXPECT_EQ(e.host.salproCalls.size(), 1u);
  EXPECT_EQ(e.host.rawLog.back(), " Agrupacion base bonos RetAgBaseTik     ");
}

// Base cap 310 UVT = 31000 a month; bonus cap 41 UVT = 4100.
TEST(BonusDeduction, CapsAtJustBelowAndJustAboveTheirLimits) {
  struct Case {
    const char* what;
    double baseTotal;   // six months
    double bonusTotal;  // six months
    double deduction;
  };
  // clang-format off
  const Case cases[] = {
      {"base equal to its cap passes", 186000, 1200, 200},
      {"base just below its cap", 185994, 1200, 200},
      {"base just above its cap loses all", 186006, 1200, 0},
      {"bonus equal to its cap", 6000, 24600, 4100},
      {"bonus just below its cap", 6000, 24594, 4099},
      {"bonus just above its cap is cut", 6000, 24606, 4100},
  };
  // clang-format on
  for (const Case& c : cases) {
    Employee e;
    e.host.settings = {{"RetAgBaseTik", "BTK"}};
    e.pay("TIK", c.bonusTotal);
    e.pay("BTK", c.baseTotal);

    calculaTIKE(e.p);

    EXPECT_EQ(e.p.W.TopBase, 31000) << c.what;
    EXPECT_EQ(e.p.W.wDedTIK, c.deduction)
        << c.what << ": base " << c.baseTotal << " bonus " << c.bonusTotal;
  }
}

// A cap is the unit's value times the count of 2, so the legal wage of 900 gives 1800. The
// informed unit is RetTopTik divided by 100, and "500" gives 10; when that amount is blank, zero
// or negative, the unit falls back to the conventional wage of 1000. The other units ignore
// RetTopTik. Trailing blanks do not matter, leading ones make the name unknown.
TEST(BonusDeduction, UnitNamesInAnyLetterCase) {
  struct Case {
    std::string unit;
    std::string topTik;  // RetTopTik, in hundredths
    double cap;          // of 2 units
  };
  // clang-format off
  const Case cases[] = {
      {"informado", "500", 10},      {"INFORMADO", "500", 10},     {"Informado ", "500", 10},
      {"informado", "", 2000},       {"INFORMADO", "0", 2000},     {"Informado ", "-5", 2000},
      {"convencional", "500", 2000}, {"CONVENCIONAL", "", 2000},   {"Convencional ", "", 2000},
      {"legal", "", 1800},           {"LEGAL", "", 1800},          {"Legal ", "", 1800},
      {"empresa", "", 2200},         {"EMPRESA", "", 2200},        {"Empresa ", "", 2200},
      {"uvt", "", 200},              {"UVT", "", 200},             {"Uvt ", "", 200},
      {"", "", 200},                 // blank names the tax unit
      {"salario", "", 0},            // an unknown unit gives a cap of 0
      {" UVT", "", 0},               // leading blanks count
      {"informado", "12345", 246.9},  // hundredths taken in decimal arithmetic
  };
  // clang-format on
  for (const char* key : {"RetSalTopeBas", "RetSalTopeTik"}) {
    for (const Case& c : cases) {
      Employee e;
      bool baseCap = std::string(key) == "RetSalTopeBas";
      e.host.settings = {{"RetAgBaseTik", "BTK"},
                         {key, c.unit},
                         {"RetTopTik", c.topTik},
                         {baseCap ? "RetNSalTopeBas" : "RetNSalTopeTik", "2"}};
      // 5000 a month lies above every bonus cap in the table, so the deduction shows the cap
      // itself.
      e.pay("TIK", 30000);  // 5000 a month
      e.pay("BTK", 6);      // 1 a month

      calculaTIKE(e.p);

      double cap = baseCap ? e.p.W.TopBase : e.p.W.TopTik;
      std::string inputs = std::string(key) + " '" + c.unit + "' RetTopTik '" + c.topTik + "'";
      EXPECT_EQ(cap, c.cap) << inputs;
      // When the base cap is under test, the deduction depends on the default bonus cap as well,
      // so only the cap is compared.
      if (!baseCap) {
        EXPECT_EQ(e.p.W.wDedTIK, std::min(5000.0, c.cap)) << inputs;
      }
    }
  }
}

TEST(BonusDeduction, InformedUnitInHundredths) {
  struct Case {
    std::string text;
    double value;
  };
  // Blank and non-numeric texts are read as 0 rather than refused.
  const Case cases[] = {{"500", 5}, {"12345", 123.45}, {"1", 0.01}, {"", 0}, {"abc", 0}};
  for (const Case& c : cases) {
    Employee e;
    // The base group is needed to take the calculation as far as the caps.
    e.host.settings = {{"RetAgBaseTik", "BTK"}, {"RetTopTik", c.text}};
    e.pay("TIK", 1200);
    e.pay("BTK", 6);
    calculaTIKE(e.p);
    EXPECT_EQ(e.p.S.set.RetTopTik, c.value) << "RetTopTik '" << c.text << "'";
  }
}

TEST(BonusDeduction, UnitCountsDefaultWhenNotPositive) {
  struct Case {
    std::string count;
    double baseUnits;
    double bonusUnits;
  };
  // A blank, zero or negative count gives 310 units for the base and 41 for the bonus, while a
  // positive one is taken as it is.
  const Case cases[] = {{"", 310, 41}, {"0", 310, 41}, {"-2", 310, 41}, {"3", 3, 3}};
  for (const Case& c : cases) {
    Employee e;
    // Both counts get the same text, so the different defaults show that each cap has its own.
    e.host.settings = {
        {"RetAgBaseTik", "BTK"}, {"RetNSalTopeBas", c.count}, {"RetNSalTopeTik", c.count}};
    e.pay("TIK", 1200);
    e.pay("BTK", 6);
    calculaTIKE(e.p);
    EXPECT_EQ(e.p.S.set.RetNSalTopeBas, c.baseUnits) << "count '" << c.count << "'";
    EXPECT_EQ(e.p.S.set.RetNSalTopeTik, c.bonusUnits) << "count '" << c.count << "'";
    // Without a unit name the tax unit of 100 applies, so a count of 3 gives a cap of 300.
    EXPECT_EQ(e.p.W.TopBase, c.baseUnits * 100) << "count '" << c.count << "'";
    EXPECT_EQ(e.p.W.TopTik, c.bonusUnits * 100) << "count '" << c.count << "'";
  }
}

// Only an exact upper-case "S" (blank counts as "S") lets the
// integral-salary factor reduce the base of the cap test.
TEST(BonusDeduction, IntegralReducesTheBaseOnlyWithAnUpperCaseS) {
  // The base is 6000 / 6 = 1000 a month before any reduction. The percentage is taken off, so the
  // system's 50 leaves 500 and the employee's own 40 leaves 600.
  struct Case {
    std::map<std::string, std::string> settings;
    std::string relLaboral;
    double own;     // EMP:Fact_Prest
    double system;  // VSY:Porc_Sal_Int
    double monthlyBase;
    std::string storedFactPres;
  };
  // clang-format off
  const Case cases[] = {
      {{}, "SI", 0, 50, 500, "S    "},
      {{{"RetFactPres", "S"}}, "SI", 0, 50, 500, "S    "},
      {{{"RetFactPres", "S    "}}, "SI", 0, 50, 500, "S    "},
      {{{"RetFactPres", "s"}}, "SI", 0, 50, 1000, "s    "},
      {{{"RetFactPres", "N"}}, "SI", 0, 50, 1000, "N    "},
      {{{"RetFactPres", "SS"}}, "SI", 0, 50, 1000, "SS   "},
      {{}, "NO", 0, 50, 1000, "S    "},  // not the integral-salary relation
      {{}, "SI", 40, 50, 600, "S    "},  // the employee's own factor wins
      {{}, "SI", 0, 0, 1000, "S    "},   // no percentage: no reduction
  };
  // clang-format on
  for (const Case& c : cases) {
    Employee e;
    e.host.settings = c.settings;
    // Added to every case after its settings are copied; without a base group there would be no
    // base to reduce.
    e.host.settings["RetAgBaseTik"] = "BTK";
    e.host.EMP.Rel_Laboral = c.relLaboral;
    e.host.VSY.Rel_SalIn = "SI";
    e.host.EMP.Fact_Prest = c.own;
    e.host.VSY.Porc_Sal_Int = c.system;
    e.pay("TIK", 1200);
    e.pay("BTK", 6000);

    calculaTIKE(e.p);

    std::string inputs = describe(c.settings) + "Rel '" + c.relLaboral + "' own " +
                         std::to_string(c.own) + " system " + std::to_string(c.system);
    EXPECT_EQ(e.p.W.wBaseTIK, c.monthlyBase) << inputs;
    // The stored text is padded to 5 characters and keeps its letter case, and a blank setting is
    // stored as "S".
    EXPECT_EQ(e.p.S.set.RetFactPres, c.storedFactPres) << inputs;
    // Even the unreduced base of 1000 is far below its cap, so the deduction stays at 200 and the
    // effect of the factor shows only in wBaseTIK.
    EXPECT_EQ(e.p.W.wDedTIK, 200) << inputs;
  }
}

TEST(BonusDeduction, NoBaseMeansNoDeduction) {
  Employee e;
  // A base group is named but has no payments, which is different from a blank group: here the
  // base is 0 and the bonus of 200 a month is lost, where a blank group would grant it.
  e.host.settings = {{"RetAgBaseTik", "BTK"}};
  e.p.W.TopBase = 7;
  e.pay("TIK", 1200);
  calculaTIKE(e.p);
  EXPECT_EQ(e.p.W.wBaseTIK, 0);
  EXPECT_EQ(e.p.W.wDedTIK, 0);
  EXPECT_EQ(e.p.W.TopBase, 7);  // the caps are not reached
}

}  // namespace
}  // namespace kvpl3
