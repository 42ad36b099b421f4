#include "denominators/health_denominator.h"

#include "denominators/denominators.h"
#include "run/core/procedure.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

bool calendarDaysMode(const Procedure& p) { return upper(clip(p.S.set.Prf_TipCld)) == "J"; }

// Under the strict rule (Prf:NoVerAnt exactly "S", trailing blanks ignored)
// the seniority date prorates Denom_3 only when it falls strictly inside the
// health period as it was before the seniority rule. Otherwise a seniority
// date after the health start as finally used, or a start moved by the
// seniority date in the run's period or in the health period, prorates it.
int32_t healthProrationSwitch(const Procedure& p, int32_t seniority) {
  const RunState& S = p.S;
  if (clipped(S.set.Prf_NoVerAnt) == "S")
    return seniority > S.Prf_FechainiO && seniority < S.set.Prf_Fechafin ? 1 : 0;
  return seniority > S.set.Prf_Fechaini || S.LOC.MOVDEN == 1 || S.LOC.MOVDENSAL == 1 ? 1 : 0;
}

// The prorated health period runs from the later of its own start and the
// seniority date to its end, counted as the other denominators are.
void prorateHealthDenominator(Procedure& p, int32_t seniority) {
  WorkingRecord& W = p.W;
  W.DENOMG = W.Denom_3;
  if (W.F_I < seniority) W.F_I = seniority;
  W.FECHA_FINAL = p.S.set.Prf_Fechafin;
  PROPDENO_(p);
  p.S.DIASDEN3 = static_cast<int32_t>(W.DIAS);
  W.Denom_3 = W.DENOMG;
}

}  // namespace

void REV_DENOM(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  const Settings& set = S.set;
  const int32_t seniority = p.EMP.F_ANTIGUEDAD;
  // The modes as the trace shows them; neither changes during this step.
  const Fit calendarMode(set.Prf_TipCld, 1);
  const Fit prorationMode(set.RetDen1Prop, 4);

  trace(p, " -------REVISA DENOMINADOR 3 EMP:F_ANTIGUEDAD ", Date6{seniority}, " Prf:Fechaini ",
        Date6{set.Prf_Fechaini}, " Prf:TipCld ", calendarMode, " PrfDenomina_3 ", set.RetSemDenS,
        " PrfDenomina_1 ", set.RetSemDenB, " PrfDen1Prop ", prorationMode);

  W.Denom_3 = set.RetSemDenS >= 1 ? set.RetSemDenS : set.RetSemDenB;
  S.DIASDEN3 = calendarDaysMode(p) ? 365 : 360;
  trace(p, " calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD ", Date6{seniority},
        " Prf:Fechaini ", Date6{set.Prf_Fechaini}, " Prf:FechainiO ", Date6{S.Prf_FechainiO},
        " Prf:Fechafin ", Date6{set.Prf_Fechafin}, " Prf:TipCld ", calendarMode, " DENOM_1$ ",
        W.Denom_1, " Denom_3$ ", W.Denom_3, " PrfDen1Prop ", prorationMode, " Prf:TipCld ",
        calendarMode, " DENOM_1$ ", W.Denom_1, " Denom_3$ ", W.Denom_3, " PrfDen1Prop ",
        prorationMode, " DiaAus# ", W.DiaAus, " LOC:MOVDEN ", S.LOC.MOVDEN, " Prf:NoVerAnt ",
        set.Prf_NoVerAnt);

  W.moverden3 = healthProrationSwitch(p, seniority);

  // The proration works on the health period: F_I is lent to it and given
  // back, so the rest of the employee's calculation sees its own start.
  W.F_I_ANTERIOR = W.F_I;
  W.F_I = W.F_I_SALUD;
  trace(p, " ---calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD ", Date6{seniority},
        " Prf:FechainiO ", Date6{S.Prf_FechainiO}, " Prf:Fechaini ", Date6{set.Prf_Fechaini},
        " moverden3# ", W.moverden3, " Prf:NoVerAnt ", set.Prf_NoVerAnt, " F_I$ ", Date6{W.F_I},
        " Denom_3$ ", W.Denom_3);
  if (W.moverden3 == 1) prorateHealthDenominator(p, seniority);
  W.F_I = W.F_I_ANTERIOR;

  if (W.Denom_3 <= 0) W.Denom_3 = W.Denom_1;

  // Denom_3 is not reduced for absences: that reduction waits for an
  // absence counter (DiaAus) above 0, and the absence review clears the
  // counter for every employee without ever raising it, so the health
  // average always uses the whole health denominator.

  trace(p, " FINAL REVISA DENOMINADOR 3  DENOM_1$ ", W.Denom_1, " DENOM_2$ ", W.Denom_2,
        " DENOM_3$ ", W.Denom_3, " RetDen1Prop ", prorationMode, " DIAS$ ", W.DIAS, " RetSemDenB ",
        set.RetSemDenB, " LOC:F_FIN ", Date6{S.LOC.F_FIN});
}

}  // namespace kvpl3
