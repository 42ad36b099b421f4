/*
 * Runs the mandatory-health calculation against an in-memory host and checks the period it uses,
 * the monthly average and the employee variable it writes. DED_SAL reads its settings from the
 * host, adjusts the period to the seniority date, totals the payments with one host call and
 * divides by the revised Denom_3. The result stays in wDedsld, from which ACTUALIZA_VARI updates
 * or adds the variable. Settings and payments must therefore be in place before DED_SAL is called.
 * The tests of ACTUALIZA_VARI alone fill wDedsld and the variable name themselves.
 */
#include "calc/mandatory_health.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;

// Day numbers (1 January 2012 is 77070).
constexpr int32_t kJan1 = 77070;
constexpr int32_t kMar1 = 77130;
constexpr int32_t kMar16 = 77145;
constexpr int32_t kMay1 = 77191;
constexpr int32_t kJun30 = 77251;
constexpr int32_t kJul1 = 77252;
constexpr int32_t kAug15 = 77297;
constexpr int32_t kDec31 = 77435;
// Lies before the health period of the fixture, so by default the seniority rule leaves the start
// alone.
constexpr int32_t kSeniorityBefore = 74573;  // 1 March 2005

// Ties the literals to the calendar function. A mistyped constant fails here instead of looking
// like a wrong period in the tests below.
TEST(DedSal, DayNumbersOfTheFixture) {
  EXPECT_EQ(dayNumberOf(2012, 1, 1), kJan1);
  EXPECT_EQ(dayNumberOf(2012, 3, 1), kMar1);
  EXPECT_EQ(dayNumberOf(2012, 3, 16), kMar16);
  EXPECT_EQ(dayNumberOf(2012, 5, 1), kMay1);
  EXPECT_EQ(dayNumberOf(2012, 6, 30), kJun30);
  EXPECT_EQ(dayNumberOf(2012, 7, 1), kJul1);
  EXPECT_EQ(dayNumberOf(2012, 8, 15), kAug15);
  EXPECT_EQ(dayNumberOf(2012, 12, 31), kDec31);
  EXPECT_EQ(dayNumberOf(2005, 3, 1), kSeniorityBefore);
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Puts each line in brackets, so that blanks at its ends can be seen in a failure message.
std::string describe(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  [" + line + "]\n";
  return out;
}

// One employee present all of 2012; mandatory health in group "SALU",
// written to the employee variable "SALUD_OBL".
struct MandatoryHealthFixture {
  // Declared before p, which is made from it; swapping the two would use host before it is
  // constructed.
  MemoryHost host;
  Procedure p = host.makeProcedure();

  // The trace switch is left alone, so a test that wants log lines has to turn it on.
  MandatoryHealthFixture() {
    // Padded to the full 20 characters, since an added variable takes over this code as it stands.
    host.EMP.COD_NOM = fitText("NOM-A", 20);
    host.EMP.F_ANTIGUEDAD = kSeniorityBefore;
    p.W.F_I = kJan1;
    p.S.LOC.F_FIN = kDec31;
    // Twelve months without proration: 1,440,000 gives 120,000 a month.
    p.W.Denom_1 = 12;
    p.W.Denom_2 = 12;
    p.S.set.RetSemDenS = 12;
    p.S.set.RetSemDenB = 12;
    p.S.set.RteBaseMes = "M";
    // "N" permits the write-back; "S" in either letter case forbids it.
    p.S.set.RetSinActEMP = "N";
    // These two go to the host because DED_SAL reads them itself. Values written straight into
    // p.S.set would be replaced by that read.
    host.settings["PrfAgrup_Cpt_Sl"] = "SALU";
    host.settings["Prf:VaribSldObl"] = "SALUD_OBL";
  }
  // The employee and the group are fixed, so a test that changes either of them would no longer
  // find these payments.
  void pay(int32_t day, double amount) { host.payments.push_back({"E001", "SALU", day, amount}); }
  // Returns null when the variable does not exist. The pointer leads into the host's own map, so
  // it must not be used after the fixture is gone.
  const host::EmployeeVariableRecord* variable(const std::string& name) const {
    auto it = host.employeeVariables.find({"E001", name});
    return it == host.employeeVariables.end() ? nullptr : &it->second;
  }
};

// There are no payments, so the run stops at the zero total. The settings are read before that
// point and can still be checked.
TEST(DedSal, ReadsItsSettingsToTheirWidths) {
  MandatoryHealthFixture f;
  // Longer than the field: the values are cut to 4, 35, 5 and 4 characters, while the single "n"
  // is padded with blanks to 5.
  f.host.settings["PrfAgrup_Cpt_Sl"] = "SALUDX";
  f.host.settings["Prf:VaribSldObl"] = std::string(40, 'V');
  f.host.settings["Prf:NoVerAnt"] = "NOVERANT";
  f.host.settings["Prf:SldVlrCero"] = "n";
  f.host.settings["Prf:VerPerAct"] = "VERPERACT";
  // Dates may come as year-month-day text or, as in the next line, as a plain day number.
  f.host.settings["Prf:Fechaini"] = "2012-02-01";
  f.host.settings["Prf:Fechafin"] = "77200";

  DED_SAL(f.p);

  const Settings& set = f.p.S.set;
  EXPECT_EQ(set.PrfAgrup_Cpt_Sl, "SALU");
  EXPECT_EQ(set.Prf_VaribSldObl, std::string(35, 'V'));
  EXPECT_EQ(set.Prf_NoVerAnt, "NOVER");
  EXPECT_EQ(set.Prf_SldVlrCero, "n    ");
  EXPECT_EQ(set.Prf_VerPerAct, "VERP");
  EXPECT_EQ(set.Prf_Fechaini, dayNumberOf(2012, 2, 1));
  EXPECT_EQ(set.Prf_Fechafin, 77200);
}

// Blank dates fall back to F_I and F_FIN. A seniority date after the start then moves the start to
// it; with NoVerAnt "S" it must also lie before the end. Only a moved start that passes the end
// can bring in the replacement end date, and only with VerPerAct "S".
TEST(DedSal, HealthPeriodAndSeniorityRule) {
  struct Case {
    const char* name;
    const char* fechaini;
    const char* fechafin;
    const char* noVerAnt;
    const char* verPerAct;
    const char* fechafinN;
    int32_t seniority;
    // startBeforeRule is the start after blanks are filled in but before the seniority rule. For
    // seniority on 16 March it stays at 1 January while start becomes 16 March.
    int32_t start, startBeforeRule, end;
    int movdensal;
    int32_t endSetting;  // Prf:FechafinN as the run state holds it
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"defaults, seniority before the period", "", "", "", "", "2013-01-31", kSeniorityBefore,
       kJan1, kJan1, kDec31, 0, 0},
      {"seniority inside the period moves the start", "", "", "", "", "", kMar16, kMar16, kJan1,
       kDec31, 1, 0},
      {"strict rule, seniority strictly inside", "2012-01-01", "2012-06-30", "S", "", "", kMar1,
       kMar1, kJan1, kJun30, 1, 0},
      {"strict rule with trailing blanks", "2012-01-01", "2012-06-30", "S   ", "", "", kMar1,
       kMar1, kJan1, kJun30, 1, 0},
      {"strict rule, seniority on the last day", "2012-01-01", "2012-06-30", "S", "", "", kJun30,
       kJan1, kJan1, kJun30, 0, 0},
      {"lower-case s is not the strict rule", "2012-01-01", "2012-06-30", "s", "", "", kJun30,
       kJun30, kJan1, kJun30, 1, 0},
      {"strict rule never replaces the end", "2012-01-01", "2012-06-30", "S", "S", "2012-12-31",
       kAug15, kJan1, kJan1, kJun30, 0, 0},
      {"moved past the end: end replaced", "2012-01-01", "2012-06-30", "", "S", "2012-12-31",
       kAug15, kAug15, kJan1, kDec31, 1, kDec31},
      {"moved past the end, replacement unset: day 0", "2012-01-01", "2012-06-30", "", "S", "",
       kAug15, kAug15, kJan1, 0, 1, 0},
      {"lower-case s keeps the end", "2012-01-01", "2012-06-30", "", "s", "2012-12-31", kAug15,
       kAug15, kJan1, kJun30, 1, 0},
      {"not moved: end kept although seniority is after it", "2012-07-01", "2012-03-01", "", "S",
       "2012-12-31", kMay1, kJul1, kJul1, kMar1, 0, 0},
      {"seniority equal to the start does not move it", "2012-03-16", "", "", "S", "2012-12-31",
       kMar16, kMar16, kMar16, kDec31, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    MandatoryHealthFixture f;
    f.host.EMP.F_ANTIGUEDAD = c.seniority;
    f.host.settings["Prf:Fechaini"] = c.fechaini;
    f.host.settings["Prf:Fechafin"] = c.fechafin;
    f.host.settings["Prf:NoVerAnt"] = c.noVerAnt;
    f.host.settings["Prf:VerPerAct"] = c.verPerAct;
    f.host.settings["Prf:FechafinN"] = c.fechafinN;
    // The amount does not matter, since the checks below look only at the period. Where the start
    // moves, this payment even falls outside it.
    f.pay(kJan1, 1200);

    DED_SAL(f.p);

    const Settings& set = f.p.S.set;
    // The rule overwrites the setting itself; the earlier start survives only in the two fields
    // checked next.
    EXPECT_EQ(set.Prf_Fechaini, c.start) << c.name;
    EXPECT_EQ(f.p.S.Prf_FechainiO, c.startBeforeRule) << c.name;
    EXPECT_EQ(f.p.W.F_I_SALUD, c.startBeforeRule) << c.name;
    EXPECT_EQ(set.Prf_Fechafin, c.end) << c.name;
    EXPECT_EQ(f.p.S.LOC.MOVDENSAL, c.movdensal) << c.name;
    EXPECT_EQ(set.Prf_FechafinN, c.endSetting) << c.name << ": read only when the end moves";
    ASSERT_EQ(f.host.salproCalls.size(), 1u) << c.name;
    // The host must be asked for the corrected range, even when an unset replacement leaves the
    // end at day 0.
    EXPECT_EQ(f.host.salproCalls[0],
              "SALU " + std::to_string(c.start) + " " + std::to_string(c.end))
        << c.name;
  }
}

// A total of zero or less stops the routine unless SldVlrCero is "S" in either case; then it goes
// on with 0 and writes "0". The report field keeps the raw total: -10000 is shown there although
// wDedsld becomes 0.
TEST(DedSal, TotalsAverageAndWriteBack) {
  struct Case {
    const char* name;
    std::vector<double> payments;
    const char* group;
    const char* sldVlrCero;
    const char* variableName;
    const char* retSinActEMP;
    bool variableExists;
    // The field is 14 characters wide and shows a zero total as blanks. "prior" is a marker of
    // this test for a field that must stay untouched.
    std::string baseSal;  // RPT:BASESAL text
    double wDedsld;
    double denom3;        // Denom_3 afterwards (7 when not revised)
    // "old" means that the variable existed before and was left alone.
    const char* written;  // value of the variable afterwards, nullptr: absent
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"example: 1 440 000 over 12 months, new variable", {1000000, 440000}, "SALU", "",
       "SALUD_OBL", "N", false, "  1,440,000.00", 120000, 12, "120000"},
      {"existing variable gets the new value", {1440000}, "SALU", "", "SALUD_OBL", "N", true,
       "  1,440,000.00", 120000, 12, "120000"},
      {"fractions are written unrounded", {1000}, "SALU", "", "SALUD_OBL", "N", false,
       "      1,000.00", 1000.0 / 12, 12, "83.3333333333333"},
      {"negative total without zero rule", {-10000}, "SALU", "", "SALUD_OBL", "N", false,
       "    -10,000.00", 0, 7, nullptr},
      {"zero total without zero rule", {}, "SALU", "N", "SALUD_OBL", "N", true, blanks(14), 0, 7,
       "old"},
      {"zero total with lower-case s goes on", {}, "SALU", "s", "SALUD_OBL", "N", false,
       blanks(14), 0, 12, "0"},
      {"negative total with S goes on as zero", {-10000}, "SALU", "S", "SALUD_OBL", "N", true,
       "    -10,000.00", 0, 12, "0"},
      {"blank group: nothing at all", {1440000}, "", "S", "SALUD_OBL", "N", false, "prior", 0, 7,
       nullptr},
      {"blank variable name: nothing written", {1440000}, "SALU", "", "", "N", false,
       "  1,440,000.00", 120000, 12, nullptr},
      {"RetSinActEMP S forbids the write", {1440000}, "SALU", "", "SALUD_OBL", "S", true,
       "  1,440,000.00", 120000, 12, "old"},
      {"RetSinActEMP s forbids the write", {1440000}, "SALU", "", "SALUD_OBL", "s", false,
       "  1,440,000.00", 120000, 12, nullptr},
      {"RetSinActEMP V still writes", {1440000}, "SALU", "", "SALUD_OBL", "V", false,
       "  1,440,000.00", 120000, 12, "120000"},
  };
  // clang-format on
  for (const Case& c : cases) {
    MandatoryHealthFixture f;
    // All amounts fall on the first day of the period, so each of them counts towards the total.
    for (double amount : c.payments) f.pay(kJan1, amount);
    f.host.settings["PrfAgrup_Cpt_Sl"] = c.group;
    f.host.settings["Prf:SldVlrCero"] = c.sldVlrCero;
    f.host.settings["Prf:VaribSldObl"] = c.variableName;
    f.p.S.set.RetSinActEMP = c.retSinActEMP;
    // If 7 is still there afterwards, the divisor was not revised, which shows that the routine
    // stopped before the average.
    f.p.W.Denom_3 = 7;  // left by the previous employee
    // No case expects 99, so even a run with a blank group has to clear the amount.
    f.p.W.wDedsld = 99;
    if (c.variableExists)
      f.host.employeeVariables[{"E001", "SALUD_OBL"}] = {"E001", "SALUD_OBL", "old", "NOM-OLD"};
    bool prior = std::string(c.baseSal) == "prior";
    // Puts a known value into the report field, so that a blank group can be seen to leave it as
    // it was.
    if (prior) f.p.S.RPT.BASESAL.set(55.0);

    DED_SAL(f.p);

    EXPECT_EQ(f.p.S.RPT.BASESAL.text(), prior ? "         55.00" : c.baseSal) << c.name;
    // Exact comparison works for 1000 / 12 because the expected value comes from the same double
    // division. The stored text holds 15 significant digits.
    EXPECT_EQ(f.p.W.wDedsld, c.wDedsld) << c.name;
    EXPECT_EQ(f.p.W.Denom_3, c.denom3) << c.name;
    const host::EmployeeVariableRecord* v = f.variable("SALUD_OBL");
    if (!c.written) {
      EXPECT_EQ(v, nullptr) << c.name;
    } else if (!v) {
      ADD_FAILURE() << c.name << ": variable missing, expected " << c.written;
    } else {
      EXPECT_EQ(v->VALOR, c.written) << c.name;
      // An update changes the value only; an addition copies the payroll code.
      EXPECT_EQ(v->COD_NOM, c.variableExists ? "NOM-OLD" : fitText("NOM-A", 20)) << c.name;
      EXPECT_EQ(v->EMPLEADO, "E001") << c.name;
      EXPECT_EQ(v->VARIABLE, "SALUD_OBL") << c.name;
    }
    // Counts the whole map, so a value written under another name or employee is noticed too.
    EXPECT_EQ(f.host.employeeVariables.size(), c.written ? 1u : (c.variableExists ? 1u : 0u))
        << c.name;
    EXPECT_TRUE(f.host.log.empty()) << c.name << ": trace is off";
  }
}

TEST(DedSal, MovedStartProratesTheHealthAverage) {
  // Hired on 16 March: the health period and Denom_3 run from the seniority
  // date to the end of the year, 16 March to 30 December in 30-day months.
  MandatoryHealthFixture f;
  // 16 to 30 March is half a month and April to December are nine, so the divisor is 9.5 and
  // 950000 / 9.5 = 100000.
  f.host.EMP.F_ANTIGUEDAD = kMar16;
  f.pay(kMar16, 950000);

  DED_SAL(f.p);

  EXPECT_EQ(f.p.S.LOC.MOVDENSAL, 1);
  // Keeps the start from before the move, while the average is taken from 16 March.
  EXPECT_EQ(f.p.W.F_I_SALUD, kJan1);
  EXPECT_EQ(f.p.W.Denom_3, 9.5);
  EXPECT_EQ(f.p.W.wDedsld, 100000);
  EXPECT_EQ(f.p.W.F_I, kJan1) << "the period start is restored";
  const host::EmployeeVariableRecord* v = f.variable("SALUD_OBL");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->VALOR, "100000");
}

// The setting field holds 35 characters, so the 25 of this name survive the read and are cut to 20
// only when the record is added.
TEST(DedSal, NewVariableNameIsTrimmedAndCutToTwentyCharacters) {
  MandatoryHealthFixture f;
  f.host.settings["Prf:VaribSldObl"] = "SALUD_OBLIGATORIA_MENSUAL";
  f.pay(kJan1, 1200);
  DED_SAL(f.p);
  // This has to be an ASSERT: the next lines dereference begin(), which is not allowed on an empty
  // map.
  ASSERT_EQ(f.host.employeeVariables.size(), 1u);
  EXPECT_EQ(f.host.employeeVariables.begin()->second.VARIABLE, "SALUD_OBLIGATORIA_ME");
  EXPECT_EQ(f.host.employeeVariables.begin()->second.VALOR, "100");
}

// The log ends with the total. No line about the divisor or the write-back may follow, because
// -10000 without the zero rule stops the routine there.
TEST(DedSal, CompleteLogWhenANegativeTotalStops) {
  MandatoryHealthFixture f;
  f.p.S.traceSwitch = 1;
  f.pay(kJan1, -10000);

  DED_SAL(f.p);

  // The first line is written before blank dates are filled in, so both show as ten blanks; the
  // second line shows the dates in force.
  const std::vector<std::string> expected = {
      " Para el Empleado E001 EN DED_SAL Prf:Fechaini " + blanks(10) + " Prf:Fechafin " +
          blanks(10) + " F_I$ 01.01.2012 LOC:F_FIN 31.12.2012 Prf:VaribSldObl SALUD_OBL" +
          " Prf:NoVerAnt " + blanks(5) + " Prf:VerPerAct",
      " NUEVA POR INGRESO Prf:Fechaini 01.01.2012 Prf:FechainiO 01.01.2012 Prf:Fechafin "
      "31.12.2012 EMP:F_ANTIGUEDAD 01.03.2005 LOC:MOVDENSAL 0 Prf:VerPerAct",
      " PrfAgrup_Cpt_SL SALU Prf:VaribSldObl SALUD_OBL",
      " DED_SAL Deduciones Salud wDedsld$ -10000 de Agrupacion SALU entre el 01.01.2012 y el "
      "31.12.2012",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
}

// Follows 1,440,000 through the complete run: period, total, divisor revised from 0 to 12, 120,000
// a month, and the variable added.
TEST(DedSal, CompleteLogOfTheExample) {
  MandatoryHealthFixture f;
  f.p.S.traceSwitch = 1;
  f.host.settings["Prf:NoVerAnt"] = "N";
  f.host.settings["Prf:VerPerAct"] = "N";
  // The zero rule is on, but its own log line must not appear because the total is positive.
  f.host.settings["Prf:SldVlrCero"] = "S";
  f.pay(kJan1, 1440000);

  DED_SAL(f.p);

  // The write-back lines show the name and the employee number at full field width, whereas the
  // DED_SAL lines show them without the padding.
  const std::string name35 = "SALUD_OBL" + blanks(26);
  const std::string emp20 = "E001" + blanks(16);
  const std::vector<std::string> expected = {
      " Para el Empleado E001 EN DED_SAL Prf:Fechaini " + blanks(10) + " Prf:Fechafin " +
          blanks(10) + " F_I$ 01.01.2012 LOC:F_FIN 31.12.2012 Prf:VaribSldObl SALUD_OBL" +
          " Prf:NoVerAnt N     Prf:VerPerAct N",
      " NUEVA POR INGRESO Prf:Fechaini 01.01.2012 Prf:FechainiO 01.01.2012 Prf:Fechafin "
      "31.12.2012 EMP:F_ANTIGUEDAD 01.03.2005 LOC:MOVDENSAL 0 Prf:VerPerAct N",
      " PrfAgrup_Cpt_SL SALU Prf:VaribSldObl SALUD_OBL",
      " DED_SAL Deduciones Salud wDedsld$ 1440000 de Agrupacion SALU entre el 01.01.2012 y el "
      "31.12.2012",
      " Antes de REV_DENOM wDedsld$ 1440000 Denom_3$ 0 RteBaseMes M",
      // The revision of Denom_3 (no proration: present all year).
      " -------REVISA DENOMINADOR 3 EMP:F_ANTIGUEDAD 01.03.2005 Prf:Fechaini 01.01.2012 "
      "Prf:TipCld   PrfDenomina_3 12 PrfDenomina_1 12 PrfDen1Prop",
      " calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD 01.03.2005 Prf:Fechaini 01.01.2012 "
      "Prf:FechainiO 01.01.2012 Prf:Fechafin 31.12.2012" +
          std::string(" Prf:TipCld   DENOM_1$ 12 Denom_3$ 12 PrfDen1Prop     ") +
          " Prf:TipCld   DENOM_1$ 12 Denom_3$ 12 PrfDen1Prop     " +
          " DiaAus# 0 LOC:MOVDEN 0 Prf:NoVerAnt N",
      " ---calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD 01.03.2005 Prf:FechainiO 01.01.2012 "
      "Prf:Fechaini 01.01.2012 moverden3# 0 Prf:NoVerAnt N     F_I$ 01.01.2012 Denom_3$ 12",
      " FINAL REVISA DENOMINADOR 3  DENOM_1$ 12 DENOM_2$ 12 DENOM_3$ 12 RetDen1Prop      DIAS$ 0 "
      "RetSemDenB 12 LOC:F_FIN 31.12.2012",
      " Despues de REV_DENOM wDedsld$ 120000 divisor 12 RteBaseMes M",
      " INICIA ACTUALIZA_VARI Despues Deduciones Salud 120000 Prf:VaribSldObl " + name35 +
          " RetSinActEMP N",
      " ADD EMPV " + emp20 + " VALOR SALUD 120000 ERROR   RetSinActEMP N",
      " FIN ACTUALIZA_VARI EMPLEADO " + emp20 + " VALOR SALUD 120000 Prf:VaribSldObl " + name35 +
          " RetSinActEMP N",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
}

// With no payments the total is 0. The lower-case "s" lets the run go on, and one extra line
// stands between the total and the divisor lines.
TEST(DedSal, ZeroRuleLineAppearsWithS) {
  MandatoryHealthFixture f;
  f.p.S.traceSwitch = 1;
  f.host.settings["Prf:SldVlrCero"] = "s";
  DED_SAL(f.p);
  // Guards the indexes 3 to 5 used below; a shorter log ends the test here instead of reading past
  // the vector.
  ASSERT_GE(f.host.log.size(), 6u);
  EXPECT_EQ(f.host.log[3],
            " DED_SAL Deduciones Salud wDedsld$ 0 de Agrupacion SALU entre el 01.01.2012 y el "
            "31.12.2012");
  EXPECT_EQ(f.host.log[4], " DED_SAL Deduciones Salud wDedsld$ EN cERO SE continua el proceso");
  EXPECT_EQ(f.host.log[5], " Antes de REV_DENOM wDedsld$ 0 Denom_3$ 0 RteBaseMes M");
}

// ACTUALIZA_VARI on its own: the monthly amount is already in wDedsld.
struct WriteBackFixture : MandatoryHealthFixture {
  // Stands in for the part of DED_SAL that comes before the write. The base constructor has
  // already run, so p is ready, and the name is padded to 35 characters just as the settings read
  // leaves it.
  WriteBackFixture() {
    p.S.traceSwitch = 1;
    p.S.set.Prf_VaribSldObl = fitText("SALUD_OBL", 35);
    p.W.wDedsld = 120000;
  }
};

// An existing record takes the PUT path: the value changes from 90000 to 120000, while the payroll
// code of the record stays.
TEST(ActualizaVari, CompleteLogOfAnUpdate) {
  WriteBackFixture f;
  f.host.employeeVariables[{"E001", "SALUD_OBL"}] = {"E001", "SALUD_OBL", "90000", "NOM-OLD"};

  ACTUALIZA_VARI(f.p);

  const std::string name35 = "SALUD_OBL" + blanks(26);
  const std::string emp20 = "E001" + blanks(16);
  const std::vector<std::string> expected = {
      " INICIA ACTUALIZA_VARI Despues Deduciones Salud 120000 Prf:VaribSldObl " + name35 +
          " RetSinActEMP N",
      " PUT EMPV " + emp20 + " VALOR SALUD 120000 RetSinActEMP N",
      " FIN ACTUALIZA_VARI EMPLEADO " + emp20 + " VALOR SALUD 120000 Prf:VaribSldObl " + name35 +
          " RetSinActEMP N",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
  // The amount is kept as a number in the run state and stored as text in the record.
  EXPECT_EQ(f.p.W.VALOR_SALUD, 120000);
  const host::EmployeeVariableRecord* v = f.variable("SALUD_OBL");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->VALOR, "120000");
  EXPECT_EQ(v->COD_NOM, "NOM-OLD");
}

// A forbidden write ends the routine right after the reason is logged, so the closing FIN line
// must be missing as well.
TEST(ActualizaVari, ForbiddenWriteLogsWhy) {
  WriteBackFixture f;
  f.p.S.set.RetSinActEMP = "s";

  ACTUALIZA_VARI(f.p);

  const std::vector<std::string> expected = {
      " INICIA ACTUALIZA_VARI Despues Deduciones Salud 120000 Prf:VaribSldObl SALUD_OBL" +
          blanks(26) + " RetSinActEMP s",
      " No graba Variable de empleado para Salud porque no es permitido actualizar RetSinActEMP s",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
  EXPECT_TRUE(f.host.employeeVariables.empty());
}

// The error line appears even with the trace off. With the trace on, the usual ADD or PUT line and
// the FIN line still follow it, so a failed write does not end the routine early.
TEST(ActualizaVari, FailedWritesAreLoggedAlways) {
  // The logged error line takes the code, the first text and the file name from this status;
  // "database is locked" does not show up in it.
  const host::FileStatus failure{5, "Acceso denegado", "database is locked", "EMV"};
  struct Case {
    const char* name;
    bool exists;
    bool traceOn;
    std::vector<std::string> log;
  };
  const std::string name35 = "SALUD_OBL" + blanks(26);
  const std::string emp20 = "E001" + blanks(16);
  // The opening and closing lines are the same for an add and a put, so the cases share them.
  const std::string v1 = " INICIA ACTUALIZA_VARI Despues Deduciones Salud 120000 Prf:VaribSldObl " +
                         name35 + " RetSinActEMP N";
  const std::string v5 = " FIN ACTUALIZA_VARI EMPLEADO " + emp20 +
                         " VALOR SALUD 120000 Prf:VaribSldObl " + name35 + " RetSinActEMP N";
  // clang-format off
  const std::vector<Case> cases = {
      {"add fails, trace off", false, false, {" en add ERROR Acceso denegado EMV 5"}},
      {"put fails, trace off", true, false, {" en Put ERROR Acceso denegado EMV 5"}},
      {"add fails, trace on",
       false,
       true,
       {v1, " en add ERROR Acceso denegado EMV 5",
        " ADD EMPV " + emp20 + " VALOR SALUD 120000 ERROR Acceso denegado EMV RetSinActEMP N",
        v5}},
      {"put fails, trace on",
       true,
       true,
       {v1, " en Put ERROR Acceso denegado EMV 5",
        " PUT EMPV " + emp20 + " VALOR SALUD 120000 RetSinActEMP N", v5}},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteBackFixture f;
    f.p.S.traceSwitch = c.traceOn ? 1 : 0;
    if (c.exists)
      f.host.employeeVariables[{"E001", "SALUD_OBL"}] = {"E001", "SALUD_OBL", "90000", "NOM-OLD"};
    // The failure affects only writes made by the routine; the record above goes straight into the
    // map.
    f.host.employeeVariableWriteFailure = failure;

    ACTUALIZA_VARI(f.p);

    EXPECT_EQ(f.host.log, c.log) << c.name << "\n" << describe(f.host.log);
    const host::EmployeeVariableRecord* v = f.variable("SALUD_OBL");
    // A failed put must leave the old 90000 in place, and a failed add must leave no record
    // behind.
    if (c.exists) {
      ASSERT_NE(v, nullptr) << c.name;
      EXPECT_EQ(v->VALOR, "90000") << c.name;
    } else {
      EXPECT_EQ(v, nullptr) << c.name;
    }
  }
}

// Runs once for an add and once for a put, since the two branches write different log lines.
TEST(ActualizaVari, WriteBackLinesAreDirect) {
  // With a failing log in an interactive run only V1 goes through the trace
  // writer (one stop dialog); the error line and V3 to V5 are direct.
  for (bool exists : {false, true}) {
    WriteBackFixture f;
    if (exists)
      f.host.employeeVariables[{"E001", "SALUD_OBL"}] = {"E001", "SALUD_OBL", "90000", "NOM-OLD"};
    f.host.employeeVariableWriteFailure =
        host::FileStatus{5, "Acceso denegado", "database is locked", "EMV"};
    // Every log append now fails, so the number of dialogs tells how many lines went through the
    // trace writer.
    f.host.failLogAppends = true;

    ACTUALIZA_VARI(f.p);

    // A second dialog would mean that one of the later lines had been moved to the trace writer.
    EXPECT_EQ(f.host.dialogs.size(), 1u) << (exists ? "put" : "add");
  }
}

}  // namespace
}  // namespace kvpl3
