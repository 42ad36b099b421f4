#include "calc/bonus_deduction.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "run/core/procedure.h"
#include "run/core/settings.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// The amount paid to the current employee in a concept group over the
// reference period (its start passed as the whole-number part).
double accumulateOverPeriod(Procedure& p, std::string_view group) {
  return p.functions().O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO, group,
                                static_cast<int32_t>(p.W.F_I), p.S.LOC.F_FIN, 0);
}

// A blank unit setting names the tax unit.
std::string unitSetting(Procedure& p, std::string_view key) {
  std::string unit = readTextSetting(p, key, 20);
  if (clipped(unit).empty()) unit = fitText("UVT", 20);
  return unit;
}

// A number of units that is not positive takes the standard count.
double unitCount(Procedure& p, std::string_view key, double standard) {
  double count = readAmountSetting(p, key);
  return count <= 0 ? standard : count;
}

// A cap is a number of units of a unit chosen by name (letter case and
// trailing blanks do not count): one of the three minimum wages, the
// informed amount (the conventional minimum wage when none is informed) or
// the tax unit. An unknown name gives no cap at all, that is 0.
double capOfUnit(const Procedure& p, std::string_view unitName, double units) {
  const host::SystemValuesRecord& VSY = p.VSY;
  std::string unit = upper(clip(unitName));
  if (unit == "CONVENCIONAL") return VSY.SAL_MIN_CONV * units;
  if (unit == "LEGAL") return VSY.SAL_MIN_LEGA * units;
  if (unit == "EMPRESA") return VSY.SAL_MIN_EMPR * units;
  if (unit == "INFORMADO") {
    double informed = p.S.set.RetTopTik;
    return informed > 0 ? informed * units : VSY.SAL_MIN_CONV * units;
  }
  if (unit == "UVT") return p.S.RetVlrUVT * units;
  return 0;
}

// Both cap lines show the same inputs after the cap, its unit and its count.
void traceCap(Procedure& p, const char* title, double cap, const char* unitLabel,
              const std::string& unit, const char* countLabel, double count) {
  const WorkingRecord& W = p.W;
  trace(p, title, cap, unitLabel, unit, countLabel, count, " Vsy:SAL_MIN_CONV ", p.VSY.SAL_MIN_CONV,
        " Vsy:SAL_MIN_LEGA ", p.VSY.SAL_MIN_LEGA, " Vsy:SAL_MIN_EMPR ", p.VSY.SAL_MIN_EMPR,
        " wBaseTIK$ ", W.wBaseTIK, " TopBase$ ", W.TopBase, " wDedTIK$ ", W.wDedTIK, " RetTopTik ",
        p.S.set.RetTopTik, " RetVlrUVT ", p.S.RetVlrUVT);
}

// The bonus is averaged by the denominator its kind names, or by a fixed
// divisor when one is configured.
void chooseDivisor(Procedure& p) {
  WorkingRecord& W = p.W;
  Settings& set = p.S.set;
  W.DivisorTiket = W.Denom_1;
  set.RetTipDivTik = readTextSetting(p, "RetTipDivTik", 5);
  std::string kind = upper(clip(set.RetTipDivTik));
  // Denom_3 is computed later in the sequence: here it still holds the
  // previous employee's value (0 for the first one).
  if (kind == "2") W.DivisorTiket = W.Denom_2;
  if (kind == "3") W.DivisorTiket = W.Denom_3;
  trace(p, " Bono wDedTIK$  ", W.wDedTIK, " DivisorTiket$ ", W.DivisorTiket, " RetTipDivTik ",
        set.RetTipDivTik, " Denom_1$ ", W.Denom_1, " Denom_2$ ", W.Denom_2, " Denom_3$ ",
        W.Denom_3);

  set.RetDivTik = readAmountSetting(p, "RetDivTik");
  if (set.RetDivTik > 0) W.DivisorTiket = set.RetDivTik;
  trace(p, " Bonos anual Tiket ", W.wDedTIK, " de Agrupacion ", set.RetAgTik, " entre el ",
        Date6(W.F_I), " y el ", Date6(p.S.LOC.F_FIN), " RetDivTik ", set.RetDivTik);
}

// The employee's own averaged base must not exceed the base cap; a base
// equal to the cap passes. Returns false when the deduction is lost.
bool passesBaseCap(Procedure& p) {
  WorkingRecord& W = p.W;
  Settings& set = p.S.set;
  W.TopBase = 0;
  set.RetSalTopeBas = unitSetting(p, "RetSalTopeBas");
  set.RetNSalTopeBas = unitCount(p, "RetNSalTopeBas", 310);
  // The informed unit is configured in hundredths.
  set.RetTopTik = readDecimalSetting(p, "RetTopTik").shifted(-2).toDouble();
  W.TopBase = capOfUnit(p, set.RetSalTopeBas, set.RetNSalTopeBas);
  traceCap(p, " TopBase$ ", W.TopBase, " RetSalTopeBas ", set.RetSalTopeBas, " RetNSalTopeBas ",
           set.RetNSalTopeBas);
  return !(W.TopBase < W.wBaseTIK);
}

// The deduction never exceeds the bonus cap.
void applyBonusCap(Procedure& p) {
  WorkingRecord& W = p.W;
  Settings& set = p.S.set;
  W.TopTik = 0;
  set.RetSalTopeTik = unitSetting(p, "RetSalTopeTik");
  set.RetNSalTopeTik = unitCount(p, "RetNSalTopeTik", 41);
  W.TopTik = capOfUnit(p, set.RetSalTopeTik, set.RetNSalTopeTik);
  traceCap(p, " TopTik$ ", W.TopTik, " RetSalTopeTik ", set.RetSalTopeTik, " RetNSalTopeTik ",
           set.RetNSalTopeTik);
  if (W.TopTik < W.wDedTIK) W.wDedTIK = W.TopTik;
  trace(p, " wDedTIK$ ", W.wDedTIK, " TopTik$ ", W.TopTik);
}

}  // namespace

void calculaTIKE(Procedure& p) {
  WorkingRecord& W = p.W;
  Settings& set = p.S.set;
  trace(p, " calculaTIKE RetAgTik ", set.RetAgTik);
  W.wDedTIK = 0;
  if (clipped(set.RetAgTik).empty()) return;

  W.wDedTIK = accumulateOverPeriod(p, set.RetAgTik);
  trace(p, " Bono wDedTIK$  ", W.wDedTIK, " RetAgTik ", set.RetAgTik, " F_I$ ", Date6(W.F_I),
        " LOC:F_FIN ", Date6(p.S.LOC.F_FIN));
  if (W.wDedTIK <= 0) {
    W.wDedTIK = 0;
    return;
  }

  // The bonus is averaged before it is compared with its caps. A zero
  // divisor (no months of the chosen kind) averages to no deduction.
  chooseDivisor(p);
  W.wDedTIK = divideOrZero(W.wDedTIK, W.DivisorTiket);
  trace(p, " wDedTIK$ ", W.wDedTIK, " divisor ", W.Denom_1, " RetDivTik ", set.RetDivTik,
        " DivisorTiket$ ", W.DivisorTiket);
  if (W.wDedTIK <= 0) {
    W.wDedTIK = 0;
    return;
  }

  // Without a base group there is no cap test: the averaged bonus is the
  // deduction.
  W.wBaseTIK = 0;
  set.RetAgBaseTik = readTextSetting(p, "RetAgBaseTik", 4);
  trace(p, " Agrupacion base bonos RetAgBaseTik ", set.RetAgBaseTik);
  if (clipped(set.RetAgBaseTik).empty()) return;

  set.RetFactPres = readTextSetting(p, "RetFactPres", 5);
  if (clipped(set.RetFactPres).empty()) set.RetFactPres = fitText("S", 5);

  W.wBaseTIK = accumulateOverPeriod(p, set.RetAgBaseTik);
  trace(p, " Tope de los devengos wBaseTIK$ ", W.wBaseTIK, " de Agrupacion ", set.RetAgBaseTik,
        " entre el ", Date6(W.F_I), " y el ", Date6(p.S.LOC.F_FIN));
  INTEGRAL(p);

  W.wBaseTIK = divideOrZero(W.wBaseTIK, W.DivisorTiket);
  trace(p, " Tope de los devengos Mensual wBaseTIK$ ", W.wBaseTIK, " divisor ", W.Denom_1,
        " RetDivTik ", set.RetDivTik, " DivisorTiket$ ", W.DivisorTiket);
  if (W.wBaseTIK <= 0) {
    W.wDedTIK = 0;
    return;
  }

  // A base above its cap loses the whole deduction; it is not cut to a cap.
  if (!passesBaseCap(p)) {
    W.wDedTIK = 0;
    return;
  }
  applyBonusCap(p);
}

void INTEGRAL(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  trace(p, " INTEGRAL EMP:Rel_Laboral ", p.EMP.Rel_Laboral, " VSY:Rel_SalIn ", p.VSY.Rel_SalIn,
        "RetFactPres ", set.RetFactPres, " EMP:Fact_Prest ", p.EMP.Fact_Prest, " VSY:Porc_Sal_Int ",
        p.VSY.Porc_Sal_Int);
  // Only an upper-case "S" lets the integral-salary factor reduce the base.
  if (!sameText(p.EMP.Rel_Laboral, p.VSY.Rel_SalIn) || clipped(set.RetFactPres) != "S") return;

  W.wPrcPrest = p.VSY.Porc_Sal_Int;
  if (p.EMP.Fact_Prest > 0) W.wPrcPrest = p.EMP.Fact_Prest;
  if (W.wPrcPrest <= 0) return;

  W.wBaseTIK = (1 - W.wPrcPrest / 100) * W.wBaseTIK;
  trace(p, "      Tope de los devengos Integral wBaseTIK$ ", W.wBaseTIK, " Factor Prestacional ",
        W.wPrcPrest / 100);
}

}  // namespace kvpl3
