// The per-employee calculation sequence and the taxable base, run against
// the routines it calls on an in-memory payroll.
#include "calc/sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "denominators/denominators.h"
#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;
using testing::Payment;

// Runs the calculation for one employee against payments held in memory and compares the report
// fields, working values and log with amounts worked out by hand. A test adds payments to a host,
// sets the group names, the period, the denominators and the tax unit on a Procedure, and then
// calls runCalculationSequence. Some tests use the host and Procedure of the fixture; those with a
// table of cases build a new pair for each case, so that payments and log lines do not carry over.
// Denominators must be set before the call.
int32_t day(int32_t y, int32_t m, int32_t d) { return dayNumberOf(y, m, d); }

// The code is filled with blanks to twenty characters, and the payments in these tests carry it in
// that form.
const std::string kEmployee = fitText("E001", 20);

// The withholding table in tax units (rate in percent, UVT to subtract, UVT
// to add).
std::vector<testing::TaxRow> withholdingTable() {
  // The first row starts far below zero, so a zero or negative base still finds a row, at 0 %. The
  // last row has no upper limit. A base of 274.69 falls in the third row: (274.69 - 150) × 28 % +
  // 10 = 44.91 tax units.
  return {{"01", -1e12, 95, 0, 0, 0},
          {"01", 95, 150, 19, 95, 0},
          {"01", 150, 360, 28, 150, 10},
          {"01", 360, std::nullopt, 33, 360, 69}};
}

// One employee paid over the calendar year 2012, every accumulation group
// but the main income switched off unless a test configures it.
struct SequenceTest : ::testing::Test {
  MemoryHost host;
  // Members are initialized in the order they are declared, so host must stay above p, which is
  // made from it.
  Procedure p = host.makeProcedure();

  // This runs after p was made from host, and tests add payments later still, so p has to see
  // changes made to the host afterwards.
  void SetUp() override {
    host.SYF.ANO = "2012";
    host.EMP.APELLIDOS = "PEREZ GOMEZ";
    host.EMP.F_ANTIGUEDAD = day(2005, 2, 1);
    host.EMP.TIPO_NOM = "01";
    host.payrollTypes = {"01"};
    host.PRF.Clase_TImp = "01";
    host.taxTable = withholdingTable();
    p.S.set.RetSemBas = "BASE";
    p.S.set.RteBaseMes = "M";
    p.S.LOC.F_INI = day(2012, 1, 1);
    p.S.LOC.F_FIN = day(2012, 12, 31);
    p.W.F_I = p.S.LOC.F_INI;
    // With a tax unit of one peso, an amount in pesos is the same number in tax units.
    p.S.RetVlrUVT = 1;
    setDenominators(12, 12, 12);
  }

  // Denom_3 is not set here because REV_DENOM works it out from the health settings, with Denom_1
  // as its last resort.
  void setDenominators(double d1, double d2, double d4) {
    p.W.Denom_1 = d1;
    p.W.Denom_2 = d2;
    p.W.Denom_4 = d4;
  }

  void pay(const std::string& group, int32_t onDay, double amount) {
    host.payments.push_back(Payment{kEmployee, group, onDay, amount});
  }
};

TEST_F(SequenceTest, TaxableBaseFromTheRoundedReportFields) {
  // Case one: 100.50 rounds to 101, 25 % of it is 25.25, and 101 - 25.25 = 75.75 becomes 76, or 6
  // a month over 12. Case two: the exempt base takes off the exact pension, 100.40 - 0.50 = 99.90,
  // giving 100, while the taxable base takes off the rounded field, 100.40 - 1 = 99.40, giving 99.
  // Less the exempt 25.00, that leaves 74. Using the same pension figure in both places would
  // break the second case.
  struct Case {
    const char* name;
    double income;
    double pension;
    const char* salario;
    const char* dedObl;
    const char* baseExn;
    const char* slrExn;
    const char* baseGrava;
    const char* baseGrav;
    const char* baseGravm;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"income to the cent, base to the peso", 100.50, 0, "       100.50", "           0",
       "            101", "        25.25", "            101", "             76",
       "              6"},
      {"the two bases are rounded differently", 100.40, 0.50, "       100.40", "           1",
       "            100", "        25.00", "             99", "             74",
       "              6"},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost h;
    h.SYF.ANO = "2012";
    h.PRF.Clase_TImp = "01";
    h.taxTable = withholdingTable();
    h.payments.push_back(Payment{kEmployee, "BASE", day(2012, 5, 15), c.income});
    // Without a pension the group stays configured but has no payments, which must give a
    // deduction of 0.
    if (c.pension > 0)
      h.payments.push_back(Payment{kEmployee, "PENS", day(2012, 5, 15), c.pension});
    Procedure q = h.makeProcedure();
    q.S.set.RetSemBas = "BASE";
    q.S.set.RetSemPen = "PENS";
    q.S.LOC.F_FIN = day(2012, 12, 31);
    q.W.F_I = day(2012, 1, 1);
    q.W.Denom_1 = q.W.Denom_2 = q.W.Denom_4 = 12;
    q.S.RetVlrUVT = 1;
    runCalculationSequence(q);
    SCOPED_TRACE(std::string(c.name) + ": income " + std::to_string(c.income) + ", pension " +
                 std::to_string(c.pension));
    EXPECT_EQ(q.W.ERR, 0);
    EXPECT_EQ(q.S.RPT.SALARIO.text(), c.salario);
    EXPECT_EQ(q.S.RPT.DED_OBL.text(), c.dedObl);
    EXPECT_EQ(q.S.LOC.BASE_EXN.text(), c.baseExn);
    EXPECT_EQ(q.S.RPT.SLR_EXN.text(), c.slrExn);
    EXPECT_EQ(q.S.RPT.BASE_GRAVA.text(), c.baseGrava);
    EXPECT_EQ(q.S.RPT.BASE_GRAV.text(), c.baseGrav);
    EXPECT_EQ(q.S.RPT.BASE_GRAVM.text(), c.baseGravm);
    // The gross income is compared as the exact amount paid, since rounding belongs to the report
    // fields and not to this value.
    EXPECT_EQ(q.S.LOC.ING_BRUT, c.income);
  }
}

// No trace switch is set here, so the income line is written whether or not tracing is on. Its
// amount is in plain form, 100.5, without the two decimals of the report field.
TEST_F(SequenceTest, WithTheTraceOffOnlyTheIncomeLineIsLogged) {
  pay("BASE", day(2012, 5, 15), 100.50);
  runCalculationSequence(p);
  const std::vector<std::string> expected = {"DEVENGADOS AL FINAL 100.5"};
  EXPECT_EQ(host.log, expected);
}

// The bonus is divided by 12 before it is taken from the income: 1200 / 12 = 100 leaves 0, and
// 2400 / 12 = 200 leaves -100. Both count as no income, so the check has to cover negative results
// as well as zero.
TEST_F(SequenceTest, EmployeeWithoutIncomeIsSkipped) {
  struct Case {
    const char* name;
    double income;  // 0: no payment
    double bonus;   // 0: no bonus group
    const char* incomeLine;
    double grossIncome;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"no income at all", 0, 0, "DEVENGADOS AL FINAL 0", 0},
      {"a bonus equal to the income", 100, 1200, "DEVENGADOS AL FINAL 0", 0},
      {"a bonus above the income", 100, 2400, "DEVENGADOS AL FINAL -100", -100},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost h;
    h.EMP.APELLIDOS = "PEREZ GOMEZ";
    if (c.income > 0) h.payments.push_back(Payment{kEmployee, "BASE", day(2012, 3, 1), c.income});
    if (c.bonus > 0) h.payments.push_back(Payment{kEmployee, "BONO", day(2012, 3, 1), c.bonus});
    Procedure q = h.makeProcedure();
    q.S.set.RetSemBas = "BASE";
    q.S.set.RetAgTik = "BONO";
    q.S.LOC.F_FIN = day(2012, 12, 31);
    q.W.F_I = day(2012, 1, 1);
    q.W.Denom_1 = q.W.Denom_2 = q.W.Denom_4 = 12;
    // What the previous employee left in the report fields.
    q.S.RPT.SALARIO.set(555.0);
    q.S.RPT.BASE_GRAV.set(444.0);
    runCalculationSequence(q);
    SCOPED_TRACE(std::string(c.name) + ": income " + std::to_string(c.income) + ", bonus " +
                 std::to_string(c.bonus));
    // ERR is how the caller learns that the employee was skipped.
    EXPECT_EQ(q.W.ERR, 1);
    const std::vector<std::string> expected = {
        c.incomeLine, "Empleado sin acumulado E001                 PEREZ GOMEZ"};
    EXPECT_EQ(h.log, expected);
    EXPECT_EQ(q.S.LOC.ING_BRUT, c.grossIncome);
    // The report fields still hold the earlier 555 and 444, so after ERR 1 they do not describe
    // this employee and must not be used as a result.
    EXPECT_EQ(q.S.RPT.SALARIO.text(), "       555.00");
    EXPECT_EQ(q.S.RPT.BASE_GRAV.text(), "            444");
  }
}

// The sequence's own trace lines, in order, among those of the routines it
// calls.
TEST_F(SequenceTest, TraceLinesOfTheSequence) {
  // This text has no part in the amounts checked here; it shows up at the end of the health
  // deduction line.
  host.settings["Prf:TipExe"] = "EXE";
  pay("BASE", day(2012, 5, 15), 1000.40);
  pay("PENS", day(2012, 5, 15), 100.50);
  p.S.set.RetSemPen = "PENS";
  p.S.traceSwitch = 1;
  runCalculationSequence(p);
  // The amounts follow from 1000.40 and 100.50. The exempt base is 899.90, shown as 900, and a
  // quarter of it is 225. The taxable base uses the pension rounded to 101: 1000.40 - 101 =
  // 899.40, shown as 899, and 899 - 225 = 674.
  const std::vector<std::string> expected = {
      " despues de calculaTIKE wDedTIK$ 0 RteBaseMes M",
      "DEVENGADOS AL FINAL 1000.4 wDedTIK$ 0 DivisorTiket$ 0",
      "",
      "DEVENGADOS despues de Restar wDedTIK$ 1000.4 wDedTIK$ 0",
      "DEVENGADOS AL FINAL 1000.4",
      " Total Deducible Salud obligatoria 0 base                Prf:TipExe EXE",
      " Total Deducible            0 Salud 0 Vivienda 0 Dependiente 0",
      " Base Calcular Exento             900 Devengados 1000.4 Deducciones obligatoria 100.5 "
      "Salud 0 Vivienda 0 Dependiente 0 Salud obligatoria",
      " RteBaseMes  M SalExcento$ 225 LOC:BASEVLR 1000.4 wDedObl$ 100.5 wDed$ 0 RteBaseMes M "
      "Denom_1$ 12",
      " Base Gravable             899 Ingresos      1,000.40 - Deducciones          101 Var "
      "Vivienda            0 Var Prepagada            0 Variable dependiente            0 "
      "Salud obligatoria",
      " Base Gravable             674 Rpt:Base_gravA             899 - Exento        225.00",
      " Base Gravable             674 Ingresos      1,000.40 - Deducciones          101 - "
      "Exento        225.00 Var Vivienda            0 Var Prepagada            0 Variable "
      "dependiente            0 Salud obligatoria            0",
  };
  // Walks the log once, moving to the next expected line at each match. Lines from other routines
  // may stand in between, but a line that is missing or out of order stops the count, and at then
  // points to it.
  std::size_t at = 0;
  for (const std::string& line : host.log)
    if (at < expected.size() && line == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "first missing line: "
                                 << (at < expected.size() ? expected[at] : "");
}

// A year of 20,000,000 a month with 30,000,000 in June, pension and
// solidarity of 1,000,000 a month, mandatory health of 800,000 a month and
// an exempt cap of 3,447,780.42 a month (the setting holds hundreds of
// pesos), over 13 income months and 12 months for the rest, at a tax unit of
// 52,374: 274.69 tax units and 16.35 %.
TEST_F(SequenceTest, WholeYearPayrollComesToItsPercentage) {
  // June brings the income to 11 × 20,000,000 + 30,000,000 = 250,000,000. Pension adds up to
  // 12,000,000 and health to 9,600,000.
  for (int month = 1; month <= 12; ++month) {
    pay("BASE", day(2012, month, 28), month == 6 ? 30000000 : 20000000);
    pay("PENS", day(2012, month, 28), 1000000);
    pay("SALU", day(2012, month, 28), 800000);
  }
  host.settings["PrfAgrup_Cpt_Sl"] = "SALU";
  host.settings["RetTopeExn"] = "34477.8042";
  host.PRF.Exn_Sem = 25;
  p.S.set.RetSemPen = "PENS";
  p.S.set.RetSemDenB = 13;
  p.S.set.RetSemDenP = 12;
  p.S.set.RetSemDenS = 12;
  p.S.set.RetSemDenD = 12;
  p.S.RetVlrUVT = 52374;
  // Clears the twelves left by SetUp, so that the two assertions below can pass only with values
  // set by calculaDenominadores.
  setDenominators(0, 0, 0);
  calculaDenominadores(p);
  ASSERT_EQ(p.W.Denom_1, 13);
  ASSERT_EQ(p.W.Denom_4, 12);
  runCalculationSequence(p);

  EXPECT_EQ(p.W.ERR, 0);
  EXPECT_EQ(p.S.LOC.BASEVLR, 250000000);
  EXPECT_EQ(p.W.wDedObl, 12000000);
  // The yearly health total of 9,600,000 is divided by Denom_3, which is 12, and gives 800,000 a
  // month.
  EXPECT_EQ(p.W.wDedsld, 800000);
  EXPECT_EQ(p.W.Denom_3, 12);
  EXPECT_EQ(p.S.RPT.BASESAL.text(), "  9,600,000.00");
  // Both deductions come off the income: 250,000,000 - 12,000,000 - 9,600,000 = 228,400,000.
  EXPECT_EQ(p.S.LOC.BASE_EXN.text(), "    228,400,000");
  // A quarter of 228,400,000 would be 57,100,000, so the cap applies: 3,447,780.42 × 12 =
  // 41,373,365.04.
  EXPECT_EQ(p.W.SalExcento, 3447780.42 * 12);
  EXPECT_EQ(p.S.RPT.SLR_EXN.text(), "41,373,365.04");
  EXPECT_EQ(p.S.RPT.BASE_GRAVA.text(), "    228,400,000");
  EXPECT_EQ(p.S.RPT.BASE_GRAV.text(), "    187,026,635");
  // The year's 187,026,635 is divided by the 13 income months, not by 12, giving 14,386,664.
  EXPECT_EQ(p.S.RPT.BASE_GRAVM.text(), "     14,386,664");
  // 14,386,664 / 52,374 = 274.69 tax units. The table gives 44.91 units of tax on that, and 44.91
  // / 274.69 is the 16.35 % checked below.
  EXPECT_EQ(p.W.BaseTabla, 274.69);
  EXPECT_EQ(p.S.RPT.BASE.text(), "        274.69");
  EXPECT_EQ(p.S.RPT.RFTE_ACT.text(), "  16.35");
  const std::vector<std::string> expectedLog = {"DEVENGADOS AL FINAL 250000000"};
  EXPECT_EQ(host.log, expectedLog);
}

// The current-law caps inside the sequence: the same employee calculated
// without and with the settings. A year of 5,000,000 a month (60,000,000)
// less pension 200,000 a month (2,400,000) leaves 57,600,000; its 25 %
// exempt share is 14,400,000, below 790 UVT a year (52,374 × 790 =
// 41,375,460). Under a 40 % share (23,040,000) nothing changes; under a
// 10 % share (5,760,000) the exempt income falls by 8,640,000 and the
// taxable base rises from 43,200,000 to 51,840,000 (art. 336 E.T.).
TEST_F(SequenceTest, CurrentLawCapsInTheTaxableBase) {
  // A null share stands for a policy with none of the three cap settings. In the other cases 790
  // and 1340 stay the same and just the percentage changes, so a different result can come from
  // the percentage alone.
  struct Case {
    const char* name;
    const char* share;
    const char* slrExn;
    const char* baseGrav;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"no rule set", nullptr, "14,400,000.00", "     43,200,000"},
      {"nothing binds: as without the rules", "40", "14,400,000.00", "     43,200,000"},
      {"the share binds", "10", " 5,760,000.00", "     51,840,000"},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost h;
    h.SYF.ANO = "2026";
    h.PRF.Clase_TImp = "01";
    h.taxTable = withholdingTable();
    if (c.share) {
      h.settings["RetTopExnUVT"] = "790";
      h.settings["RetTopGlbPor"] = c.share;
      h.settings["RetTopGlbUVT"] = "1340";
    }
    for (int month = 1; month <= 12; ++month) {
      h.payments.push_back(Payment{kEmployee, "BASE", day(2026, month, 15), 5000000});
      h.payments.push_back(Payment{kEmployee, "PENS", day(2026, month, 15), 200000});
    }
    Procedure q = h.makeProcedure();
    q.S.set.RetSemBas = "BASE";
    q.S.set.RetSemPen = "PENS";
    q.S.LOC.F_FIN = day(2026, 12, 31);
    q.W.F_I = day(2026, 1, 1);
    q.W.Denom_1 = q.W.Denom_2 = q.W.Denom_4 = 12;
    // The caps in tax units need the real peso value here. 1340 × 52,374 = 70,181,160 lies far
    // above the exempt 14,400,000, so that cap does not bind in these cases.
    q.S.RetVlrUVT = 52374;
    runCalculationSequence(q);
    SCOPED_TRACE(c.name);
    // The deduction and the base before the exemption are the same in all three cases, because the
    // caps reduce the exempt income and nothing ahead of it.
    EXPECT_EQ(q.S.RPT.DED_OBL.text(), "   2,400,000");
    EXPECT_EQ(q.S.RPT.BASE_GRAVA.text(), "     57,600,000");
    EXPECT_EQ(q.S.RPT.SLR_EXN.text(), c.slrExn);
    EXPECT_EQ(q.S.RPT.BASE_GRAV.text(), c.baseGrav);
  }
}

}  // namespace
}  // namespace kvpl3
