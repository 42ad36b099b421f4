#include "denominators/absences.h"

#include "run/core/procedure.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// The review runs only when RetSemPm1Ps3 is "A" in either letter case.
bool absenceReviewOn(const Procedure& p) { return upper(clip(p.S.set.RetSemPm1Ps3)) == "A"; }

// The employee's payroll type must exist. The payroll-type record buffer is
// read again only when it does not already carry the employee's code; a
// failed read leaves that code in the key field, so the next employee of the
// same (missing) type makes no read and is reviewed.
bool payrollTypeExists(Procedure& p) {
  if (sameText(p.TNM.TNMLLAVE, p.EMP.TIPO_NOM)) return true;
  p.TNM = host::PayrollTypeRecord{};
  p.TNM.TNMLLAVE = p.EMP.TIPO_NOM;
  host::FileStatus status = p.files().getPayrollType(p.TNM);
  if (status.ok()) return true;
  p.TNM.TNMLLAVE = p.EMP.TIPO_NOM;
  // Written whatever the trace switch says.
  logAlways(p, "Empleado sin Nomina Definida ", p.EMP.EMPLEADO);
  return false;
}

// The denominator shrinks by the share of its day base that the absence
// days take.
void reduceByAbsences(Procedure& p, double& denominator, int32_t dayBase,
                      const char* denominatorLabel, const char* dayBaseLabel,
                      const char* newLabel) {
  trace(p, " wDiaAus$ ", p.W.wDiaAus, denominatorLabel, denominator, dayBaseLabel, dayBase);
  denominator = divideOrZero(denominator * (dayBase - p.W.wDiaAus), dayBase);
  trace(p, newLabel, denominator);
}

}  // namespace

void RevisaAusencias(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  Settings& set = S.set;

  W.DiaAus = 0;
  trace(p, " RevisaAusencias RetSemPm1Ps3 ", set.RetSemPm1Ps3, " RetTipAu ", Fit(set.RetTipAu, 4),
        " RteAgrup_Cpt_Au ", Fit(set.RteAgrup_Cpt_Au, 4));
  if (!absenceReviewOn(p)) return;
  if (!payrollTypeExists(p)) return;

  // A blank absence type means "M"; the setting itself changes, so the rest
  // of this employee's trace shows "M".
  if (clipped(set.RetTipAu).empty()) set.RetTipAu = fitText("M", 4);

  W.wDiaAus = p.functions().O_REVAPE(set.RteAgrup_Cpt_Au, static_cast<int32_t>(W.F_I), S.LOC.F_FIN,
                                     set.RetTipAu, S.traceSwitch);
  trace(p, " wDiaAus$ ", W.wDiaAus, " RetTipAu ", set.RetTipAu, " RteAgrup_Cpt_Au ",
        set.RteAgrup_Cpt_Au, " F_I$ ", Date6{W.F_I}, " LOC:F_FIN ", Date6{S.LOC.F_FIN});

  // A day base that stands for no days at all is taken as a whole year.
  for (int32_t* dayBase : {&S.DIASDEN1, &S.DIASDEN2, &S.DIASDEN4})
    if (*dayBase <= 0) *dayBase = 360;

  if (W.wDiaAus <= 0) return;

  reduceByAbsences(p, W.Denom_1, S.DIASDEN1, " Denom_1$ ", " DIASDEN1 ", " Nuevo Denom_1$ ");
  reduceByAbsences(p, W.Denom_2, S.DIASDEN2, " Denom_2$ ", " DIASDEN2 ", " Nuevo Denom_2$ ");
  reduceByAbsences(p, W.Denom_4, S.DIASDEN4, " Denom_4$ ", " DIASDEN4 ", " Nuevo Denom_4$ ");
}

}  // namespace kvpl3
