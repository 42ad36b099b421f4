// REV_DENOM: Denom_3 from its settings, prorated over the health period when
// the seniority date calls for it, with F_I given back unchanged.
#include "denominators/health_denominator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

int32_t day(int32_t y, int32_t m, int32_t d) { return dayNumberOf(y, m, d); }

// The health period as the health-deduction step leaves it.
struct HealthPeriod {
  int32_t fechaini;   // Prf:Fechaini, after the seniority rule
  int32_t fechainiO;  // Prf:FechainiO, before it (also F_I_SALUD)
  // The proration counts up to this day, not up to LOC:F_FIN: from 1 March to 30 June it gives 4
  // months although setUp puts F_FIN on 31 August.
  int32_t fechafin;   // Prf:Fechafin
};

struct Fixture {
  testing::MemoryHost host;
  Procedure p = host.makeProcedure();

  // Leaves the record as the earlier steps would before REV_DENOM runs. The start before the
  // seniority rule goes into both Prf_FechainiO and F_I_SALUD, so the two agree in every test.
  // F_FIN is the same for all of them, and the month counts, calendar and Denom_1 are left to the
  // caller.
  void setUp(int32_t seniority, double employeeStart, const HealthPeriod& health, uint8_t movden,
             uint8_t movdensal) {
    p.EMP.F_ANTIGUEDAD = seniority;
    p.W.F_I = employeeStart;
    p.S.set.Prf_Fechaini = health.fechaini;
    p.S.Prf_FechainiO = health.fechainiO;
    p.S.set.Prf_Fechafin = health.fechafin;
    p.W.F_I_SALUD = health.fechainiO;
    p.S.LOC.MOVDEN = movden;
    p.S.LOC.MOVDENSAL = movdensal;
    p.S.LOC.F_FIN = day(2012, 8, 31);
  }
};

struct Case {
  const char* name;
  // The month count is the first positive value of denS, denB and Denom_1, in that order. Zero and
  // negative settings are both passed over: -1 and 12 give 12, while -2 and -3 fall through to
  // Denom_1.
  int32_t denS, denB;
  // Blank counts months of 30 days in a year of 360; J, in either case, counts real days in a year
  // of 365.
  const char* calendar;  // Prf:TipCld
  // A capital S in the first place selects the strict rule: Denom_3 is prorated just when the
  // seniority date lies after the health start before the seniority rule and before the health
  // end. Either limit itself gives no proration.
  const char* noVerAnt;  // Prf:NoVerAnt, 5 characters
  int32_t seniority;
  int32_t employeeStart;  // F_I after the denominators step
  HealthPeriod health;
  // Outside the strict rule, either flag at 1 brings proration even if the seniority date is old.
  // Under the strict rule they do not decide: with both at 1 and the seniority date on the last
  // day, Denom_3 stays whole.
  uint8_t movden, movdensal;
  double denom1;
  int32_t moverden3;
  // Prorated, this is the month count × days / days of the year: 12 × 165 / 360 = 5.5. A result of
  // zero or less is not kept; with -29 days the expected 5.5 is the Denom_1 of that case.
  double denom3;
  // The days counted when prorated, even if negative, otherwise the full 360 or 365. From 1 March
  // to 1 February the 30-day count is -30 + 1 = -29.
  int32_t dayBase3;
};

TEST(REV_DENOM, Denom3FromSettingsAndItsProration) {
  const int32_t sep1 = day(2011, 9, 1);
  const int32_t aug31 = day(2012, 8, 31);
  // Up to 31 August this is 15 + 5 × 30 = 165 days in 30-day months, the 31st counting as the
  // 30th, and 16 + 30 + 31 + 30 + 31 + 31 = 169 real days.
  const int32_t mar16 = day(2012, 3, 16);
  const int32_t jan1 = day(2012, 1, 1);
  const int32_t mar1 = day(2012, 3, 1);
  const int32_t jun30 = day(2012, 6, 30);
  // Earlier than every health start in the table, so the seniority date by itself never causes
  // proration.
  const int32_t old = day(2005, 4, 4);
  // clang-format off
  const Case cases[] = {
      {"worked example", 12, 12, " ", "     ", mar16, mar16, {mar16, mar16, aug31}, 1, 0, 5.5, 1,
       5.5, 165},
      {"present all year", 12, 12, " ", "     ", old, sep1, {sep1, sep1, aug31}, 0, 0, 12, 0, 12,
       360},
      {"present all year, J", 12, 12, "J", "     ", old, sep1, {sep1, sep1, aug31}, 0, 0, 12, 0,
       12, 365},
      {"RetSemDenS 0 uses RetSemDenB", 0, 12, " ", "     ", old, sep1, {sep1, sep1, aug31}, 0, 0,
       12, 0, 12, 360},
      {"worked example, J", 12, 12, "j", "     ", mar16, mar16, {mar16, mar16, aug31}, 1, 0,
       5.5, 1, 169.0 * 12 / 365, 169},
      // Strict rule: the seniority date equals the health start before the
      // seniority rule, so nothing is prorated although Denom_1 was.
      {"strict, dates unset", 12, 12, " ", "S    ", mar16, mar16, {mar16, mar16, aug31}, 1, 0, 5.5,
       0, 12, 360},
      {"strict, seniority inside", 12, 12, " ", "S    ", mar1, mar1, {mar1, jan1, jun30}, 1, 1,
       5.5, 1, 4, 120},
      {"strict, seniority on the end", 12, 12, " ", "S    ", jun30, jun30, {jun30, jan1, jun30}, 1,
       1, 5.5, 0, 12, 360},
      {"strict, seniority before", 12, 12, " ", "S    ", old, sep1, {jan1, jan1, jun30}, 0, 0, 12,
       0, 12, 360},
      {"lower-case s is not strict", 12, 12, " ", "s    ", mar16, mar16, {mar16, mar16, aug31}, 1,
       0, 5.5, 1, 5.5, 165},
      {"seniority after the health start", 12, 12, " ", "     ", mar1, sep1, {jan1, jan1, jun30},
       0, 0, 12, 1, 4, 120},
      {"start moved in the health period", 12, 12, " ", "     ", old, sep1, {jan1, jan1, jun30}, 0,
       1, 12, 1, 6, 180},
      {"proration to 0 or less", 12, 12, " ", "     ", mar1, mar1, {mar1, mar1, day(2012, 2, 1)},
       1, 0, 5.5, 1, 5.5, -29},
      {"no month count at all", 0, 0, " ", "     ", old, sep1, {sep1, sep1, aug31}, 0, 0, 7, 0, 7,
       360},
      // Small month counts; Denom_1 (7) differs from both settings, so a
      // fallback taken by mistake shows.
      {"RetSemDenS 1", 1, 12, " ", "     ", old, sep1, {sep1, sep1, aug31}, 0, 0, 7, 0, 1, 360},
      {"RetSemDenS 1 without RetSemDenB", 1, 0, " ", "     ", old, sep1, {sep1, sep1, aug31}, 0,
       0, 7, 0, 1, 360},
      {"RetSemDenS 2", 2, 12, " ", "     ", old, sep1, {sep1, sep1, aug31}, 0, 0, 7, 0, 2, 360},
      {"RetSemDenS 0 takes RetSemDenB, not Denom_1", 0, 12, " ", "     ", old, sep1,
       {sep1, sep1, aug31}, 0, 0, 7, 0, 12, 360},
      {"RetSemDenS 0 and RetSemDenB 1", 0, 1, " ", "     ", old, sep1, {sep1, sep1, aug31}, 0, 0,
       7, 0, 1, 360},
      {"RetSemDenS negative takes RetSemDenB", -1, 12, " ", "     ", old, sep1,
       {sep1, sep1, aug31}, 0, 0, 7, 0, 12, 360},
      {"both negative: Denom_1", -2, -3, " ", "     ", old, sep1, {sep1, sep1, aug31}, 0, 0, 7, 0,
       7, 360},
      // Mode "J" with a blank proration mode takes the share of the month
      // count: 169 real days of 365.
      {"RetSemDenS 1 prorated, J", 1, 12, "J", "     ", mar16, mar16, {mar16, mar16, aug31}, 1, 0,
       5.5, 1, 169.0 / 365, 169},
      {"RetSemDenS 2 prorated, J", 2, 12, "J", "     ", mar16, mar16, {mar16, mar16, aug31}, 1, 0,
       5.5, 1, 2 * 169.0 / 365, 169},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new fixture for each case keeps DIAS, DIASDEN3 and F_I_ANTERIOR of one run from reaching
    // the next.
    Fixture f;
    Settings& set = f.p.S.set;
    set.RetSemDenS = c.denS;
    set.RetSemDenB = c.denB;
    set.Prf_TipCld = c.calendar;
    set.Prf_NoVerAnt = c.noVerAnt;
    f.setUp(c.seniority, c.employeeStart, c.health, c.movden, c.movdensal);
    f.p.W.Denom_1 = c.denom1;
    // A marker for the check below: DIAS is overwritten by the proration alone.
    f.p.W.DIAS = 31;
    REV_DENOM(f.p);
    const WorkingRecord& W = f.p.W;
    EXPECT_EQ(W.moverden3, c.moverden3) << c.name;
    // Compared with a tolerance because 169 × 12 / 365 has no exact binary value and the order of
    // the operations may change its last digit.
    EXPECT_DOUBLE_EQ(W.Denom_3, c.denom3) << c.name;
    EXPECT_EQ(f.p.S.DIASDEN3, c.dayBase3) << c.name;
    // The proration may count from another day than F_I. In the case with seniority after the
    // health start, F_I is 1 September but the 120 days run from 1 March, so a start left in F_I
    // would reach the later steps.
    EXPECT_EQ(W.F_I, c.employeeStart) << c.name << ": F_I is given back";
    EXPECT_EQ(W.F_I_ANTERIOR, c.employeeStart) << c.name;
    if (c.moverden3 == 0) {
      EXPECT_EQ(W.DIAS, 31) << c.name << ": no proration, DIAS untouched";
    }
    EXPECT_TRUE(f.host.rawLog.empty()) << c.name << ": trace is off";
  }
}

TEST(REV_DENOM, GivesBackAFractionalStartUnchanged) {
  Fixture f;
  f.p.S.set.RetSemDenS = 12;
  // F_I is a double, and saving it in a whole day number would lose the half day. The half day
  // does not change the count either: 1 March to 30 June is 120 days, 4 months.
  f.setUp(day(2012, 3, 1), day(2012, 3, 1) + 0.5,
          {day(2012, 3, 1), day(2012, 1, 1), day(2012, 6, 30)}, 1, 1);
  REV_DENOM(f.p);
  EXPECT_EQ(f.p.W.F_I, day(2012, 3, 1) + 0.5);
  EXPECT_DOUBLE_EQ(f.p.W.Denom_3, 4);
}

TEST(REV_DENOM, TraceOfTheWorkedExample) {
  Fixture f;
  f.p.S.traceSwitch = 1;
  f.p.S.set.RetSemDenS = 12;
  f.p.S.set.RetSemDenB = 12;
  const int32_t mar16 = day(2012, 3, 16);
  f.setUp(mar16, mar16, {mar16, mar16, day(2012, 8, 31)}, 1, 0);
  f.p.W.Denom_1 = 5.5;
  // Denom_2 is set because the last trace line prints it; Denom_3 does not come from it.
  f.p.W.Denom_2 = 5.5;
  REV_DENOM(f.p);
  const std::vector<std::string> expected = {
      " -------REVISA DENOMINADOR 3 EMP:F_ANTIGUEDAD 16.03.2012 Prf:Fechaini 16.03.2012 "
      "Prf:TipCld   PrfDenomina_3 12 PrfDenomina_1 12 PrfDen1Prop     ",
      " calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD 16.03.2012 Prf:Fechaini 16.03.2012 "
      "Prf:FechainiO 16.03.2012 Prf:Fechafin 31.08.2012 Prf:TipCld   DENOM_1$ 5.5 Denom_3$ 12 "
      "PrfDen1Prop      Prf:TipCld   DENOM_1$ 5.5 Denom_3$ 12 PrfDen1Prop      DiaAus# 0 "
      "LOC:MOVDEN 1 Prf:NoVerAnt      ",
      " ---calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD 16.03.2012 Prf:FechainiO "
      "16.03.2012 Prf:Fechaini 16.03.2012 moverden3# 1 Prf:NoVerAnt       F_I$ 16.03.2012 "
      "Denom_3$ 12",
      " EPrfDen1Prop DIAS$ 165 DENOMG$ 12 PrfDen1Prop     ",
      " EN PROPDENO_ FECHA FINAL 31.08.2012 FECHA INICIAL 16.03.2012 DIAS$ 165 DENOMG$ 5.5 "
      "PrfDen1Prop     ",
      " FINAL REVISA DENOMINADOR 3  DENOM_1$ 5.5 DENOM_2$ 5.5 DENOM_3$ 5.5 RetDen1Prop      "
      "DIAS$ 165 RetSemDenB 12 LOC:F_FIN 31.08.2012",
  };
  // The raw log keeps trailing blanks, so the padded width of blank settings is checked too.
  // PrfDenomina_3 shows RetSemDenS and PrfDenomina_1 shows RetSemDenB. DENOMG$ goes from 12 to 5.5
  // between the two proration lines, as 12 × 165 / 360.
  EXPECT_EQ(f.host.rawLog, expected);
}

TEST(REV_DENOM, TraceWithoutProrationAndAMissingSeniorityDate) {
  Fixture f;
  f.p.S.traceSwitch = 1;
  Settings& set = f.p.S.set;
  set.RetSemDenS = 0;
  set.RetSemDenB = 12;
  set.Prf_TipCld = "J";
  set.RetDen1Prop = "PM  ";
  set.Prf_NoVerAnt = "S    ";
  const int32_t sep1 = day(2011, 9, 1);
  // Seniority 0 means no date and is printed as ten blanks. Under the strict rule it does not lie
  // after the health start, so nothing is prorated and the two proration lines are absent from the
  // log.
  f.setUp(0, sep1, {sep1, sep1, day(2012, 8, 31)}, 0, 0);
  f.p.W.Denom_1 = 12;
  f.p.W.Denom_2 = 12;
  f.p.W.DIAS = 31;  // left by an earlier step
  REV_DENOM(f.p);
  const std::string noDate(10, ' ');
  const std::vector<std::string> expected = {
      " -------REVISA DENOMINADOR 3 EMP:F_ANTIGUEDAD " + noDate +
          " Prf:Fechaini 01.09.2011 Prf:TipCld J PrfDenomina_3 0 PrfDenomina_1 12 PrfDen1Prop "
          "PM  ",
      " calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD " + noDate +
          " Prf:Fechaini 01.09.2011 Prf:FechainiO 01.09.2011 Prf:Fechafin 31.08.2012 "
          "Prf:TipCld J DENOM_1$ 12 Denom_3$ 12 PrfDen1Prop PM   Prf:TipCld J DENOM_1$ 12 "
          "Denom_3$ 12 PrfDen1Prop PM   DiaAus# 0 LOC:MOVDEN 0 Prf:NoVerAnt S    ",
      " ---calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD " + noDate +
          " Prf:FechainiO 01.09.2011 Prf:Fechaini 01.09.2011 moverden3# 0 Prf:NoVerAnt S     "
          "F_I$ 01.09.2011 Denom_3$ 12",
      " FINAL REVISA DENOMINADOR 3  DENOM_1$ 12 DENOM_2$ 12 DENOM_3$ 12 RetDen1Prop PM   "
      "DIAS$ 31 RetSemDenB 12 LOC:F_FIN 31.08.2012",
  };
  EXPECT_EQ(f.host.rawLog, expected);
  // The full year of calendar J, because no days were counted. DIAS still shows the 31 of the
  // earlier step in the last line.
  EXPECT_EQ(f.p.S.DIASDEN3, 365);
}

// The health step's absence reduction waits for an absence counter that
// nothing raises: absence days left by the absence review change nothing.
TEST(REV_DENOM, AbsenceDaysDoNotReduceDenom3) {
  Fixture f;
  f.p.S.set.RetSemDenS = 12;
  const int32_t sep1 = day(2011, 9, 1);
  // An old seniority date and both flags at 0 rule out proration, so a lower Denom_3 could only
  // come from the absence days.
  f.setUp(day(2005, 1, 1), sep1, {sep1, sep1, day(2012, 8, 31)}, 0, 0);
  f.p.W.wDiaAus = 30;
  REV_DENOM(f.p);
  // Thirty days are one month of the 30-day count, so a reduction would show here as 11 and in the
  // day base as 330.
  EXPECT_EQ(f.p.W.Denom_3, 12);
  EXPECT_EQ(f.p.S.DIASDEN3, 360);
}

}  // namespace
}  // namespace kvpl3
