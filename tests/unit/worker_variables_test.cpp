/*
 * Runs VAR_TRAB against an in-memory host and checks the deductions it leaves in the run state for
 * prepaid health, housing and dependants, along with the trace it writes. The tests put declared
 * values, payments and settings into the host, divisors and gross income into the procedure, and
 * only then make the call. A table covers amounts and caps; the tests after it cover the settings
 * kept in the run state and the exact log lines.
 */
#include "calc/worker_variables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run/core/values.h"
#include "tests/support/memory_host.h"

namespace kvpl3 {
namespace {

using testing::MemoryHost;

constexpr int32_t kJan1 = 77070;     // 1 January 2012
constexpr int32_t kDec31 = 77435;    // 31 December 2012
// None of the cases computes this amount, so finding it after the call proves that VAR_TRAB did
// not assign the variable. A result of 0 is different: the deduction was worked out and came to
// nothing.
constexpr double kUntouched = -777;  // a value left by the previous employee

// The brackets make empty lines and leading spaces of the trace visible when a comparison fails.
std::string describe(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  [" + line + "]\n";
  return out;
}

// Variable numbers: 1 prepaid health, 2 housing, 3 dependants.
struct WorkerVariablesFixture {
  // Has to stay ahead of p: members are initialised in the order of declaration, and p is made by
  // calling the host.
  MemoryHost host;
  Procedure p = host.makeProcedure();

  // Twelve months in every divisor and a UVT of 2 let caps be followed by hand: 100 UVT are 200.
  // Tests change these values after the constructor and before the call.
  WorkerVariablesFixture() {
    p.W.F_I = kJan1 + 0.5;  // a fraction is allowed and cut off
    p.S.LOC.F_FIN = kDec31;
    p.W.Denom_1 = 12;
    p.W.Denom_2 = 12;
    p.W.Denom_3 = 12;
    p.W.Denom_4 = 12;
    p.S.RetVlrUVT = 2;
    p.S.set.RteBaseMes = "M";
    p.W.DedSld = kUntouched;
    p.W.DedViv = kUntouched;
    p.W.Dependiente = kUntouched;
    p.W.wVivieda = kUntouched;
  }
  void declare(int number, double value) { host.workerVariables[{"E001", number}] = value; }
  void payHousing(double amount) { host.payments.push_back({"E001", "VIVI", kJan1, amount}); }
};

// Housing by group: payments of 2400000 / Denom_1 12 give 200000 a month, × Denom_2 6 = 1200000.
// With the default cap of 100 UVT × 2 = 200 the month is cut first, and the result is 200 × 6 =
// 1200.
TEST(VarTrab, DeductionsAndCaps) {
  struct Case {
    const char* name;
    // Numbers of the variables to read; 0 or less switches the deduction off. The sign counts
    // before the number is cut to 8 bits: -1, -2 and -3 would become 255, 254 and 253, which the
    // last case declares and expects to be ignored.
    int16_t vrbSld, nVarTrab, vrbDep;
    std::map<int, double> declared;
    // A health or dependants cap given here is not multiplied by the months: TopSalud 20 gives 20
    // × 2 = 40, while the default gives 16 × 6 × 2 = 192. RetTopViv is already an amount per
    // month, not UVT.
    std::map<std::string, std::string> settings;
    // denom1 divides the housing payments into a monthly amount and denom2 multiplies it back over
    // the months. A denom1 of 0 has to give a deduction of 0.
    double denom1, denom2, ingBrut;
    std::vector<double> housingPayments;
    // Expected results, kUntouched where nothing may be written. wVivieda keeps the sum of the
    // group's payments even when it is not used: a payment of -600 leaves -600 here and the
    // declared 150 × 12 = 1800 in dedViv.
    double dedSld, dedViv, dependiente, wVivieda;
  };
  // clang-format off
  const std::vector<Case> cases = {
      // Prepaid health: monthly value × Denom_2, capped at TopSalud UVT.
      {"prepaid health capped at 16 x 6 x 2 = 192", 1, 0, 0, {{1, 100}}, {}, 12, 6, 0, {}, 192,
       kUntouched, kUntouched, kUntouched},
      {"prepaid health below the cap", 1, 0, 0, {{1, 10}}, {}, 12, 6, 0, {}, 60, kUntouched,
       kUntouched, kUntouched},
      {"TopSalud given in UVT", 1, 0, 0, {{1, 100}}, {{"TopSalud", "20"}}, 12, 6, 0, {}, 40,
       kUntouched, kUntouched, kUntouched},
      {"TopSalud zero takes the default", 1, 0, 0, {{1, 100}}, {{"TopSalud", "0"}}, 12, 6, 0, {},
       192, kUntouched, kUntouched, kUntouched},
      {"TopSalud negative takes the default", 1, 0, 0, {{1, 100}}, {{"TopSalud", "-5"}}, 12, 6, 0,
       {}, 192, kUntouched, kUntouched, kUntouched},
      {"TopSalud not a number takes the default", 1, 0, 0, {{1, 100}}, {{"TopSalud", "abc"}}, 12,
       6, 0, {}, 192, kUntouched, kUntouched, kUntouched},
      {"TopSalud tiny but positive", 1, 0, 0, {{1, 100}}, {{"TopSalud", "0.001"}}, 12, 6, 0, {},
       0.002, kUntouched, kUntouched, kUntouched},
      // Positive as a decimal although its double underflows to 0: no
      // default, and a cap of 0 caps nothing.
      {"TopSalud positive below the range of doubles", 1, 0, 0, {{1, 100}},
       {{"TopSalud", "0." + std::string(400, '0') + "1"}}, 12, 6, 0, {}, 600, kUntouched,
       kUntouched, kUntouched},
      {"prepaid health not declared", 1, 0, 0, {}, {}, 12, 6, 0, {}, 0, kUntouched, kUntouched,
       kUntouched},
      {"negative prepaid health stays as read", 1, 0, 0, {{1, -4}}, {}, 12, 6, 0, {}, -4,
       kUntouched, kUntouched, kUntouched},
      {"variable number uses its low 8 bits", 258, 0, 0, {{2, 10}, {258 % 256 + 1, 99}}, {}, 12,
       6, 0, {}, 60, kUntouched, kUntouched, kUntouched},
      // Housing: capped per month, then × Denom_2.
      {"RetTopViv 500 caps the month", 0, 2, 0, {{2, 800}}, {{"RetTopViv", "500"}}, 12, 12, 0, {},
       kUntouched, 6000, kUntouched, kUntouched},
      {"housing default cap 100 UVT", 0, 2, 0, {{2, 800}}, {}, 12, 12, 0, {}, kUntouched, 2400,
       kUntouched, kUntouched},
      {"housing below the cap", 0, 2, 0, {{2, 150}}, {}, 12, 12, 0, {}, kUntouched, 1800,
       kUntouched, kUntouched},
      {"housing group without payments keeps the declared value", 0, 2, 0, {{2, 150}},
       {{"RetAgrupBaseViv", "VIVI"}}, 12, 12, 0, {}, kUntouched, 1800, kUntouched, 0},
      {"housing group with negative payments keeps the declared value", 0, 2, 0, {{2, 150}},
       {{"RetAgrupBaseViv", "VIVI"}}, 12, 12, 0, {-600}, kUntouched, 1800, kUntouched, -600},
      {"housing group payments replace the declared value", 0, 2, 0, {{2, 150}},
       {{"RetAgrupBaseViv", "VIVI"}, {"RetTopViv", "1000000"}}, 12, 6, 0, {2400000}, kUntouched,
       1200000, kUntouched, 2400000},
      {"housing group payments are capped too", 0, 2, 0, {{2, 150}},
       {{"RetAgrupBaseViv", "VIVI"}}, 12, 6, 0, {2400000}, kUntouched, 1200, kUntouched, 2400000},
      {"declared housing 0 ignores the group", 0, 2, 0, {},
       {{"RetAgrupBaseViv", "VIVI"}}, 12, 6, 0, {2400000}, kUntouched, 0, kUntouched, kUntouched},
      {"housing group with Denom_1 0 gives no amount", 0, 2, 0, {{2, 150}},
       {{"RetAgrupBaseViv", "VIVI"}}, 0, 6, 0, {2400000}, kUntouched, 0, kUntouched, 2400000},
      // Dependants: PorcDep of the gross income, capped at TopDepend UVT.
      {"dependants min(30, 768) = 30", 0, 0, 3, {{3, 1}}, {}, 12, 12, 300, {}, kUntouched,
       kUntouched, 30, kUntouched},
      {"dependants capped at 32 x 12 x 2 = 768", 0, 0, 3, {{3, 1}}, {}, 12, 12, 10000, {},
       kUntouched, kUntouched, 768, kUntouched},
      {"negative gross income gives a negative deduction", 0, 0, 3, {{3, 2}}, {}, 12, 12, -500,
       {}, kUntouched, kUntouched, -50, kUntouched},
      {"PorcDep 20 percent", 0, 0, 3, {{3, 1}}, {{"PorcDep", "20"}}, 12, 12, 300, {}, kUntouched,
       kUntouched, 60, kUntouched},
      {"PorcDep 0.5 percent in decimal arithmetic", 0, 0, 3, {{3, 1}}, {{"PorcDep", "0.5"}}, 12,
       12, 1000, {}, kUntouched, kUntouched, 1000 * 0.005, kUntouched},
      {"PorcDep negative takes the default", 0, 0, 3, {{3, 1}}, {{"PorcDep", "-3"}}, 12, 12, 300,
       {}, kUntouched, kUntouched, 30, kUntouched},
      {"TopDepend given in UVT", 0, 0, 3, {{3, 1}}, {{"TopDepend", "5"}}, 12, 12, 300, {},
       kUntouched, kUntouched, 10, kUntouched},
      {"TopDepend negative takes the default", 0, 0, 3, {{3, 1}}, {{"TopDepend", "-1"}}, 12, 12,
       300, {}, kUntouched, kUntouched, 30, kUntouched},
      {"no dependants declared", 0, 0, 3, {}, {}, 12, 12, 300, {}, kUntouched, kUntouched, 0,
       kUntouched},
      // Deductions averaged over a single month: the caps are one month's.
      {"prepaid health over one month capped at 16 x 1 x 2 = 32", 1, 0, 0, {{1, 100}}, {}, 12, 1,
       0, {}, 32, kUntouched, kUntouched, kUntouched},
      {"prepaid health below a one-month cap", 1, 0, 0, {{1, 10}}, {}, 12, 1, 0, {}, 10,
       kUntouched, kUntouched, kUntouched},
      {"housing over one month", 0, 2, 0, {{2, 800}}, {{"RetTopViv", "500"}}, 12, 1, 0, {},
       kUntouched, 500, kUntouched, kUntouched},
      {"dependants over one month capped at 32 x 1 x 2 = 64", 0, 0, 3, {{3, 1}}, {}, 12, 1,
       10000, {}, kUntouched, kUntouched, 64, kUntouched},
      // Nothing configured: every deduction keeps its previous value.
      {"no variable numbers", 0, 0, 0, {{1, 100}, {2, 100}, {3, 1}}, {}, 12, 12, 300, {},
       kUntouched, kUntouched, kUntouched, kUntouched},
      {"negative variable numbers", -1, -2, -3, {{255, 100}, {254, 100}, {253, 1}}, {}, 12, 12,
       300, {}, kUntouched, kUntouched, kUntouched, kUntouched},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A fresh fixture per case, because VAR_TRAB keeps caps and settings in the run state and they
    // could carry over to the next case.
    WorkerVariablesFixture f;
    f.host.PRF.Vrb_Sld = c.vrbSld;
    f.host.PRF.N_Var_Trab = c.nVarTrab;
    f.p.S.set.PRF_Vrb_Dep = c.vrbDep;
    for (auto [number, value] : c.declared) f.declare(number, value);
    // Settings go into the host, not into p.S.set: VAR_TRAB takes them from there and stores what
    // it uses, defaults included, in p.S.set.
    for (const auto& [key, value] : c.settings) f.host.settings[key] = value;
    for (double amount : c.housingPayments) f.payHousing(amount);
    f.p.W.Denom_1 = c.denom1;
    f.p.W.Denom_2 = c.denom2;
    f.p.S.LOC.ING_BRUT = c.ingBrut;

    VAR_TRAB(f.p);

    EXPECT_EQ(f.p.W.DedSld, c.dedSld) << c.name;
    EXPECT_EQ(f.p.W.DedViv, c.dedViv) << c.name;
    EXPECT_EQ(f.p.W.Dependiente, c.dependiente) << c.name;
    EXPECT_EQ(f.p.W.wVivieda, c.wVivieda) << c.name;
    EXPECT_TRUE(f.host.log.empty()) << c.name << ": trace is off";
  }
}

// The configured name is cut to its first four characters. One request for the whole period is
// expected, starting at 77070 although F_I holds 77070.5.
TEST(VarTrab, HousingGroupIsAccumulatedOverThePeriod) {
  WorkerVariablesFixture f;
  f.host.PRF.N_Var_Trab = 2;
  f.declare(2, 150);
  f.host.settings["RetAgrupBaseViv"] = "VIVIENDA";
  VAR_TRAB(f.p);
  EXPECT_EQ(f.p.S.set.RetAgrupBaseViv, "VIVI");
  ASSERT_EQ(f.host.salproCalls.size(), 1u);
  EXPECT_EQ(f.host.salproCalls[0], "VIVI " + std::to_string(kJan1) + " " + std::to_string(kDec31));
}

// With no settings given the defaults apply: 16 × 12 × 2 = 384 for health, 100 × 2 = 200 a month
// for housing, 32 × 12 × 2 = 768 for dependants. Caps are kept as amounts rather than UVT, PorcDep
// as a fraction, and texts padded to four characters.
TEST(VarTrab, DefaultsAreKeptInTheRunState) {
  WorkerVariablesFixture f;
  f.host.PRF.Vrb_Sld = 1;
  f.host.PRF.N_Var_Trab = 2;
  f.p.S.set.PRF_Vrb_Dep = 3;
  f.declare(1, 100);
  f.declare(2, 100);
  f.declare(3, 1);
  VAR_TRAB(f.p);
  const Settings& set = f.p.S.set;
  EXPECT_EQ(set.TopSalud, 16 * 12 * 2);
  EXPECT_EQ(set.RetTopViv, 200);
  EXPECT_EQ(set.TopDepend, 32 * 12 * 2);
  EXPECT_EQ(set.PorcDep, 0.1);
  EXPECT_EQ(set.Ret_DenDep, "DV  ");
  EXPECT_EQ(set.RetAgrupBaseViv, "    ");
}

TEST(VarTrab, OnlyTheTwoOpeningLinesWithoutVariables) {
  WorkerVariablesFixture f;
  f.p.S.traceSwitch = 1;
  f.p.S.set.PRF_Vrb_Dep = 0;
  VAR_TRAB(f.p);
  const std::vector<std::string> expected = {
      "", " VAR_TRAB PRF:Vrb_Sld 0 PRF:N_Var_Trab 0 PRF:Vrb_Dep 0"};
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
}

// All three deductions, each one capped.
struct CompleteLogFixture : WorkerVariablesFixture {
  // Health: 100 × 6 = 600, cut to 16 × 6 × 2 = 192. Housing: 7200 / 12 = 600 replaces the declared
  // 800, is cut to 500 and gives 500 × 6 = 3000. Dependants: 10 percent of 10000 = 1000, cut to 32
  // × 6 × 2 = 384.
  CompleteLogFixture() {
    p.S.traceSwitch = 1;
    host.PRF.Vrb_Sld = 1;
    host.PRF.N_Var_Trab = 2;
    p.S.set.PRF_Vrb_Dep = 3;
    declare(1, 100);
    declare(2, 800);
    declare(3, 1);
    host.settings["RetTopViv"] = "500";
    host.settings["RetAgrupBaseViv"] = "VIVI";
    host.settings["Ret:DenDep"] = "";
    payHousing(7200);
    p.W.Denom_1 = 12;
    p.W.Denom_2 = 6;
    p.W.Denom_3 = 12;
    p.W.Denom_4 = 6;
    p.S.LOC.ING_BRUT = 10000;
  }
};

TEST(VarTrab, CompleteLog) {
  CompleteLogFixture f;

  VAR_TRAB(f.p);

  // Order and wording both count. A default cap appears first in UVT and then as an amount:
  // TopSalud 96 is 16 × 6, and 192 is 96 × 2.
  const std::vector<std::string> expected = {
      "",
      " VAR_TRAB PRF:Vrb_Sld 1 PRF:N_Var_Trab 2 PRF:Vrb_Dep 3",
      " VARIABLE SALUD 1 VALOR 100",
      " NUEVA VARIABLE SALUD 1 VALOR 600 DENOM_2$ 6",
      " TOPE SALUD, DedSld$ 600",
      " Nuevo TopSalud 96 DENOM_2$ 6",
      "     Variable de Salud  600 TopSalud 96",
      "     Variable de Salud  600 TopSalud 192 valor uvt 2",
      "     Variable de Salud despues de Tope 192 TopSalud 192",
      " VARIABLE VIVIENDA 2 VALOR 800 Denom_1$ 12",
      " Buscar Base de Vivienda por Agrupacion VIVI wVivieda$ 7200 DedViv$ 600 Denom_1$ 12",
      " TOPE DE VIVIENDA, DedViv$ 600 PrfTopViv 500",
      " DESPUES DE VERIFICAR TOPE DE VIVIENDA, DedViv$ 500 RetTopViv 500",
      " NUEVA VARIABLE VIVIENDA 3000 Denom_2$ 6",
      " Deducible Vivienda 3000",
      " VARIABLE DEPENDIENTES 3 Valor 1",
      " RteBaseMes M TopDepend 0 DENOM_4$ 6",
      " Nuevo TopDepend 192 DENOM_2$ 6",
      "    Total de Ingresos Brutos  10000 DENOM_1$ 12 DENOM_2$ 6 DENOM_3$ 12 DENOM_4$ 6 "
      "Ret:DenDep DV",
      "    Variable de Dependientes  1000 TopDepend 192 Ingresos brutos 10000 PorcDep 0.1",
      "    Variable de Dependientes  1000 TopDepend 384 valor uvt 2",
      "    Variable de Dependientes Final despues de Tope 384 TopDepend 384",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
  EXPECT_EQ(f.p.W.DedSld, 192);
  EXPECT_EQ(f.p.W.DedViv, 3000);
  EXPECT_EQ(f.p.W.Dependiente, 384);
}

TEST(VarTrab, DirectLinesBypassTheTraceWriter) {
  // A failing log in an interactive run shows a stop dialog for each of the
  // 13 lines written through the trace writer, none for the 9 direct ones.
  CompleteLogFixture f;
  // 13 and 9 add up to the 22 lines of the complete log. A line moved from one way of writing to
  // the other leaves the log's text alone but changes this count.
  f.host.failLogAppends = true;
  VAR_TRAB(f.p);
  EXPECT_EQ(f.host.dialogs.size(), 13u);
}

// 25 percent of 300 is 75, under the cap of 40 UVT × 2 = 80. The line for the amount after the cap
// is written only when the cap has cut something, so the trace ends with the comparison.
TEST(VarTrab, UncappedLinesOmitTheCapLine) {
  WorkerVariablesFixture f;
  f.p.S.traceSwitch = 1;
  f.p.S.set.PRF_Vrb_Dep = 3;
  f.declare(3, 1);
  f.host.settings["Ret:DenDep"] = "XY";
  f.host.settings["TopDepend"] = "40";
  f.host.settings["PorcDep"] = "25";
  f.p.S.LOC.ING_BRUT = 300;

  VAR_TRAB(f.p);

  const std::vector<std::string> expected = {
      "",
      " VAR_TRAB PRF:Vrb_Sld 0 PRF:N_Var_Trab 0 PRF:Vrb_Dep 3",
      " VARIABLE DEPENDIENTES 3 Valor 1",
      " RteBaseMes M TopDepend 40 DENOM_4$ 12",
      " Nuevo TopDepend 40 DENOM_2$ 12",
      "    Total de Ingresos Brutos  300 DENOM_1$ 12 DENOM_2$ 12 DENOM_3$ 12 DENOM_4$ 12 "
      "Ret:DenDep XY",
      "    Variable de Dependientes  75 TopDepend 40 Ingresos brutos 300 PorcDep 0.25",
      "    Variable de Dependientes  75 TopDepend 80 valor uvt 2",
  };
  EXPECT_EQ(f.host.log, expected) << describe(f.host.log);
  EXPECT_EQ(f.p.W.Dependiente, 75);
}

}  // namespace
}  // namespace kvpl3
