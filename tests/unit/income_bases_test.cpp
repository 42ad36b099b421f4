// The accumulated income bases: the main group with its early end, other
// income, Base 2, interest, the sub-periods around the cut date and the
// integral-salary reduction.
#include "calc/income_bases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;

constexpr int32_t kJan1 = 77070;  // 01.01.2012
constexpr int32_t kFeb15 = 77115;
constexpr int32_t kMar1 = 77130;
constexpr int32_t kMar31 = 77160;  // the cut date of the tests
constexpr int32_t kApr1 = 77161;
constexpr int32_t kMay15 = 77205;
constexpr int32_t kJun1 = 77222;
constexpr int32_t kJun30 = 77251;  // 30.06.2012

std::string blanks(std::size_t n) { return std::string(n, ' '); }

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "[" + line + "]\n";
  return out;
}

class IncomeBasesTest : public ::testing::Test {
 protected:
  IncomeBasesTest() {
    p.S.traceSwitch = 1;
    p.W.F_I = kJan1;
    p.S.LOC.F_FIN = kJun30;
    p.S.LOC.DIASLAB = 180;
    p.W.Denom_1 = 6;
    p.W.Denom11 = 3;
    p.W.Denom12 = 3;
    p.S.set.RetSemBas = "BAS ";
    p.S.set.RteBaseMes = "M";
  }

  void pay(const std::string& group, int32_t day, double amount) {
    host.payments.push_back({host.EMP.EMPLEADO, group, day, amount});
  }

  // The integral-salary relation with the given percentages.
  void integralSalary(const std::string& ps1, const std::string& ps2, double system, double own) {
    host.EMP.Rel_Laboral = "SI";
    host.VSY.Rel_SalIn = "SI";
    host.VSY.Porc_Sal_Int = system;
    host.EMP.Fact_Prest = own;
    p.S.set.RetSemPm1Ps1 = ps1;
    p.S.set.RetSemPm1Ps2 = ps2;
  }

  MemoryHost host;
  Procedure p = host.makeProcedure();
};

TEST_F(IncomeBasesTest, WholePathWritesEveryTraceLine) {
  // The period start is a REAL with a fraction: it is passed and shown cut.
  p.W.F_I = kJan1 + 0.75;
  p.S.set.RetAgrupa_Otr = "OTR ";
  p.S.set.RetAgrupa_2 = "B2  ";
  p.S.set.RetAgrupa_Int = "INT ";
  p.S.set.RetFechaCorte = kMar31;
  integralSalary("i", "E", 25, 30);
  pay("BAS", kFeb15, 400);
  pay("BAS", kMay15, 600);
  pay("OTR", kFeb15, 50.4);
  pay("B2", kMar1, 120);
  pay("INT", kJun1, 33);

  CalculabaseAcum(p);

  const std::vector<std::string> expected = {
      "",
      " Inicia CalculabaseAcum LOC:BASEVLR 1000 de Agrupacion BAS  entre el 01.01.2012 y el "
      "30.06.2012 DENOM_1$ 6",
      " ANTES Base Acumulada 1000 divisor 6 RteBaseMes M",
      " OTRO_ING RetAgrupa_Otr OTR ",
      " Calcula Otro Ingreso Acumulada W_OTROING$ 50.4 de Agrupacion RetAgrupa_Otr OTR  entre "
      "el 01.01.2012 y el 30.06.2012",
      " DESPUES BUSCAR OTRO INGRESO ACUMULADO 50.4 Otros_Ing 50.4 rpt:Otros_ing " + blanks(10) +
          "50",
      " Calcula Base 2 Acumulada W_VLRAG2$ 120 de Agrupacion B2   entre el 01.01.2012 y el "
      "30.06.2012 LOC:DIASLAB 180",
      " RteBaseMes M LOC:DIASLAB 180 W_VLRAG2$ 20",
      " DESPUES Base Acumulada 1000 W_VLRAG2$ 20 BASE DEVENGADO 0",
      " Base Total Acumulada LOC:BASEVLR 1020 W_VLRAG2$ 20",
      " BASEINT RetAgrupa_Int INT ",
      " Calcula Base Intereses Acumulada W_VLRAGint$ 33 de Agrupacion INT  entre el 01.01.2012 "
      "y el 30.06.2012 LOC:DIASLAB 180",
      " RteBaseMes M LOC:DIASLAB 180 W_VLRAGint$ 33 DENOM_1$ 6",
      " Base Ingresos brutos Total LOC:ING_BRUT 1033 valor intereses 33",
      " W_VLR11$ 400 de Agrupacion BAS  entre el 01.01.2012 y el 31.03.2012 DENOM_1$ 6",
      " W_VLR12$ 600 de Agrupacion BAS  entre el 01.04.2012 y el 30.06.2012 DENOM_1$ 6",
      " LOC:BASEVLR 1020 W_VLR11$ 400 W_VLR12$ 600",
      " Base Acumulada LOC:BASEVLR 714 % Prestacional Integral 30",
      " LOC:BASEVLR 714 W_VLR11$ 280 W_VLR12$ 420",
  };
  EXPECT_EQ(host.rawLog, expected) << "got:\n"
                                   << joined(host.rawLog) << "expected:\n"
                                   << joined(expected);

  const std::vector<std::string> calls = {"BAS 77070 77251", "OTR 77070 77251", "B2 77070 77251",
                                          "INT 77070 77251", "BAS 77070 77160", "BAS 77161 77251"};
  EXPECT_EQ(host.salproCalls, calls);
  EXPECT_DOUBLE_EQ(p.S.LOC.BASEVLR, 714);
  EXPECT_DOUBLE_EQ(p.S.LOC.ING_BRUT, 1033);
  EXPECT_DOUBLE_EQ(p.S.Otros_Ing, 50.4);
  EXPECT_EQ(p.S.RPT.OTROS_ING.text(), blanks(10) + "50");
  EXPECT_DOUBLE_EQ(p.W.W_VLRAG2, 20);
  EXPECT_DOUBLE_EQ(p.W.W_VLRAGint, 33);
  EXPECT_EQ(p.W.wSalInt, 1);
  EXPECT_DOUBLE_EQ(p.W.wPrcPrest, 30);
  EXPECT_EQ(p.W.W_VLRAGDEV, 0);
}

TEST_F(IncomeBasesTest, NoTraceLinesWhenTheSwitchIsOff) {
  p.S.traceSwitch = 0;
  p.S.set.RetAgrupa_Otr = "OTR ";
  p.S.set.RetFechaCorte = kMar31;
  pay("BAS", kFeb15, 400);
  CalculabaseAcum(p);
  EXPECT_TRUE(host.rawLog.empty()) << joined(host.rawLog);
  EXPECT_DOUBLE_EQ(p.S.LOC.BASEVLR, 400);
}

// No income ends the routine at once: the sub-period and Base 2 amounts are
// 0, and the other-income fields keep what the previous employee left.
TEST_F(IncomeBasesTest, NoIncomeEndsEarlyAndKeepsThePreviousOtherIncome) {
  struct Case {
    double mainTotal;
    std::string traceLine;
  };
  // clang-format off
  const Case cases[] = {
      {0, " Inicia CalculabaseAcum LOC:BASEVLR 0 de Agrupacion BAS  entre el 01.01.2012 y el "
          "30.06.2012 DENOM_1$ 6"},
      {-5.5, " Inicia CalculabaseAcum LOC:BASEVLR -5.5 de Agrupacion BAS  entre el 01.01.2012 y "
             "el 30.06.2012 DENOM_1$ 6"},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost h;
    Procedure q = h.makeProcedure();
    q.S.traceSwitch = 1;
    q.W.F_I = kJan1;
    q.S.LOC.F_FIN = kJun30;
    q.W.Denom_1 = 6;
    q.W.Denom11 = 3;
    q.W.Denom12 = 3;
    q.S.set.RetSemBas = "BAS ";
    q.S.set.RetAgrupa_Otr = "OTR ";
    q.S.set.RetAgrupa_2 = "B2  ";
    q.S.set.RetAgrupa_Int = "INT ";
    q.S.set.RetFechaCorte = kMar31;
    h.payments.push_back({h.EMP.EMPLEADO, "BAS", kFeb15, c.mainTotal});
    h.payments.push_back({h.EMP.EMPLEADO, "OTR", kFeb15, 80});
    // What the previous employee left.
    q.S.Otros_Ing = 12.5;
    q.S.RPT.OTROS_ING.set(12.5);
    q.W.W_OTROING = 12.5;
    q.W.W_VLR11 = 7;
    q.W.W_VLR12 = 8;
    q.W.W_VLRAG2 = 9;

    CalculabaseAcum(q);

    const std::vector<std::string> expected = {"", c.traceLine};
    EXPECT_EQ(h.rawLog, expected) << "main total " << c.mainTotal << "\n" << joined(h.rawLog);
    EXPECT_EQ(h.salproCalls.size(), 1u) << "main total " << c.mainTotal;
    EXPECT_EQ(q.S.LOC.BASEVLR, 0) << "main total " << c.mainTotal;
    EXPECT_EQ(q.S.LOC.ING_BRUT, c.mainTotal) << "main total " << c.mainTotal;
    EXPECT_EQ(q.W.W_VLR11, 0);
    EXPECT_EQ(q.W.W_VLR12, 0);
    EXPECT_EQ(q.W.W_VLRAG2, 0);
    EXPECT_EQ(q.S.Otros_Ing, 12.5) << "main total " << c.mainTotal;
    EXPECT_EQ(q.S.RPT.OTROS_ING.text(), blanks(10) + "13") << "main total " << c.mainTotal;
  }
}

// Two employees in one run: the second has no income, so the report's
// other income still shows the first employee's.
TEST_F(IncomeBasesTest, SecondEmployeeWithoutIncomeSeesTheFirstOnesOtherIncome) {
  p.S.set.RetAgrupa_Otr = "OTR ";
  pay("BAS", kFeb15, 100);
  pay("OTR", kFeb15, 50.4);
  CalculabaseAcum(p);
  ASSERT_EQ(p.S.Otros_Ing, 50.4);

  host.EMP.EMPLEADO = fitText("E002", 20);
  host.payments.push_back({host.EMP.EMPLEADO, "OTR", kFeb15, 7});
  CalculabaseAcum(p);

  EXPECT_EQ(p.S.LOC.BASEVLR, 0);
  EXPECT_EQ(p.S.Otros_Ing, 50.4);
  EXPECT_EQ(p.W.W_OTROING, 50.4);
  EXPECT_EQ(p.S.RPT.OTROS_ING.text(), blanks(10) + "50");
}

TEST_F(IncomeBasesTest, SubPeriodsDependOnTheCutDateAndTheirDivisors) {
  struct Case {
    int32_t cutDate;
    double denom11;
    double denom12;
    double expected11;
    double expected12;
  };
  // clang-format off
  const Case cases[] = {
      {0, 3, 3, 0, 0},          // no cut date: no sub-periods whatever the divisors
      {-1, 3, 3, 0, 0},
      {kMar31, 3, 3, 400, 600}, // the cut day belongs to the first, the next day to the second
      {kMar31, 3, 0, 400, 0},
      {kMar31, 0, 3, 0, 600},
      {kMar31, -1, -1, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost h;
    Procedure q = h.makeProcedure();
    q.W.F_I = kJan1;
    q.S.LOC.F_FIN = kJun30;
    q.W.Denom_1 = 6;
    q.W.Denom11 = c.denom11;
    q.W.Denom12 = c.denom12;
    q.S.set.RetSemBas = "BAS ";
    q.S.set.RetFechaCorte = c.cutDate;
    h.payments.push_back({h.EMP.EMPLEADO, "BAS", kFeb15, 100});
    h.payments.push_back({h.EMP.EMPLEADO, "BAS", kMar31, 300});
    h.payments.push_back({h.EMP.EMPLEADO, "BAS", kApr1, 500});
    h.payments.push_back({h.EMP.EMPLEADO, "BAS", kJun30, 100});

    CalculabaseAcum(q);

    EXPECT_EQ(q.W.W_VLR11, c.expected11)
        << "cut " << c.cutDate << " Denom11 " << c.denom11 << " Denom12 " << c.denom12;
    EXPECT_EQ(q.W.W_VLR12, c.expected12)
        << "cut " << c.cutDate << " Denom11 " << c.denom11 << " Denom12 " << c.denom12;
    EXPECT_EQ(q.S.LOC.BASEVLR, 1000);
  }
}

// Base 2 joins the income before the reduction and is reduced with it;
// interest and other income are not.
TEST_F(IncomeBasesTest, IntegralSalaryReducesBase2ButNotInterest) {
  p.S.set.RetAgrupa_Otr = "OTR ";
  p.S.set.RetAgrupa_2 = "B2  ";
  p.S.set.RetAgrupa_Int = "INT ";
  integralSalary("I", " ", 30, 0);
  pay("BAS", kFeb15, 100);
  pay("B2", kFeb15, 60);  // 10 a month
  pay("INT", kFeb15, 40);
  pay("OTR", kFeb15, 50);

  CalculabaseAcum(p);

  EXPECT_DOUBLE_EQ(p.S.LOC.BASEVLR, 77);  // (100 + 10) × 0.7
  EXPECT_DOUBLE_EQ(p.W.W_VLRAG2, 10);
  EXPECT_DOUBLE_EQ(p.S.LOC.ING_BRUT, 140);
  EXPECT_DOUBLE_EQ(p.W.W_VLRAGint, 40);
  EXPECT_DOUBLE_EQ(p.S.Otros_Ing, 50);
}

TEST_F(IncomeBasesTest, IntegralSalaryReductionRules) {
  struct Case {
    std::string ps1;
    std::string ps2;
    std::string relLaboral;
    std::string relSalIn;
    double system;  // VSY:Porc_Sal_Int
    double own;     // EMP:Fact_Prest
    int32_t wSalInt;
    double base;
    double wPrcPrest;  // 99 = kept from before
  };
  // clang-format off
  const Case cases[] = {
      {"I", " ", "SI", "SI", 30, 0, 1, 70, 30},
      {"i", " ", "SI", "SI", 30, 0, 1, 70, 30},   // either letter case switches it on
      {"I", "E", "SI", "SI", 25, 30, 1, 70, 30},  // the employee's own factor
      {"I", "e", "SI", "SI", 30, 25, 1, 70, 30},  // only an upper-case E uses it
      {"I", "E", "SI", "SI", 30, 0, 1, 70, 30},   // an own factor of 0 is not used
      {"I", " ", "  ", "  ", 30, 0, 1, 70, 30},   // blank equals blank
      {"I", " ", "S ", "S", 30, 0, 1, 70, 30},    // trailing blanks do not count
      {"I", " ", "SI", "NO", 30, 0, 0, 100, 99},
      {"I", " ", "si", "SI", 30, 0, 0, 100, 99},  // the relation compares letter case
      {" ", " ", "SI", "SI", 30, 0, 1, 100, 99},
      {"E", " ", "SI", "SI", 30, 0, 1, 100, 99},
      {"I", " ", "SI", "SI", 0, 0, 1, 100, 0},    // 0 % leaves the income as it is
      {"I", " ", "SI", "SI", -10, 0, 1, 110, -10},// a negative percentage is applied too
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost h;
    Procedure q = h.makeProcedure();
    q.W.F_I = kJan1;
    q.S.LOC.F_FIN = kJun30;
    q.W.Denom_1 = 6;
    q.S.set.RetSemBas = "BAS ";
    q.S.set.RetSemPm1Ps1 = c.ps1;
    q.S.set.RetSemPm1Ps2 = c.ps2;
    h.EMP.Rel_Laboral = c.relLaboral;
    h.VSY.Rel_SalIn = c.relSalIn;
    h.VSY.Porc_Sal_Int = c.system;
    h.EMP.Fact_Prest = c.own;
    q.W.wPrcPrest = 99;
    h.payments.push_back({h.EMP.EMPLEADO, "BAS", kFeb15, 100});

    CalculabaseAcum(q);

    std::string inputs = "Ps1 '" + c.ps1 + "' Ps2 '" + c.ps2 + "' Rel '" + c.relLaboral + "'/'" +
                         c.relSalIn + "' system " + std::to_string(c.system) + " own " +
                         std::to_string(c.own);
    EXPECT_EQ(q.W.wSalInt, c.wSalInt) << inputs;
    EXPECT_DOUBLE_EQ(q.S.LOC.BASEVLR, c.base) << inputs;
    EXPECT_DOUBLE_EQ(q.W.wPrcPrest, c.wPrcPrest) << inputs;
  }
}

TEST_F(IncomeBasesTest, SubPeriodsAreReducedForIntegralSalary) {
  p.S.set.RetFechaCorte = kMar31;
  integralSalary("I", " ", 30, 0);
  pay("BAS", kFeb15, 400);
  pay("BAS", kMay15, 600);
  CalculabaseAcum(p);
  EXPECT_DOUBLE_EQ(p.W.W_VLR11, 280);
  EXPECT_DOUBLE_EQ(p.W.W_VLR12, 420);
  EXPECT_DOUBLE_EQ(p.S.LOC.BASEVLR, 700);
}

TEST_F(IncomeBasesTest, NegativeOrBlankSideGroupsCountAsZero) {
  struct Case {
    std::string group;  // the same group for other income, Base 2 and interest
    double amount;
    double expected;
    std::size_t calls;
  };
  // clang-format off
  const Case cases[] = {
      {"SIDE", -20, 0, 4},
      {"SIDE", 0, 0, 4},
      {"    ", 30, 0, 1},  // blank groups are not accumulated at all
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost h;
    Procedure q = h.makeProcedure();
    q.S.traceSwitch = 1;
    q.W.F_I = kJan1;
    q.S.LOC.F_FIN = kJun30;
    q.W.Denom_1 = 6;
    q.S.set.RetSemBas = "BAS ";
    q.S.set.RetAgrupa_Otr = c.group;
    q.S.set.RetAgrupa_2 = c.group;
    q.S.set.RetAgrupa_Int = c.group;
    h.payments.push_back({h.EMP.EMPLEADO, "BAS", kFeb15, 100});
    h.payments.push_back({h.EMP.EMPLEADO, c.group, kFeb15, c.amount});

    CalculabaseAcum(q);

    std::string inputs = "group '" + c.group + "' amount " + std::to_string(c.amount);
    EXPECT_EQ(q.W.W_OTROING, c.expected) << inputs;
    EXPECT_EQ(q.W.W_VLRAG2, c.expected) << inputs;
    EXPECT_EQ(q.W.W_VLRAGint, c.expected) << inputs;
    EXPECT_EQ(q.S.LOC.BASEVLR, 100) << inputs;
    EXPECT_EQ(q.S.LOC.ING_BRUT, 100) << inputs;
    EXPECT_EQ(q.S.RPT.OTROS_ING.text(), blanks(11) + "0") << inputs;
    EXPECT_EQ(h.salproCalls.size(), c.calls) << inputs;
    // Neither the Base 2 division line nor the positive-interest line.
    for (const std::string& line : h.rawLog) {
      EXPECT_NE(line.rfind(" RteBaseMes ", 0), 0u) << inputs << ": " << line;
    }
  }
}

// The main group is accumulated even when its setting is blank; the host
// then finds nothing.
TEST_F(IncomeBasesTest, BlankMainGroupIsStillAccumulated) {
  p.S.set.RetSemBas = "    ";
  pay("BAS", kFeb15, 100);
  CalculabaseAcum(p);
  ASSERT_EQ(host.salproCalls.size(), 1u);
  EXPECT_EQ(host.salproCalls[0], " 77070 77251");
  EXPECT_EQ(p.S.LOC.BASEVLR, 0);
}

// Base 2 is a monthly average; without months it is no amount at all.
TEST_F(IncomeBasesTest, Base2OverZeroMonthsIsZero) {
  p.W.Denom_1 = 0;
  p.S.set.RetAgrupa_2 = "B2  ";
  pay("BAS", kFeb15, 100);
  pay("B2", kFeb15, 60);
  CalculabaseAcum(p);
  EXPECT_EQ(p.W.W_VLRAG2, 0);
  EXPECT_EQ(p.S.LOC.BASEVLR, 100);
}

}  // namespace
}  // namespace kvpl3
