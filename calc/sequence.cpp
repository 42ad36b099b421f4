#include "calc/sequence.h"

#include "calc/bonus_deduction.h"
#include "calc/exempt_income.h"
#include "calc/global_cap.h"
#include "calc/health_deductions.h"
#include "calc/income_bases.h"
#include "calc/mandatory_deductions.h"
#include "calc/mandatory_health.h"
#include "calc/tax_table.h"
#include "calc/worker_variables.h"
#include "run/core/procedure.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// An amount shown the way a 12-character whole-number report field shows it.
Pictured asWholeField(double amount) { return Pictured(amount, pic::n12); }

// The income after the bonus deduction; false when there is none, and the
// employee is then skipped.
bool incomeAfterBonus(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  CalculabaseAcum(p);
  calculaTIKE(p);
  trace(p, " despues de calculaTIKE wDedTIK$ ", W.wDedTIK, " RteBaseMes ", S.set.RteBaseMes);
  trace(p, "DEVENGADOS AL FINAL ", S.LOC.BASEVLR, " wDedTIK$ ", W.wDedTIK, " DivisorTiket$ ",
        W.DivisorTiket);
  // The bonus deduction is already a per-divisor average and is taken off
  // the period total as it is.
  S.LOC.BASEVLR = S.LOC.BASEVLR - W.wDedTIK;
  traceBlankLine(p);
  trace(p, "DEVENGADOS despues de Restar wDedTIK$ ", S.LOC.BASEVLR, " wDedTIK$ ", W.wDedTIK);
  // The gross income that the dependants deduction reads is the income after
  // the bonus, not the one of the income bases.
  S.LOC.ING_BRUT = S.LOC.BASEVLR;
  logAlways(p, "DEVENGADOS AL FINAL ", S.LOC.BASEVLR);
  if (S.LOC.BASEVLR > 0) return true;
  W.ERR = 1;
  logAlways(p, "Empleado sin acumulado ", p.EMP.EMPLEADO, " ", p.EMP.APELLIDOS);
  return false;
}

void reportWorkerDeductions(Procedure& p) {
  const WorkingRecord& W = p.W;
  ReportFields& RPT = p.S.RPT;
  RPT.VAR_VIV.set(W.DedViv);
  RPT.VAR_SAL.set(W.DedSld);
  RPT.VAR_DEP.set(W.Dependiente);
  trace(p, " Total Deducible ", asWholeField(W.DedSld + W.DedViv + W.Dependiente), " Salud ",
        W.DedSld, " Vivienda ", W.DedViv, " Dependiente ", W.Dependiente);
}

// The base of the exempt share is one rounding of the difference of the
// unrounded amounts.
void exemptBase(Procedure& p) {
  const WorkingRecord& W = p.W;
  RunState& S = p.S;
  double base =
      S.LOC.BASEVLR - W.wDedObl - W.DedViv - W.DedSld - W.Dependiente - S.RPT.BASESAL.value();
  S.LOC.BASE_EXN.set(base);
  trace(p, " Base Calcular Exento ", S.LOC.BASE_EXN, " Devengados ", S.LOC.BASEVLR,
        " Deducciones obligatoria ", W.wDedObl, " Salud ", W.DedSld, " Vivienda ", W.DedViv,
        " Dependiente ", W.Dependiente, " Salud obligatoria ", S.RPT.BASESAL);
}

// The taxable base is composed from the amounts as the report shows them
// (income to the cent, deductions to the peso), so it can differ by a few
// pesos from the base of the exempt share.
void taxableBase(Procedure& p) {
  const WorkingRecord& W = p.W;
  RunState& S = p.S;
  ReportFields& RPT = S.RPT;
  RPT.SALARIO.set(S.LOC.BASEVLR);
  RPT.DED_OBL.set(W.wDedObl);
  RPT.SLR_EXN.set(W.SalExcento);
  RPT.BASE_GRAVA.set(RPT.SALARIO.decimal() - RPT.DED_OBL.decimal() - RPT.VAR_VIV.decimal() -
                     RPT.VAR_SAL.decimal() - RPT.VAR_DEP.decimal() - RPT.BASESAL.decimal());
  trace(p, " Base Gravable ", RPT.BASE_GRAVA, " Ingresos ", RPT.SALARIO, " - Deducciones ",
        RPT.DED_OBL, " Var Vivienda ", RPT.VAR_VIV, " Var Prepagada ", RPT.VAR_SAL,
        " Variable dependiente ", RPT.VAR_DEP, " Salud obligatoria ", RPT.BASESAL);
  RPT.BASE_GRAV.set(RPT.BASE_GRAVA.decimal() - RPT.SLR_EXN.decimal());
  trace(p, " Base Gravable ", RPT.BASE_GRAV, " Rpt:Base_gravA ", RPT.BASE_GRAVA, " - Exento ",
        RPT.SLR_EXN);
  RPT.BASE_GRAVM.set(divideOrZero(RPT.BASE_GRAV.value(), W.Denom_1));
  trace(p, " Base Gravable ", RPT.BASE_GRAV, " Ingresos ", RPT.SALARIO, " - Deducciones ",
        RPT.DED_OBL, " - Exento ", RPT.SLR_EXN, " Var Vivienda ", RPT.VAR_VIV, " Var Prepagada ",
        RPT.VAR_SAL, " Variable dependiente ", RPT.VAR_DEP, " Salud obligatoria ",
        asWholeField(W.wDedsld));
}

}  // namespace

// NOTE: the order of the steps matters: each step reads what the earlier
// ones left in the working record and the report fields.
void runCalculationSequence(Procedure& p) {
  const WorkingRecord& W = p.W;
  RunState& S = p.S;
  if (!incomeAfterBonus(p)) return;
  calculaDeducObl(p);
  calculaTopDeducObl(p);
  TopeLegDeducciones(p);
  calculaDeducSL(p);
  VerPorcExc(p);
  DED_SAL(p);
  trace(p, " Total Deducible Salud obligatoria ", W.wDedsld, " base ", S.RPT.BASESAL,
        " Prf:TipExe ", S.set.Prf_TipExe);
  VAR_TRAB(p);
  reportWorkerDeductions(p);
  exemptBase(p);
  CalculaSalExc(p);
  trace(p, " RteBaseMes  ", S.set.RteBaseMes, " SalExcento$ ", W.SalExcento, " LOC:BASEVLR ",
        S.LOC.BASEVLR, " wDedObl$ ", W.wDedObl, " wDed$ ", W.wDed, " RteBaseMes ", S.set.RteBaseMes,
        " Denom_1$ ", W.Denom_1);
  TopeGlobalExentas(p);
  taxableBase(p);
  Ubica_RFT(p);
}

}  // namespace kvpl3
