#include "calc/global_cap.h"

#include <algorithm>

#include "run/core/procedure.h"
#include "run/core/settings.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// The absolute cap is given in tax units a year; each month of the period
// takes a twelfth of it.
constexpr double kMonthsPerYear = 12;

// The voluntary pension and AFC contributions (arts. 126-1 and 126-4 E.T.)
// are part of the pension and AFC total that the mandatory deductions
// accumulate; their own group tells them apart. They are exempt income and
// count under the cap; the mandatory contributions are non-taxed income and
// stay outside it. The caps of the total fall on the voluntary part first,
// since the mandatory part has none of its own.
void calculaAporVol(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  W.wAporVol = 0;
  W.wAporVolExn = 0;
  S.set.RetSemVol = readTextSetting(p, "RetSemVol", 4);
  if (clipped(S.set.RetSemVol).empty()) return;
  host::PayrollFunctions& f = p.functions();
  const int32_t from = static_cast<int32_t>(W.F_I);
  W.wAporVol = f.O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO, S.set.RetSemVol, from,
                          S.LOC.F_FIN, 0);
  if (W.wAporVol < 0) W.wAporVol = 0;
  double total = 0;
  if (!clipped(S.set.RetSemPen).empty())
    total = f.O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO, S.set.RetSemPen, from,
                       S.LOC.F_FIN, 0);
  double mandatory = std::max(0.0, total - W.wAporVol);
  W.wAporVolExn = std::clamp(W.wDedObl - mandatory, 0.0, W.wAporVol);
  trace(p, " AporVoluntarios wAporVol$ ", W.wAporVol, " de Agrupacion ", S.set.RetSemVol,
        " entre el ", Date6(from), " y el ", Date6(S.LOC.F_FIN), " Total Pens y AFC ", total,
        " wDedObl$ ", W.wDedObl, " Exento wAporVolExn$ ", W.wAporVolExn);
}

// The absolute cap in money: with the exempt income's cut date in force the
// months before it take the previous year's tax unit and the months after
// it the current one, as the exempt income's own cap does.
double absoluteCap(const Procedure& p) {
  const WorkingRecord& W = p.W;
  const RunState& S = p.S;
  double annualUvt = S.set.RetTopGlbUVT;
  if (S.set.PrfFechaCorteE > 0 && S.RetVlrUVT1 > 0)
    return S.RetVlrUVT1 * annualUvt / kMonthsPerYear * W.DenomExc1 +
           S.RetVlrUVT * annualUvt / kMonthsPerYear * W.DenomExc2;
  return S.RetVlrUVT * annualUvt / kMonthsPerYear * W.Denom_4;
}

// Takes up to `excess` back from one amount, never below 0.
void takeBack(double& amount, double& excess) {
  double part = std::min(excess, std::max(0.0, amount));
  amount -= part;
  excess -= part;
}

// The cap for the period: the share of the net income, the absolute cap,
// or the smaller of the two when both are configured. A net income of 0 or
// less leaves no room at all.
void computeCap(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  const Settings& set = S.set;
  // The share is of the income less the non-taxed income: the mandatory
  // pension and health contributions.
  double mandatory = W.wDedObl - W.wAporVolExn;
  W.wIngNetoGlb = S.LOC.BASEVLR - mandatory - S.RPT.BASESAL.value();
  W.MxmGlbPor = W.wIngNetoGlb * set.RetTopGlbPor / 100;
  W.MxmGlbUVT = absoluteCap(p);
  if (set.RetTopGlbPor > 0 && set.RetTopGlbUVT > 0)
    W.MxmGlb = std::min(W.MxmGlbPor, W.MxmGlbUVT);
  else
    W.MxmGlb = set.RetTopGlbPor > 0 ? W.MxmGlbPor : W.MxmGlbUVT;
  if (W.MxmGlb < 0) W.MxmGlb = 0;
  trace(p, " Tope Global wIngNetoGlb$ ", W.wIngNetoGlb, " Devengados ", S.LOC.BASEVLR,
        " Obligatorias ", mandatory, " Salud obligatoria ", S.RPT.BASESAL, " MxmGlbPor$ ",
        W.MxmGlbPor, " MxmGlbUVT$ ", W.MxmGlbUVT, " MxmGlb$ ", W.MxmGlb);
}

// NOTE: the order matters only for what the report shows; the taxable base
// rises by the whole excess. The 25 % exempt income is figured on what the
// other items leave, so it is the first to give way, then the other exempt
// income, then the deductions in the reverse of the order in which they were
// found.
void takeBackExcess(Procedure& p) {
  WorkingRecord& W = p.W;
  double excess = W.wExcGlb;
  takeBack(W.SalExcento, excess);
  double voluntary = W.wAporVolExn;
  takeBack(W.wAporVolExn, excess);
  // The voluntary part is shown inside the pension and AFC total.
  W.wDedObl -= voluntary - W.wAporVolExn;
  takeBack(W.Dependiente, excess);
  takeBack(W.DedSld, excess);
  takeBack(W.DedViv, excess);
  ReportFields& RPT = p.S.RPT;
  RPT.VAR_VIV.set(W.DedViv);
  RPT.VAR_SAL.set(W.DedSld);
  RPT.VAR_DEP.set(W.Dependiente);
}

}  // namespace

void TopeGlobalExentas(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  Settings& set = S.set;
  set.RetTopGlbPor = readAmountSetting(p, "RetTopGlbPor");
  set.RetTopGlbUVT = readAmountSetting(p, "RetTopGlbUVT");
  if (set.RetTopGlbPor <= 0 && set.RetTopGlbUVT <= 0) return;
  traceBlankLine(p);
  trace(p, " TopeGlobalExentas RetTopGlbPor ", set.RetTopGlbPor, " RetTopGlbUVT ", set.RetTopGlbUVT,
        " RetVlrUVT ", S.RetVlrUVT, " RetVlrUVT1 ", S.RetVlrUVT1, " Denom_4$ ", W.Denom_4);
  calculaAporVol(p);
  computeCap(p);
  W.wTotGlb = W.SalExcento + W.wAporVolExn + W.Dependiente + W.DedSld + W.DedViv;
  trace(p, " Tope Global wTotGlb$ ", W.wTotGlb, " Exento ", W.SalExcento, " Voluntarios ",
        W.wAporVolExn, " Dependiente ", W.Dependiente, " Salud ", W.DedSld, " Vivienda ", W.DedViv);
  W.wExcGlb = 0;
  if (W.wTotGlb <= W.MxmGlb) return;
  W.wExcGlb = W.wTotGlb - W.MxmGlb;
  takeBackExcess(p);
  trace(p, " Despues de Tope Global wExcGlb$ ", W.wExcGlb, " SalExcento$ ", W.SalExcento,
        " wAporVolExn$ ", W.wAporVolExn, " wDedObl$ ", W.wDedObl, " Dependiente ", W.Dependiente,
        " Salud ", W.DedSld, " Vivienda ", W.DedViv);
}

}  // namespace kvpl3
