// calculaDenominadores and PROPDENO_: the month counts of the settings, their
// proration for a hire inside the period, the cut-off split and the trace.
#include "denominators/denominators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

// Checks how month counts from the settings become the denominators of one employee. PROPDENO_
// takes two dates and a count from the working record, stores the days in DIAS and overwrites the
// count in DENOMG. calculaDenominadores picks three counts, prorates them through PROPDENO_ for a
// hire inside the period, lets a Denom_4 of zero or below fall back to Denom_1, takes off absences
// and then splits at a cut-off date. Settings and results sit in one Procedure that can serve
// several employees in turn, so some tests also fix what a later call inherits.
int32_t day(int32_t y, int32_t m, int32_t d) { return dayNumberOf(y, m, d); }

// The golden compares the padding as well: it reads host.rawLog, the lines
// exactly as appended (host.log drops the trailing blanks).
struct Fixture {
  // Declared before p, whose initializer calls it: members are built in declaration order, so
  // swapping the two would use the host before it exists.
  testing::MemoryHost host;
  Procedure p = host.makeProcedure();

  Fixture() {
    host.EMP.TIPO_NOM = "01";
    host.payrollTypes = {"01"};
  }

  // What the employee cycle has done before the denominators run.
  void startEmployee(int32_t firstDay, int32_t lastDay, int32_t seniority) {
    p.S.LOC.F_INI = firstDay;
    p.S.LOC.F_FIN = lastDay;
    // For a hire inside the period the denominators step sets MOVDEN to 1 and moves W.F_I to the
    // hire date, so both are put back here for the next employee. The split fields are not
    // touched, which the carry-over test depends on.
    p.S.LOC.MOVDEN = 0;
    p.W.F_I = firstDay;
    p.EMP.F_ANTIGUEDAD = seniority;
  }
};

// ------------------------------------------------------------ PROPDENO_ --

struct ProrationCase {
  const char* name;
  const char* calendar;  // Prf:TipCld
  const char* mode;      // RetDen1Prop, 4 characters
  int32_t from;
  int32_t to;
  double denominator;
  double days;
  double prorated;
};

// In 30-day mode the days are 360 per year plus 30 per month plus end day less start day plus 1:
// 16 March to 31 August is 5 x 30 + 30 - 16 + 1 = 165. Blank and X divide by 30 and P takes days x
// count / 360. PM works like P for a count of 13 at 331 days but not at 330, PC for 13 at 360 days
// but not at 359; otherwise both divide by 30. Mode J has 365 in place of 360, and there P divides
// by 30 while blank is proportional.
TEST(PROPDENO_, CountsTheDaysAndProratesByModeAndCalendar) {
  // clang-format off
  const ProrationCase cases[] = {
      // 30-day mode: the end day is capped at 30, the start day never.
      {"hire worked example", " ", "    ", day(2012, 3, 16), day(2012, 8, 31), 12, 165, 5.5},
      {"P proportional", " ", "P   ", day(2012, 3, 16), day(2012, 8, 31), 12, 165, 5.5},
      {"PM 13 at 165 days", " ", "PM  ", day(2012, 3, 16), day(2012, 8, 31), 13, 165, 5.5},
      {"end on the 31st", " ", "    ", day(2012, 3, 16), day(2012, 3, 31), 12, 15, 0.5},
      {"end on the 30th", " ", "    ", day(2012, 3, 16), day(2012, 3, 30), 12, 15, 0.5},
      {"start on the 31st, end 31st", " ", "    ", day(2012, 3, 31), day(2012, 3, 31), 12, 0, 0},
      {"start on the 31st, end 30th", " ", "P   ", day(2012, 5, 31), day(2012, 5, 30), 12, 0, 0},
      {"February end not raised", " ", "    ", day(2012, 2, 1), day(2012, 2, 29), 12, 29,
       29.0 / 30},
      {"PM 13 at 331 days", " ", "PM  ", day(2011, 1, 1), day(2011, 12, 1), 13, 331,
       331.0 * 13 / 360},
      {"PM 13 at 330 days", " ", "PM  ", day(2011, 1, 1), day(2011, 11, 30), 13, 330, 11},
      {"PC 13 at 360 days", " ", "PC  ", day(2011, 1, 1), day(2011, 12, 30), 13, 360, 13},
      {"PC 13 at 359 days", " ", "PC  ", day(2011, 1, 1), day(2011, 12, 29), 13, 359,
       359.0 / 30},
      {"PC 6 at 360 days", " ", "PC  ", day(2011, 1, 1), day(2011, 12, 30), 6, 360, 12},
      {"PM 6 at 331 days", " ", "PM  ", day(2011, 1, 1), day(2011, 12, 1), 6, 331, 331.0 / 30},
      {"lower-case p is P", " ", "p   ", day(2012, 3, 16), day(2012, 8, 31), 6, 165,
       165.0 * 6 / 360},
      {"lower-case pm is PM", " ", "pm  ", day(2011, 1, 1), day(2011, 12, 1), 13, 331,
       331.0 * 13 / 360},
      {"X is the month count", " ", "X   ", day(2012, 3, 16), day(2012, 8, 31), 6, 165, 5.5},
      // Mode "J": real days, formulas swapped, "P" compared exactly.
      {"J with P", "J", "P   ", day(2011, 1, 1), day(2011, 12, 31), 12, 365, 365.0 / 30},
      {"J with blank", "J", "    ", day(2011, 1, 1), day(2011, 12, 31), 12, 365, 12},
      {"j lower case is J", "j", "    ", day(2011, 1, 1), day(2011, 12, 31), 12, 365, 12},
      {"J with lower-case p", "J", "p   ", day(2011, 1, 1), day(2011, 12, 31), 6, 365, 6},
      {"J with PM", "J", "PM  ", day(2012, 3, 16), day(2012, 8, 31), 13, 169,
       169.0 * 13 / 365},
      {"J end on the 31st", "J", "P   ", day(2012, 3, 16), day(2012, 3, 31), 12, 16, 16.0 / 30},
  };
  // clang-format on
  for (const ProrationCase& c : cases) {
    Fixture f;
    f.p.S.set.Prf_TipCld = c.calendar;
    f.p.S.set.RetDen1Prop = c.mode;
    f.p.W.F_I = c.from;
    f.p.W.FECHA_FINAL = c.to;
    // DENOMG carries the count in and the prorated value out, so it is set anew before the call.
    f.p.W.DENOMG = c.denominator;
    PROPDENO_(f.p);
    EXPECT_EQ(f.p.W.DIAS, c.days) << c.name;
    EXPECT_DOUBLE_EQ(f.p.W.DENOMG, c.prorated)
        << c.name << ": calendar '" << c.calendar << "' mode '" << c.mode << "' denominator "
        << c.denominator;
    // calculaDenominadores calls PROPDENO_ three times in a row from the same start date; a
    // changed F_I would shift the second and third day counts.
    EXPECT_EQ(f.p.W.F_I, c.from) << c.name;
  }
}

// A start date held with a fraction counts from its whole day, in the
// real-day mode as in the 30-day mode.
TEST(PROPDENO_, FractionalDatesCountAsTheirWholeDays) {
  struct Case {
    const char* calendar;
    double from;
    double to;
    double days;
  };
  // clang-format off
  const Case cases[] = {
      {"J", day(2011, 1, 1) + 0.5, static_cast<double>(day(2011, 12, 31)), 365},
      {"J", static_cast<double>(day(2011, 1, 1)), day(2011, 12, 31) + 0.75, 365},
      {" ", day(2011, 1, 1) + 0.5, day(2011, 12, 31) + 0.75, 360},
  };
  // clang-format on
  for (const Case& c : cases) {
    Fixture f;
    f.p.S.set.Prf_TipCld = c.calendar;
    f.p.S.set.RetDen1Prop = "    ";
    // A fraction left in would show in mode J: 31 December less 1 January plus 1 is 365, but a
    // start half a day later would give 364.5 and an end 0.75 later 365.75.
    f.p.W.F_I = c.from;
    f.p.W.FECHA_FINAL = c.to;
    f.p.W.DENOMG = 12;
    PROPDENO_(f.p);
    EXPECT_EQ(f.p.W.DIAS, c.days) << "calendar '" << c.calendar << "' from " << c.from << " to "
                                  << c.to;
  }
}

TEST(PROPDENO_, CapsTheEndDayInDiaFinOnlyInThirtyDayMode) {
  Fixture f;
  f.p.W.F_I = day(2012, 3, 16);
  f.p.W.FECHA_FINAL = day(2012, 8, 31);
  f.p.W.DENOMG = 12;
  PROPDENO_(f.p);
  EXPECT_EQ(f.p.W.DIA_FIN, 30);

  // Neither the previous call nor the next end date gives 7, so the 17 below proves a fresh write.
  // It also shows that an end day under 30 is stored as it is.
  f.p.W.DIA_FIN = 7;
  f.p.W.FECHA_FINAL = day(2012, 8, 17);
  PROPDENO_(f.p);
  EXPECT_EQ(f.p.W.DIA_FIN, 17);

  f.p.S.set.Prf_TipCld = "J";
  // Ends on the 31st again: had mode J written the field, it would hold 30 or 31 and not the 17 of
  // the call before.
  f.p.W.FECHA_FINAL = day(2012, 8, 31);
  PROPDENO_(f.p);
  EXPECT_EQ(f.p.W.DIA_FIN, 17) << "mode J leaves DIA_FIN alone";
}

TEST(PROPDENO_, TraceLinesInBothModes) {
  Fixture f;
  f.p.S.traceSwitch = 1;
  f.p.S.set.RetDen1Prop = "PM  ";
  f.p.W.F_I = day(2012, 3, 16);
  f.p.W.FECHA_FINAL = day(2012, 8, 31);
  f.p.W.DENOMG = 13;
  PROPDENO_(f.p);
  // RetDen1Prop stays PM, which is proportional in mode J: 12 x 169 / 365 = 5.5562, with 169 real
  // days where the first call counted 165.
  f.p.S.set.Prf_TipCld = "J";
  f.p.W.DENOMG = 12;
  PROPDENO_(f.p);
  const std::vector<std::string> expected = {
      " EPrfDen1Prop DIAS$ 165 DENOMG$ 13 PrfDen1Prop PM  ",
      " EN PROPDENO_ FECHA FINAL 31.08.2012 FECHA INICIAL 16.03.2012 DIAS$ 165 DENOMG$ 5.5 "
      "PrfDen1Prop PM  ",
      // Mode "J" writes no P1 line.
      " EN PROPDENO_ FECHA FINAL 31.08.2012 FECHA INICIAL 16.03.2012 DIAS$ 169 DENOMG$ "
      "5.55616438356164 PrfDen1Prop PM  ",
  };
  EXPECT_EQ(f.host.rawLog, expected);
}

// ------------------------------------------------- calculaDenominadores --

struct DenominatorCase {
  const char* name;
  // RetSemDenB, RetSemDenP and RetSemDenD, the sources of Denom_1, Denom_2 and Denom_4 in that
  // order. Zero or below in the second takes the first; zero or below in the third takes the
  // second setting as read, even if that is itself zero or negative.
  int32_t denB, denP, denD;
  const char* calendar;
  const char* mode;
  int32_t seniority;  // the period is 1 Sep 2011 to 31 Aug 2012
  double denom1, denom2, denom4;
  // The days behind the denominators: 360 for a whole period, 365 in mode J, or the days counted
  // from the hire date.
  int32_t dayBase;
  uint8_t movden;
  // Two decimals, right-aligned in seven characters: 359 / 30 = 11.966... reads "  11.97".
  const char* denom1Text;
};

// Proration needs a hire date later than the first day: a date of 0 or one equal to the start
// leaves the counts whole. It comes before the fallback to Denom_1, so with 12, 0, 0 and P the
// Denom_4 of 0 stays 0 x 165 / 360 = 0 and then takes the already prorated 5.5. In blank mode the
// same 0 becomes 165 / 30 = 5.5 by itself.
TEST(calculaDenominadores, MonthCountsFallbacksAndHireProration) {
  const int32_t first = day(2011, 9, 1);
  const int32_t last = day(2012, 8, 31);
  // clang-format off
  const DenominatorCase cases[] = {
      {"whole period, fallbacks", 12, 0, 0, " ", "    ", day(2010, 5, 4), 12, 12, 12, 360, 0,
       "  12.00"},
      {"whole period, J", 12, 0, 0, "J", "    ", day(2010, 5, 4), 12, 12, 12, 365, 0, "  12.00"},
      {"own settings", 12, 9, 6, " ", "    ", day(2010, 5, 4), 12, 9, 6, 360, 0, "  12.00"},
      {"missing seniority", 12, 0, 0, " ", "    ", 0, 12, 12, 12, 360, 0, "  12.00"},
      {"seniority equal to the start", 12, 0, 0, " ", "    ", first, 12, 12, 12, 360, 0,
       "  12.00"},
      {"hire worked example", 12, 0, 0, " ", "    ", day(2012, 3, 16), 5.5, 5.5, 5.5, 165, 1,
       "   5.50"},
      {"hire with P", 12, 0, 0, " ", "P   ", day(2012, 3, 16), 5.5, 5.5, 5.5, 165, 1,
       "   5.50"},
      {"hire one day after the start", 12, 0, 0, " ", "    ", first + 1, 359.0 / 30,
       359.0 / 30, 359.0 / 30, 359, 1, "  11.97"},
      // Denom_4 takes the setting of Denom_2 (0), not Denom_2 (13): 0 is not
      // the 13 that "PM" prorates proportionally.
      {"Denom_4 from RetSemDenP", 13, 0, 0, " ", "PM  ", first + 1, 359.0 * 13 / 360,
       359.0 * 13 / 360, 359.0 / 30, 359, 1, "  12.96"},
      // "P" prorates the negative Denom_4 (from RetSemDenP) to a negative
      // count, which then falls back to Denom_1.
      {"negative Denom_4 falls back", 12, -3, 0, " ", "P   ", day(2012, 3, 16), 5.5, 5.5, 5.5,
       165, 1, "   5.50"},
      {"J hire", 12, 0, 0, "J", "    ", day(2012, 3, 16), 169.0 * 12 / 365, 169.0 * 12 / 365,
       169.0 * 12 / 365, 169, 1, "   5.56"},
      {"no RetSemDenB", 0, 0, 0, " ", "P   ", day(2010, 5, 4), 0, 0, 0, 360, 0, "   0.00"},
  };
  // clang-format on
  for (const DenominatorCase& c : cases) {
    Fixture f;
    f.p.S.set.RetSemDenB = c.denB;
    f.p.S.set.RetSemDenP = c.denP;
    f.p.S.set.RetSemDenD = c.denD;
    f.p.S.set.Prf_TipCld = c.calendar;
    f.p.S.set.RetDen1Prop = c.mode;
    f.startEmployee(first, last, c.seniority);
    calculaDenominadores(f.p);
    const WorkingRecord& W = f.p.W;
    EXPECT_DOUBLE_EQ(W.Denom_1, c.denom1) << c.name;
    EXPECT_DOUBLE_EQ(W.Denom_2, c.denom2) << c.name;
    EXPECT_DOUBLE_EQ(W.Denom_4, c.denom4) << c.name;
    EXPECT_EQ(f.p.S.DIASDEN1, c.dayBase) << c.name;
    EXPECT_EQ(f.p.S.DIASDEN2, c.dayBase) << c.name;
    EXPECT_EQ(f.p.S.DIASDEN4, c.dayBase) << c.name;
    EXPECT_EQ(f.p.S.LOC.MOVDEN, c.movden) << c.name;
    // The start date moves together with MOVDEN, and the cut-off split then counts from the hire
    // date instead of the first day of the period.
    EXPECT_EQ(W.F_I, c.movden ? c.seniority : first) << c.name;
    EXPECT_EQ(f.p.S.LOC.DENOM_1.text(), c.denom1Text) << c.name;
    EXPECT_TRUE(f.host.log.empty()) << c.name << ": trace is off";
  }
}

// Month counts of one, two, zero and below for each setting, over a whole
// period: the values that steps 3 and 4 choose (trace line 3, before the
// fallbacks to Denom_1) and the denominators that the step leaves.
TEST(calculaDenominadores, SmallMonthCounts) {
  struct Case {
    int32_t denB, denP, denD;
    int32_t chosen2, chosen4;  // Denom_2 and Denom_4 before the fallbacks
    double denom1, denom2, denom4;
  };
  // clang-format off
  const Case cases[] = {
      {12, 1, 0, 1, 1, 12, 1, 1},      // Denom_4 takes the setting RetSemDenP
      {12, 6, 1, 6, 1, 12, 6, 1},
      {12, 0, 1, 12, 1, 12, 12, 1},
      {12, 1, 2, 1, 2, 12, 1, 2},
      {12, 2, 2, 2, 2, 12, 2, 2},
      {1, 0, 0, 1, 0, 1, 1, 1},        // Denom_4 0 falls back to Denom_1
      {1, 1, 1, 1, 1, 1, 1, 1},
      {2, 0, 0, 2, 0, 2, 2, 2},
      {1, 12, 6, 12, 6, 1, 12, 6},
      {0, 1, 1, 1, 1, 0, 1, 1},
      {12, 0, 0, 12, 0, 12, 12, 12},
      {12, 6, 0, 6, 6, 12, 6, 6},      // 0 takes RetSemDenP, not Denom_1
      {12, -1, 0, 12, -1, 12, 12, 12}, // a negative RetSemDenP reaches Denom_4
      {12, 6, -2, 6, 6, 12, 6, 6},     // a negative RetSemDenD takes RetSemDenP
      {12, -1, -1, 12, -1, 12, 12, 12},
      {-1, 0, 0, -1, 0, -1, -1, -1},   // nothing raises a negative RetSemDenB
  };
  // clang-format on
  for (const Case& c : cases) {
    Fixture f;
    // The counts before the fallback can be seen only in the trace, since the working record
    // already holds the final ones. For 12, -1, 0 the trace shows Denom_4 as -1 while W.Denom_4
    // ends at 12.
    f.p.S.traceSwitch = 1;
    f.p.S.set.RetSemDenB = c.denB;
    f.p.S.set.RetSemDenP = c.denP;
    f.p.S.set.RetSemDenD = c.denD;
    // Hired before the period, so no proration hides which setting was chosen.
    f.startEmployee(day(2011, 9, 1), day(2012, 8, 31), day(2010, 5, 4));
    calculaDenominadores(f.p);
    const std::string name = "RetSemDenB " + std::to_string(c.denB) + " RetSemDenP " +
                             std::to_string(c.denP) + " RetSemDenD " + std::to_string(c.denD);
    const WorkingRecord& W = f.p.W;
    EXPECT_DOUBLE_EQ(W.Denom_1, c.denom1) << name;
    EXPECT_DOUBLE_EQ(W.Denom_2, c.denom2) << name;
    EXPECT_DOUBLE_EQ(W.Denom_4, c.denom4) << name;
    ASSERT_GE(f.host.rawLog.size(), 3u) << name;
    // Matched against the end of the line, because the dates and the calendar come first in it.
    const std::string chosen = " DENOM_1$ " + std::to_string(c.denB) + " Denom_2$ " +
                               std::to_string(c.chosen2) + " PrfDen1Prop      Denom_4$ " +
                               std::to_string(c.chosen4);
    const std::string& line3 = f.host.rawLog[2];
    // The length test has to come first: sizes are unsigned, so a shorter line would make the
    // subtraction wrap around and compare throw std::out_of_range.
    EXPECT_TRUE(line3.size() >= chosen.size() &&
                line3.compare(line3.size() - chosen.size(), chosen.size(), chosen) == 0)
        << name << ": " << line3;
  }
}

// A month count of one is prorated like any other: "P" takes the share of
// it that the days worked stand for, the month count mode ignores it.
TEST(calculaDenominadores, OneMonthProratedForAHire) {
  struct Case {
    int32_t denB, denP, denD;
    const char* mode;
    double denom1, denom2, denom4;
  };
  // Under P a count of 1 becomes 1 x 165 / 360, about 0.458 months; 6 gives 2.75 and 12 gives 5.5.
  // Blank mode divides the days by 30 whatever the count is, hence 5.5 even for a count of 1.
  const double share = 165.0 / 360;  // 16 Mar to 31 Aug of a year from 1 Sep
  // clang-format off
  const Case cases[] = {
      {1, 0, 0, "P   ", share, share, share},  // Denom_4 (0) prorates to 0: Denom_1
      {12, 1, 0, "P   ", 5.5, share, share},
      {12, 6, 1, "P   ", 5.5, 6 * share, share},
      {1, 1, 1, "    ", 5.5, 5.5, 5.5},
  };
  // clang-format on
  for (const Case& c : cases) {
    Fixture f;
    f.p.S.set.RetSemDenB = c.denB;
    f.p.S.set.RetSemDenP = c.denP;
    f.p.S.set.RetSemDenD = c.denD;
    f.p.S.set.RetDen1Prop = c.mode;
    f.startEmployee(day(2011, 9, 1), day(2012, 8, 31), day(2012, 3, 16));
    calculaDenominadores(f.p);
    const std::string name = "RetSemDenB " + std::to_string(c.denB) + " RetSemDenP " +
                             std::to_string(c.denP) + " RetSemDenD " + std::to_string(c.denD) +
                             " mode '" + c.mode + "'";
    EXPECT_DOUBLE_EQ(f.p.W.Denom_1, c.denom1) << name;
    EXPECT_DOUBLE_EQ(f.p.W.Denom_2, c.denom2) << name;
    EXPECT_DOUBLE_EQ(f.p.W.Denom_4, c.denom4) << name;
    EXPECT_EQ(f.p.S.DIASDEN1, 165) << name;
  }
}

struct SplitCase {
  const char* name;
  int32_t denB, denP;
  const char* calendar;
  // "S" in either case sets the split denominators back to the whole Denom_1 and Denom_2; blank
  // and "N" keep the shares.
  const char* keepWhole;  // RetSinDivDen
  int32_t cutOff;         // the period is 1 Dec 2011 to 30 Nov 2012
  // The first part runs from F_I to the cut-off, the second from the day after it to the last day.
  // A base is days / 30; Denom11 is its base x Denom_1 / 12, and Denom12 is what that leaves of
  // Denom_1.
  double base11, denom11, denom12;
  double base21, denom21, denom22;
};

// The end day is not capped here, unlike in PROPDENO_: 1 to 31 December is 31 days and gives 31 /
// 30, and 1 January to 30 November gives 330 / 30 = 11, so the bases can add up to more than 12. A
// cut-off before the period gives a negative base: 15 November 2011 is -15 / 30 = -0.5. The base
// is kept, the share made from it becomes 0, and a remainder may go negative: 12 - 12.5 = -0.5.
TEST(calculaDenominadores, CutOffSplit) {
  // clang-format off
  const SplitCase cases[] = {
      {"worked split", 12, 0, " ", " ", day(2011, 12, 31), 31.0 / 30, 31.0 / 30,
       12 - 31.0 / 30, 11, 11, 1},
      {"worked split, S", 12, 0, " ", "S", day(2011, 12, 31), 31.0 / 30, 12, 12, 11, 12, 12},
      {"worked split, s", 12, 0, " ", "s", day(2011, 12, 31), 31.0 / 30, 12, 12, 11, 12, 12},
      {"worked split, N", 12, 0, " ", "N", day(2011, 12, 31), 31.0 / 30, 31.0 / 30,
       12 - 31.0 / 30, 11, 11, 1},
      // The split counts 30-day months in mode "J" too.
      {"worked split, J", 12, 0, "J", " ", day(2011, 12, 31), 31.0 / 30, 31.0 / 30,
       12 - 31.0 / 30, 11, 11, 1},
      // Denom21 is scaled by Denom_1, Denom22 is what Denom_2 leaves.
      {"Denom_2 differs", 12, 6, " ", " ", day(2011, 12, 31), 31.0 / 30, 31.0 / 30,
       12 - 31.0 / 30, 11, 11, -5},
      {"Denom_2 differs, S", 12, 6, " ", "S", day(2011, 12, 31), 31.0 / 30, 12, 12, 11, 6, 6},
      {"cut-off before the period", 12, 0, " ", " ", day(2011, 11, 15), -0.5, 0, 12, 12.5, 12.5,
       -0.5},
      {"cut-off after the period", 12, 0, " ", " ", day(2012, 12, 15), 12.5, 12.5, -0.5, -0.5, 0,
       12},
      {"cut-off on the last day", 12, 0, " ", " ", day(2012, 11, 30), 12, 12, 0, 0, 0, 12},
  };
  // clang-format on
  for (const SplitCase& c : cases) {
    Fixture f;
    f.p.S.set.RetSemDenB = c.denB;
    f.p.S.set.RetSemDenP = c.denP;
    f.p.S.set.Prf_TipCld = c.calendar;
    f.p.S.set.RetSinDivDen = c.keepWhole;
    f.p.S.set.RetFechaCorte = c.cutOff;
    // The early hire date keeps proration out, so the month counts reach the split unchanged.
    f.startEmployee(day(2011, 12, 1), day(2012, 11, 30), day(2009, 1, 1));
    calculaDenominadores(f.p);
    const WorkingRecord& W = f.p.W;
    EXPECT_DOUBLE_EQ(W.Denombase11, c.base11) << c.name;
    EXPECT_DOUBLE_EQ(W.Denom11, c.denom11) << c.name;
    EXPECT_DOUBLE_EQ(W.Denom12, c.denom12) << c.name;
    EXPECT_DOUBLE_EQ(W.Denombase21, c.base21) << c.name;
    EXPECT_DOUBLE_EQ(W.Denom21, c.denom21) << c.name;
    EXPECT_DOUBLE_EQ(W.Denom22, c.denom22) << c.name;
    EXPECT_DOUBLE_EQ(W.Meses, c.base21) << c.name << ": Meses is the second period's";
    // The second part starts the day after the cut-off, so the cut-off day itself belongs to the
    // first part.
    EXPECT_EQ(W.F_CORTE1, c.cutOff + 1) << c.name;
    // DIAS keeps the day count of the part computed last. The second bases in the table are whole
    // or half months, so multiplying by 30 is exact and EXPECT_EQ can be used.
    EXPECT_EQ(W.DIAS, c.base21 * 30) << c.name;
    EXPECT_EQ(W.F_I, day(2011, 12, 1)) << c.name;
  }
}

TEST(calculaDenominadores, SplitFieldsCarryOverWhenTheCutOffIsRemoved) {
  Fixture f;
  f.p.S.traceSwitch = 1;
  f.p.S.set.RetSemDenB = 12;
  f.p.S.set.RetFechaCorte = day(2011, 12, 31);
  f.startEmployee(day(2011, 12, 1), day(2012, 11, 30), day(2009, 1, 1));
  calculaDenominadores(f.p);
  // A copy, not a reference: the second call works on the same record, and a reference would
  // compare that record with itself.
  const WorkingRecord first = f.p.W;

  // The next employee has no cut-off and is hired inside the period.
  f.p.S.set.RetFechaCorte = 0;
  // With blank mode and a hire on 1 September, the days to 30 November give 90 / 30 = 3. Denom_1
  // thus proves that the second call did its work while the split fields stayed as they were.
  f.p.S.set.RetSemDenB = 6;
  // Emptied so that the last line checked below can come only from the second call.
  f.host.rawLog.clear();
  f.startEmployee(day(2011, 12, 1), day(2012, 11, 30), day(2012, 9, 1));
  calculaDenominadores(f.p);
  const WorkingRecord& W = f.p.W;
  EXPECT_DOUBLE_EQ(W.Denom_1, 3);
  // With RetFechaCorte at 0 the split is skipped and its fields are not cleared, so a filled
  // Denom11 does not mean that the current employee has a cut-off.
  EXPECT_EQ(W.Denom11, first.Denom11);
  EXPECT_EQ(W.Denom12, first.Denom12);
  EXPECT_EQ(W.Denom21, first.Denom21);
  EXPECT_EQ(W.Denom22, first.Denom22);
  EXPECT_EQ(W.Meses, first.Meses);
  EXPECT_EQ(W.Denombase11, first.Denombase11);
  EXPECT_EQ(W.Denombase21, first.Denombase21);
  EXPECT_EQ(W.F_CORTE1, first.F_CORTE1);
  ASSERT_FALSE(f.host.rawLog.empty());
  EXPECT_EQ(f.host.rawLog.back(),
            " DENOM_1$ 3 DENOM_2$ 3 Denom11$ 1.03333333333333 Denom12$ 10.9666666666667 "
            "Denom21$ 11 Denom22$ 1 RetSinDivDen   Denombase11$ 1.03333333333333 "
            "Denombase21$ 11");
}

// The line number counts from 0, as the index does. DIAS$ is 0 in this line because neither a
// proration nor a split has run to count days.
TEST(calculaDenominadores, LineSixShowsWhateverDenom3Holds) {
  Fixture f;
  f.p.S.traceSwitch = 1;
  f.p.S.set.RetSemDenB = 12;
  f.startEmployee(day(2011, 9, 1), day(2012, 8, 31), day(2005, 1, 1));
  calculaDenominadores(f.p);
  const std::string firstEmployee =
      " Fin calculaDenominadores DENOM_1$ 12 DENOM_2$ 12 DENOM_3$ 0 Denom_4$ 12 RetDen1Prop  "
      "    DIAS$ 0 RetSemDenB 12";
  ASSERT_EQ(f.host.rawLog.size(), 8u);
  EXPECT_EQ(f.host.rawLog[6], firstEmployee);

  // The health step of the first employee left its Denom_3 behind.
  f.p.W.Denom_3 = 7.25;
  // Emptied so that index 6 refers to the second call. startEmployee is not needed again: with a
  // hire before the period the first call moved neither F_I nor MOVDEN.
  f.host.rawLog.clear();
  calculaDenominadores(f.p);
  ASSERT_EQ(f.host.rawLog.size(), 8u);
  EXPECT_EQ(f.host.rawLog[6],
            " Fin calculaDenominadores DENOM_1$ 12 DENOM_2$ 12 DENOM_3$ 7.25 Denom_4$ 12 "
            "RetDen1Prop      DIAS$ 0 RetSemDenB 12");
  EXPECT_EQ(f.p.W.Denom_3, 7.25) << "the denominators step never writes Denom_3";
}

// The whole log of one employee: hired inside the period, proportional
// proration, absences, a cut-off with the whole denominators kept.
TEST(calculaDenominadores, GoldenLogOfOneEmployee) {
  // Proration gives 5.5, 5.5 and 0, and the 0 takes 5.5 before the absences are applied. The 10
  // absent days bring all three to 5.5 x 155 / 165 = 5.1667. The split works on that reduced value
  // and from the hire date: 16 March to 31 May is 76 days, and 76 / 30 x 5.1667 / 12 = 1.0907.
  // RetSinDivDen S then puts 5.1667 back in the four split denominators, while the bases 76 / 30
  // and 91 / 30 remain.
  Fixture f;
  Settings& set = f.p.S.set;
  f.p.S.traceSwitch = 1;
  set.RetSemDenB = 12;
  set.RetSemDenP = 0;
  set.RetSemDenS = 12;
  set.RetSemDenD = 0;
  set.RetDen1Prop = "P   ";
  set.Prf_TipCld = " ";
  set.RetSemPm1Ps3 = "A";
  set.RetTipAu = "    ";
  set.RteAgrup_Cpt_Au = "AUS ";
  set.RetFechaCorte = day(2012, 5, 31);
  set.RetSinDivDen = "S";
  // The 10 days from 10 April count in full; had the second absence been taken as well, the log
  // would show 14.
  f.host.absences = {{"E001", "AUS", "M", day(2012, 4, 10), 10},
                     {"E001", "AUS", "M", day(2012, 3, 1), 4}};  // before F_I
  f.startEmployee(day(2011, 9, 1), day(2012, 8, 31), day(2012, 3, 16));
  calculaDenominadores(f.p);

  const std::vector<std::string> expected = {
      std::string(35, ' '),
      " Inicia calculaDenominadores PrfDenomina_1 12 PrfDenomina_2 0 PrfDenomina_3 12 "
      "PrfDenomina_4 0",
      " CalculaDenominadores antes de EMP:F_ANTIGUEDAD 16.03.2012 LOC:F_INI 01.09.2011 "
      "Prf:TipCld   DENOM_1$ 12 Denom_2$ 12 PrfDen1Prop P    Denom_4$ 0",
      " EMP:F_ANTIGUEDAD 16.03.2012 LOC:F_INI 01.09.2011 F_I$ 01.09.2011",
      " EPrfDen1Prop DIAS$ 165 DENOMG$ 12 PrfDen1Prop P   ",
      " EN PROPDENO_ FECHA FINAL 31.08.2012 FECHA INICIAL 16.03.2012 DIAS$ 165 DENOMG$ 5.5 "
      "PrfDen1Prop P   ",
      " EPrfDen1Prop DIAS$ 165 DENOMG$ 12 PrfDen1Prop P   ",
      " EN PROPDENO_ FECHA FINAL 31.08.2012 FECHA INICIAL 16.03.2012 DIAS$ 165 DENOMG$ 5.5 "
      "PrfDen1Prop P   ",
      " EPrfDen1Prop DIAS$ 165 DENOMG$ 0 PrfDen1Prop P   ",
      " EN PROPDENO_ FECHA FINAL 31.08.2012 FECHA INICIAL 16.03.2012 DIAS$ 165 DENOMG$ 0 "
      "PrfDen1Prop P   ",
      " Prf:TipCld   DIASDEN1 165 DIASDEN2 165 F_I$ 16.03.2012",
      " RevisaAusencias RetSemPm1Ps3 A RetTipAu      RteAgrup_Cpt_Au AUS ",
      " wDiaAus$ 10 RetTipAu M    RteAgrup_Cpt_Au AUS  F_I$ 16.03.2012 LOC:F_FIN 31.08.2012",
      " wDiaAus$ 10 Denom_1$ 5.5 DIASDEN1 165",
      " Nuevo Denom_1$ 5.16666666666667",
      " wDiaAus$ 10 Denom_2$ 5.5 DIASDEN2 165",
      " Nuevo Denom_2$ 5.16666666666667",
      " wDiaAus$ 10 Denom_4$ 5.5 DIASDEN4 165",
      " Nuevo Denom_4$ 5.16666666666667",
      " Fin calculaDenominadores DENOM_1$ 5.16666666666667 DENOM_2$ 5.16666666666667 "
      "DENOM_3$ 0 Denom_4$ 5.16666666666667 RetDen1Prop P    DIAS$ 165 RetSemDenB 12",
      " Meses$ 2.53333333333333 DIAS$ 76 PrfFechaCorte 31.05.2012 f_I$ 16.03.2012 "
      "Denom_1$ 5.16666666666667 Denom11$ 1.09074074074074 Denom12$ 4.07592592592593",
      " RetSinDivDen S Denom11$ 5.16666666666667 Denom12$ 5.16666666666667",
      " Meses$ 3.03333333333333 DIAS$ 91 PrfFechaCorte 31.05.2012 f_I$ 16.03.2012 "
      "Denom_1$ 5.16666666666667 Denom21$ 1.30601851851852 Denom_2$ 5.16666666666667 "
      "Denom22$ 3.86064814814815",
      " RetSinDivDen S Denom21$ 5.16666666666667 Denom22$ 5.16666666666667",
      " RetSinDivDen S Denom11$ 5.16666666666667 Denom12$ 5.16666666666667",
      " DENOM_1$ 5.16666666666667 DENOM_2$ 5.16666666666667 Denom11$ 5.16666666666667 "
      "Denom12$ 5.16666666666667 Denom21$ 5.16666666666667 Denom22$ 5.16666666666667 "
      "RetSinDivDen S Denombase11$ 2.53333333333333 Denombase21$ 3.03333333333333",
  };
  // Comparing the whole log at once fixes the order of the steps as well as the blanks at the line
  // ends, including a first line made of 35 blanks.
  EXPECT_EQ(f.host.rawLog, expected);
  EXPECT_EQ(f.p.S.LOC.DENOM_1.text(), "   5.17");
  // The blank type is filled in with M in the settings record itself, not in a local copy, so
  // another call with this record would start from M.
  EXPECT_EQ(set.RetTipAu, "M   ");
}

// Goes through a hire proration and a cut-off split as the golden run does, but with the switch
// left off.
TEST(calculaDenominadores, WritesNothingWithTheTraceOff) {
  Fixture f;
  f.p.S.set.RetSemDenB = 12;
  f.p.S.set.RetSemPm1Ps3 = "A";
  f.p.S.set.RetFechaCorte = day(2012, 5, 31);
  f.startEmployee(day(2011, 9, 1), day(2012, 8, 31), day(2012, 3, 16));
  calculaDenominadores(f.p);
  EXPECT_TRUE(f.host.rawLog.empty());
  // The payroll types are read once even with the trace off, so the empty log does not come from a
  // return before that step.
  EXPECT_EQ(f.host.payrollTypeReads, 1);
}

}  // namespace
}  // namespace kvpl3
