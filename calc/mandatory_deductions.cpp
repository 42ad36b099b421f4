#include "calc/mandatory_deductions.h"

#include <cstdint>

#include "run/core/procedure.h"
#include "run/core/settings.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// The legal cap of the mandatory deductions when none is configured, in tax
// units.
constexpr double kStandardLegalCapUvt = 3800;

// The mandatory deductions paid to the current employee between two days,
// both included.
double accumulateDeductions(Procedure& p, int32_t fromDay, int32_t toDay) {
  return p.functions().O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO, p.S.set.RetSemPen,
                                fromDay, toDay, 0);
}

// With a cut date each sub-period is capped by the same percentage of its
// own income, and the capped amounts together replace the period's.
void capSubPeriods(Procedure& p) {
  WorkingRecord& W = p.W;
  double percent = p.PRF.Prc_Obl;
  W.MxmObl11 = W.W_VLR11 * percent / 100;
  W.MxmObl12 = W.W_VLR12 * percent / 100;
  trace(p, " Calcula Tope MxmObl11$ ", W.MxmObl11, " W_VLR11$ ", W.W_VLR11, " wDedObl11$ ",
        W.wDedObl11, " Calcula Tope MxmObl12$ ", W.MxmObl12, " W_VLR12$ ", W.W_VLR12,
        " wDedObl12$ ", W.wDedObl12, " Porc Maximo DeducObl  ", percent / 100);
  if (W.MxmObl11 < W.wDedObl11) W.wDedObl11 = W.MxmObl11;
  if (W.MxmObl12 < W.wDedObl12) W.wDedObl12 = W.MxmObl12;
  trace(p, " Tope Maximo MxmObl11$ ", W.MxmObl11, " wDedObl11$ ", W.wDedObl11,
        " Tope Maximo MxmObl12$ ", W.MxmObl12, " wDedObl12$ ", W.wDedObl12);
  W.wDedObl = W.wDedObl11 + W.wDedObl12;
}

}  // namespace

void calculaDeducObl(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  const int32_t periodStart = static_cast<int32_t>(W.F_I);
  W.wDedObl = 0;
  W.wDedObl11 = 0;
  W.wDedObl12 = 0;
  if (clipped(set.RetSemPen).empty()) return;
  traceBlankLine(p, 39);

  W.wDedObl = accumulateDeductions(p, periodStart, p.S.LOC.F_FIN);
  trace(p, " calculaDeducObl Deduciones Obligatorias ", W.wDedObl, " de Agrupacion ", set.RetSemPen,
        " entre el ", Date6(W.F_I), " y el ", Date6(p.S.LOC.F_FIN));
  if (W.wDedObl <= 0) {
    W.wDedObl = 0;
    return;
  }
  trace(p, " Deduciones Obligatorias ", W.wDedObl);

  // The sub-periods on either side of the cut date are accumulated only
  // when their divisors are positive; their amounts are not tested.
  if (set.RetFechaCorte <= 0) return;
  if (W.Denom21 > 0) {
    W.wDedObl11 = accumulateDeductions(p, periodStart, set.RetFechaCorte);
    trace(p, " wDedObl11$ ", W.wDedObl11, " de Agrupacion ", set.RetSemPen, " entre el ",
          Date6(W.F_I), " y el ", Date6(set.RetFechaCorte), " divisor Denom21$ ", W.Denom21,
          " divisor ", W.Denom_2);
  }
  if (W.Denom22 > 0) {
    int32_t secondStart = set.RetFechaCorte + 1;
    W.wDedObl12 = accumulateDeductions(p, secondStart, p.S.LOC.F_FIN);
    trace(p, " wDedObl12$ ", W.wDedObl12, " de Agrupacion ", set.RetSemPen, " entre el ",
          Date6(secondStart), " y el ", Date6(p.S.LOC.F_FIN), " divisor Denom22$ ", W.Denom22,
          " divisor ", W.Denom_2);
  }
  trace(p, " wDedObl11$ ", W.wDedObl11, " wDedObl12$ ", W.wDedObl12);
}

void calculaTopDeducObl(Procedure& p) {
  WorkingRecord& W = p.W;
  Settings& set = p.S.set;
  const double income = p.S.LOC.BASEVLR;
  traceBlankLine(p);
  trace(p, " calculaTopDeducObl LOC:BASEVLR ", income, " W_VLRAGDEV$ ", W.W_VLRAGDEV);
  // The cap is a share of the income left after the bonus deduction.
  W.BASEVLR = income;

  set.RetTopeDedObl = readTextSetting(p, "RetTopeDedObl", 1);
  if (clipped(set.RetTopeDedObl).empty()) set.RetTopeDedObl = std::string("S");
  trace(p, " W_VLRAGDEV$ ", W.W_VLRAGDEV, " PRF:Prc_Obl ", p.PRF.Prc_Obl, " RetTopeDedObl ",
        set.RetTopeDedObl, " LOC:BASEVLR ", income);
  // Only an upper-case "S" switches the percentage caps on.
  if (clipped(set.RetTopeDedObl) != "S" || p.PRF.Prc_Obl <= 0) return;

  W.MxmObl = W.BASEVLR * p.PRF.Prc_Obl / 100;
  trace(p, " Inicia calculaTopDeducObl Tope Maximo DeducObl ", W.MxmObl, " Base ", income,
        " Base BASEVLR$ ", W.BASEVLR, " Porcentaje Maximo DeducObl  ", p.PRF.Prc_Obl / 100,
        " Deducciones Obligatoria ", W.wDedObl);
  if (W.MxmObl < W.wDedObl) W.wDedObl = W.MxmObl;
  trace(p, " Tope Maximo DeducObl ", W.MxmObl, " Deducciones Obligatoria ", W.wDedObl);

  if (set.RetFechaCorte <= 0) return;
  capSubPeriods(p);
}

void TopeLegDeducciones(Procedure& p) {
  WorkingRecord& W = p.W;
  Settings& set = p.S.set;
  traceBlankLine(p);
  trace(p, " Inicia TopeLegDeducciones ", 0.0, " TopDed ", set.TopDed, " valor uvt ",
        p.S.RetVlrUVT);
  if (set.TopDed <= 0) {
    set.TopDed = kStandardLegalCapUvt;
    trace(p, " TopDed ", set.TopDed, " RteBaseMes ", set.RteBaseMes);
  }

  // The legal cap is given in tax units and applies whatever the
  // percentage-cap setting says.
  set.TopDed = set.TopDed * p.S.RetVlrUVT;
  trace(p, " Deduciones ", W.wDedObl, " TopDed ", set.TopDed);
  if (set.TopDed < W.wDedObl) {
    W.wDedObl = set.TopDed;
    trace(p, " Deducciones con tope Comparado Con Maximo Legal Obligatorio wDedTop$ ", W.wDedObl,
          " Tope Maximo Legaol ", set.TopDed);
  }
  trace(p, " Deducciones final ", W.wDedObl);
}

}  // namespace kvpl3
