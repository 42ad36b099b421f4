/*
 * Checks how calculaDeducSL turns an employee's health payments into a monthly amount and into two
 * parts around a cut date. A fixture puts the payments and the group setting on an in-memory host,
 * the step runs once on that host's Procedure, and the tests read back the working record, the
 * accumulation calls and the trace log. The calls are compared in order: the whole period, then
 * the part up to the cut date, then the rest. Their list also shows where the step stopped, since
 * a blank group makes no call and a total of zero or less makes just one.
 */
#include "calc/health_deductions.h"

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
// 2012 is a leap year, so 31 March is 31 + 29 + 30 = 90 days after 1 January: 77070 + 90 = 77160.
constexpr int32_t kMar31 = 77160;
constexpr int32_t kApr1 = 77161;
constexpr int32_t kDec31 = 77435;

// One employee over the year 2012, health deductions in group "DSAL".
struct HealthDeductionsFixture {
  MemoryHost host;
  Procedure p = host.makeProcedure();

  // The group goes into the host's settings because the step reads it there and leaves its own
  // copy in p.S.set. With Denom_2 = 12, a total of 1,200,000 in the year becomes 100,000 a month.
  HealthDeductionsFixture() {
    p.W.F_I = kJan1;
    p.S.LOC.F_FIN = kDec31;
    p.W.Denom_2 = 12;
    p.S.set.RteBaseMes = "M";
    host.settings["PrfAgr_Ded_Sl"] = "DSAL";
  }
  void pay(int32_t day, double amount) { host.payments.push_back({"E001", "DSAL", day, amount}); }
};

// The brackets make leading and trailing blanks visible when a log comparison fails.
std::string describe(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  [" + line + "]\n";
  return out;
}

TEST(CalculaDeducSL, BlankGroupWritesOnlyTheFirstTwoLinesAndClearsTheAmounts) {
  HealthDeductionsFixture f;
  f.host.settings["PrfAgr_Ded_Sl"] = "  ";
  f.p.S.traceSwitch = 1;
  // The cut date is set to show that a blank group ends the step before the two parts as well.
  f.p.S.set.RetFechaCorte = kMar31;
  // Amounts left by the previous employee.
  f.p.W.wDed = 7;
  f.p.W.wDed11 = 8;
  f.p.W.wDed12 = 9;

  calculaDeducSL(f.p);

  const std::vector<std::string> expected = {
      "",  // 39 blanks; the log keeps no trailing blanks
      " calculaDeducSL PrfAgr_Ded_SL      entre el 01.01.2012 y el 31.12.2012",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
  EXPECT_EQ(f.p.W.wDed, 0);
  EXPECT_EQ(f.p.W.wDed11, 0);
  EXPECT_EQ(f.p.W.wDed12, 0);
  EXPECT_TRUE(f.host.salproCalls.empty());
  // The two blanks of the setting come back as four, the fixed width of the code.
  EXPECT_EQ(f.p.S.set.PrfAgr_Ded_Sl, "    ");
}

TEST(CalculaDeducSL, GroupSettingIsCutToFourCharacters) {
  HealthDeductionsFixture f;
  f.host.settings["PrfAgr_Ded_Sl"] = "DSALUD";
  calculaDeducSL(f.p);
  EXPECT_EQ(f.p.S.set.PrfAgr_Ded_Sl, "DSAL");
  // No payment exists, so the total is zero and the step stops after this one accumulation, which
  // already uses the cut code.
  ASSERT_EQ(f.host.salproCalls.size(), 1u);
  EXPECT_EQ(f.host.salproCalls[0], "DSAL " + std::to_string(kJan1) + " " + std::to_string(kDec31));
}

TEST(CalculaDeducSL, AmountsAndHalves) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, double>> payments;
    int32_t cutOff;
    // denom21 and denom22 act as gates: at 0 the part is not accumulated and its amount stays 0.
    // The divisor of both parts is denom2, so 600,000 in the first part gives 600,000 / 12 =
    // 50,000 and not 600,000 / 3 = 200,000.
    double denom2, denom21, denom22;
    double wDed, wDed11, wDed12;
    std::vector<std::string> salproRanges;  // "from to" per accumulation
  };
  const std::string year = std::to_string(kJan1) + " " + std::to_string(kDec31);
  const std::string firstQuarter = std::to_string(kJan1) + " " + std::to_string(kMar31);
  const std::string rest = std::to_string(kApr1) + " " + std::to_string(kDec31);
  // With the cut date on the last day the second part runs from 77436 to 77435. It is still
  // accumulated, with its start after its end, and sums to 0.
  const std::string afterEnd = std::to_string(kDec31 + 1) + " " + std::to_string(kDec31);
  // clang-format off
  const std::vector<Case> cases = {
      {"negative total is floored and ends the step", {{kJan1, -50000}}, kMar31, 12, 3, 9, 0, 0,
       0, {year}},
      {"zero total ends the step", {}, kMar31, 12, 3, 9, 0, 0, 0, {year}},
      {"monthly average without cut-off", {{kJan1, 1200000}}, 0, 12, 3, 9, 100000, 0, 0, {year}},
      {"both halves, each over Denom_2", {{kJan1, 600000}, {kApr1, 600000}}, kMar31, 12, 3, 9,
       100000, 50000, 50000, {year, firstQuarter, rest}},
      {"negative half is divided too", {{kJan1, 1300000}, {kApr1, -120000}}, kMar31, 12, 3, 9,
       1180000.0 / 12, 1300000.0 / 12, -10000, {year, firstQuarter, rest}},
      {"closed first gate", {{kJan1, 600000}, {kApr1, 600000}}, kMar31, 12, 0, 9, 100000, 0,
       50000, {year, rest}},
      {"closed second gate", {{kJan1, 600000}, {kApr1, 600000}}, kMar31, 12, 3, 0, 100000, 50000,
       0, {year, firstQuarter}},
      {"cut-off on the last day: Denom21 0 keeps wDed11 at 0", {{kJan1, 1200000}}, kDec31, 12, 0,
       12, 100000, 0, 0, {year, afterEnd}},
      {"cut-off after the last day", {{kJan1, 1200000}}, kDec31 + 10, 12, 0, 12, 100000, 0, 0,
       {year, std::to_string(kDec31 + 11) + " " + std::to_string(kDec31)}},
      {"zero Denom_2 gives no average", {{kJan1, 1200000}}, 0, 0, 0, 0, 0, 0, 0, {year}},
  };
  // clang-format on
  for (const Case& c : cases) {
    HealthDeductionsFixture f;
    for (auto [day, amount] : c.payments) f.pay(day, amount);
    f.p.S.set.RetFechaCorte = c.cutOff;
    f.p.W.Denom_2 = c.denom2;
    f.p.W.Denom21 = c.denom21;
    f.p.W.Denom22 = c.denom22;
    f.p.W.wDed11 = 5;  // left by the previous employee
    f.p.W.wDed12 = 6;

    calculaDeducSL(f.p);

    EXPECT_EQ(f.p.W.wDed, c.wDed) << c.name;
    EXPECT_EQ(f.p.W.wDed11, c.wDed11) << c.name;
    EXPECT_EQ(f.p.W.wDed12, c.wDed12) << c.name;
    std::vector<std::string> expectedCalls;
    for (const std::string& range : c.salproRanges) expectedCalls.push_back("DSAL " + range);
    EXPECT_EQ(f.host.salproCalls, expectedCalls) << c.name;
    EXPECT_TRUE(f.host.log.empty()) << c.name << ": trace is off";
  }
}

TEST(CalculaDeducSL, CompleteLogWithBothHalves) {
  HealthDeductionsFixture f;
  f.p.S.traceSwitch = 1;
  f.p.S.set.RetFechaCorte = kMar31;
  f.p.W.Denom21 = 3;
  f.p.W.Denom22 = 9;
  // The parts differ so that swapped amounts would show: 600,000 / 12 = 50,000 and 660,000 / 12 =
  // 55,000, together the 105,000 of the whole year.
  f.pay(kJan1, 600000);
  f.pay(kApr1, 660000);

  calculaDeducSL(f.p);

  const std::vector<std::string> expected = {
      "",
      " calculaDeducSL PrfAgr_Ded_SL DSAL entre el 01.01.2012 y el 31.12.2012",
      " calculaDeduc Deduciones Salud 1260000 de Agrupacion DSAL entre el 01.01.2012 y el "
      "31.12.2012",
      " Antes Deduciones Salud 1260000 divisor 12 RteBaseMes M",
      " Despues Deduciones Salud 105000 divisor 12 RteBaseMes M",
      " wDed11$ 600000 de Agrupacion DSAL entre el 01.01.2012 y el 31.03.2012 divisor Denom21$ 3 "
      "divisor 12",
      " wDed12$ 660000 de Agrupacion DSAL entre el 01.04.2012 y el 31.12.2012 divisor Denom22$ 9 "
      "divisor 12",
      " wDed11$ 50000 wDed12$ 55000",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
}

TEST(CalculaDeducSL, NegativeTotalLogStopsAfterTheTotal) {
  HealthDeductionsFixture f;
  f.p.S.traceSwitch = 1;
  // The log shows -50000, so the total is traced before it is floored to 0.
  f.pay(kJan1, -50000);

  calculaDeducSL(f.p);

  const std::vector<std::string> expected = {
      "",
      " calculaDeducSL PrfAgr_Ded_SL DSAL entre el 01.01.2012 y el 31.12.2012",
      " calculaDeduc Deduciones Salud -50000 de Agrupacion DSAL entre el 01.01.2012 y el "
      "31.12.2012",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
}

TEST(CalculaDeducSL, EveryLineGoesThroughTheTraceWriter) {
  // A failing log in an interactive run shows one stop dialog per line
  // written through the trace writer.
  HealthDeductionsFixture f;
  f.p.S.traceSwitch = 1;
  f.p.S.set.RetFechaCorte = kMar31;
  f.p.W.Denom21 = 3;
  f.p.W.Denom22 = 9;
  f.pay(kJan1, 600000);
  f.host.failLogAppends = true;

  calculaDeducSL(f.p);

  // These are the eight lines of the complete log above, the empty first one included. The second
  // part has no payment here but its gate is open, so its line is written too.
  EXPECT_EQ(f.host.dialogs.size(), 8u);
}

}  // namespace
}  // namespace kvpl3
