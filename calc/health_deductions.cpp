#include "calc/health_deductions.h"

#include <cstdint>
#include <string>

#include "run/core/procedure.h"
#include "run/core/settings.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// Amount paid to the current employee in the group between the two days,
// both included.
double paidInGroup(Procedure& p, const std::string& group, int32_t fromDay, int32_t toDay) {
  return p.functions().O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO, group, fromDay,
                                toDay, 0);
}

// The two halves around the cut-off date. A half is computed only when its
// share of the months is positive, but both are averaged over the whole
// period's months (Denom_2), and a negative half is divided like any other.
void splitAtCutOff(Procedure& p) {
  WorkingRecord& w = p.W;
  const std::string& group = p.S.set.PrfAgr_Ded_Sl;
  const int32_t start = static_cast<int32_t>(w.F_I);
  const int32_t cutOff = p.S.set.RetFechaCorte;
  if (w.Denom21 > 0) {
    w.wDed11 = paidInGroup(p, group, start, cutOff);
    trace(p, " wDed11$ ", w.wDed11, " de Agrupacion ", group, " entre el ", Date6(start), " y el ",
          Date6(cutOff), " divisor Denom21$ ", w.Denom21, " divisor ", w.Denom_2);
    w.wDed11 = divideOrZero(w.wDed11, w.Denom_2);
  }
  if (w.Denom22 > 0) {
    w.wDed12 = paidInGroup(p, group, cutOff + 1, p.S.LOC.F_FIN);
    trace(p, " wDed12$ ", w.wDed12, " de Agrupacion ", group, " entre el ", Date6(cutOff + 1),
          " y el ", Date6(p.S.LOC.F_FIN), " divisor Denom22$ ", w.Denom22, " divisor ", w.Denom_2);
    w.wDed12 = divideOrZero(w.wDed12, w.Denom_2);
  }
  trace(p, " wDed11$ ", w.wDed11, " wDed12$ ", w.wDed12);
}

}  // namespace

// Health deductions paid in the period, averaged per month. They are shown
// in the trace only: the health amount that enters the taxable base is the
// mandatory health of DED_SAL.
void calculaDeducSL(Procedure& p) {
  WorkingRecord& w = p.W;
  Settings& set = p.S.set;
  const int32_t start = static_cast<int32_t>(w.F_I);

  traceBlankLine(p, 39);
  set.PrfAgr_Ded_Sl = readTextSetting(p, "PrfAgr_Ded_Sl", 4);
  trace(p, " calculaDeducSL PrfAgr_Ded_SL ", set.PrfAgr_Ded_Sl, " entre el ", Date6(start),
        " y el ", Date6(p.S.LOC.F_FIN));

  w.wDed = 0;
  w.wDed11 = 0;
  w.wDed12 = 0;
  // Without a group there are no health deductions to total.
  if (clipped(set.PrfAgr_Ded_Sl).empty()) return;

  w.wDed = paidInGroup(p, set.PrfAgr_Ded_Sl, start, p.S.LOC.F_FIN);
  trace(p, " calculaDeduc Deduciones Salud ", w.wDed, " de Agrupacion ", set.PrfAgr_Ded_Sl,
        " entre el ", Date6(start), " y el ", Date6(p.S.LOC.F_FIN));
  // Only the whole-period total is floored at zero.
  if (w.wDed <= 0) {
    w.wDed = 0;
    return;
  }

  trace(p, " Antes Deduciones Salud ", w.wDed, " divisor ", w.Denom_2, " RteBaseMes ",
        set.RteBaseMes);
  w.wDed = divideOrZero(w.wDed, w.Denom_2);
  trace(p, " Despues Deduciones Salud ", w.wDed, " divisor ", w.Denom_2, " RteBaseMes ",
        set.RteBaseMes);

  // The halves exist only when a cut-off date is configured.
  if (set.RetFechaCorte <= 0) return;
  splitAtCutOff(p);
}

}  // namespace kvpl3
