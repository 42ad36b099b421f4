// The combined effect of the procedure-1 rules (before and after the
// calculation) on what is shown, exported and stored.
#include <gtest/gtest.h>

#include "tests/unit/run_support.h"

namespace kvpl3::testing {
namespace {

// Drives a whole web run with one employee for each table row and checks the result in two places,
// the export line and the stored update. The procedure 1 rows show how the rule, the seniority,
// the percentage and the starting month decide what is shown and whether it is stored; the
// procedure 2 rows keep their percentage even under rules N and A. A fresh WebRun per row keeps
// settings, payments and updates from carrying over.
struct RuleCase {
  const char* name;
  const char* procedure;      // EMP:Procedimto
  const char* rule;           // RetSemPm1Ps4
  // Letter case matters: under rule E in December "S" holds the update back, while "s" lets it
  // through like a blank.
  const char* updateSetting;  // RetSinActEMP as read
  // 2026-01-01 to 30 November 2026 is 330 days in 30-day months, below 360; 2019-01-01 is far
  // above it.
  const char* seniority;      // gives LOC:DIASLAB against RettopProc1 (360)
  double monthlyIncome;       // 10,000,000 gives a positive percentage, 100,000 gives 0
  int periodStartMonth;       // month of GLO:F_I
  // When false, the export has just its header and the two shown columns are not compared.
  bool calculated;
  const char* shownPercent;    // export column 6
  const char* shownProcedure;  // export column 4
  bool updated;
};

constexpr double kHigh = 10'000'000;
// 12 x 100,000 less 25% is 900,000, or 75,000 a month: about 1.43 UVT, under the 95 where the tax
// starts, so the percentage is 0.
constexpr double kLow = 100'000;

// The percentage of kHigh: 120,000,000 less the 25% exempt is 90,000,000,
// 7,500,000 a month, 143.20 UVT: (143.20 - 95) x 19% = 9.158 UVT, 6.40%.
// clang-format off
const RuleCase kCases[] = {
    {"proc1 S is not calculated", "1", "S", "", "2019-01-01", kHigh, 12, false, "", "", false},
    {"proc1 s is upper-cased", "1", "s", "", "2019-01-01", kHigh, 12, false, "", "", false},
    {"proc1 C shows, keeps 1", "1", "C", "", "2019-01-01", kHigh, 12, true, " 6.40", "1", false},
    {"proc1 N shows 0", "1", "N", "", "2019-01-01", kHigh, 12, true, " 0.00", "1", false},
    {"proc1 A short seniority", "1", "A", "", "2026-01-01", kHigh, 12, true, " 0.00", "1", false},
    {"proc1 A long, positive", "1", "A", "", "2019-01-01", kHigh, 12, true, " 6.40", "2", true},
    {"proc1 A long, zero", "1", "A", "", "2019-01-01", kLow, 12, true, " 0.00", "1", true},
    {"proc1 E R=S December", "1", "E", "S", "2019-01-01", kHigh, 12, true, " 6.40", "2", false},
    {"proc1 E R=S June", "1", "E", "S", "2019-01-01", kHigh, 6, true, " 0.00", "1", false},
    {"proc1 E R blank December", "1", "E", "", "2019-01-01", kHigh, 12, true, " 6.40", "2", true},
    {"proc1 E R blank June", "1", "E", "", "2019-01-01", kHigh, 6, true, " 0.00", "1", false},
    {"proc1 E R=s December", "1", "E", "s", "2019-01-01", kHigh, 12, true, " 6.40", "2", true},
    {"proc1 other rule, R=v", "1", "X", "v", "2019-01-01", kHigh, 12, true, " 6.40", "1", false},
    {"proc1 other rule, R blank", "1", "", "", "2019-01-01", kHigh, 12, true, " 6.40", "1", true},
    {"proc2 R=S", "2", "N", "S", "2019-01-01", kHigh, 12, true, " 6.40", "2", false},
    {"proc2 R=v", "2", "N", "v", "2019-01-01", kHigh, 12, true, " 6.40", "2", false},
    {"proc2 R blank", "2", "A", "", "2019-01-01", kHigh, 12, true, " 6.40", "2", true},
};
// clang-format on

TEST(ProcedureOneRules, CombinedEffectOnShownExportedAndStoredValues) {
  for (const RuleCase& c : kCases) {
    WebRun run;
    if (c.periodStartMonth != 12) {
      run.host.GLO.F_I = dayNumberOf(2025, c.periodStartMonth, 1);
      // Day 30 of the month before the start: 6 gives 1 June 2025 to 30 May 2026. A start month of
      // 1 would ask for month 0.
      run.host.GLO.F_F = dayNumberOf(2026, c.periodStartMonth - 1, 30);
      run.host.payments.clear();
    }
    run.host.settings["RetSemPm1Ps4"] = c.rule;
    run.host.settings["RetSinActEMP"] = c.updateSetting;
    run.addEmployee("E1", c.procedure, c.seniority, c.monthlyIncome);
    if (c.periodStartMonth != 12) {
      // Emptied again after addEmployee, so the run sees exactly the twelve payments added below.
      run.host.payments.clear();
      for (int m = 0; m < 12; ++m) {
        int month = (c.periodStartMonth - 1 + m) % 12 + 1;
        // Start month 6 pays from 15 June 2025 to 15 May 2026: months that wrapped past December
        // are below 6 and take the second year.
        int year = month >= c.periodStartMonth ? 2025 : 2026;
        run.host.payments.push_back({"E1", "ING", dayNumberOf(year, month, 15), c.monthlyIncome});
      }
    }
    run.run();

    const std::vector<std::string>& lines = run.exportLines();
    ASSERT_EQ(lines.size(), c.calculated ? 2u : 1u) << c.name;
    if (c.calculated) {
      std::vector<std::string> columns = exportColumns(lines[1]);
      ASSERT_EQ(columns.size(), 21u) << c.name;
      EXPECT_EQ(columns[3], c.shownProcedure) << c.name;
      EXPECT_EQ(columns[5], c.shownPercent) << c.name;
    }
    ASSERT_EQ(run.host.updates.size(), c.updated ? 1u : 0u) << c.name;
    if (c.updated) {
      // Stored as 2 even where the export shows 1, as in "proc1 A long, zero".
      EXPECT_EQ(run.host.updates[0].Procedimto, "2") << c.name;
      EXPECT_DOUBLE_EQ(run.host.updates[0].PORC_RFTE, readPicture(c.shownPercent)) << c.name;
    }
  }
}

TEST(ProcedureOneRules, StoredPercentageHasTheTwoShownDecimals) {
  WebRun run;
  run.addEmployee("E1", "2", "2019-01-01", kHigh);
  run.run();
  ASSERT_EQ(run.host.updates.size(), 1u);
  // 9.158 / 143.20 x 100 = 6.3952...: stored as 6.40, not the unrounded rate.
  EXPECT_EQ(run.host.updates[0].PORC_RFTE, 6.4);
}

}  // namespace
}  // namespace kvpl3::testing
