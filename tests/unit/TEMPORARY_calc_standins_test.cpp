// TEMPORARY, test-only: simplified stand-ins for the routines the
// calculation sequence calls, so that its tests link before the real ones
// are merged. Each covers only the plain path the sequence tests use (no cut
// date, no integral salary, no caps reached, no worker variables).
// DELETE THIS FILE once the real routines are on main.
#include "calc/bonus_deduction.h"
#include "calc/health_deductions.h"
#include "calc/income_bases.h"
#include "calc/mandatory_deductions.h"
#include "calc/mandatory_health.h"
#include "calc/worker_variables.h"
#include "denominators/denominators.h"
#include "run/settings.h"
#include "run/values.h"

namespace kvpl3 {

namespace {
double paid(Procedure& p, const std::string& group) {
  if (clip(group).empty()) return 0;
  return p.functions().O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO, group,
                                static_cast<int32_t>(p.W.F_I), p.S.LOC.F_FIN, 0);
}
}  // namespace

void calculaDenominadores(Procedure& p) {
  p.W.Denom_1 = p.S.set.RetSemDenB;
  p.W.Denom_2 = p.S.set.RetSemDenP >= 1 ? p.S.set.RetSemDenP : p.S.set.RetSemDenB;
  p.W.Denom_4 = p.S.set.RetSemDenD >= 1 ? p.S.set.RetSemDenD : p.W.Denom_2;
}

void CalculabaseAcum(Procedure& p) {
  double x = paid(p, p.S.set.RetSemBas);
  p.S.LOC.BASEVLR = x > 0 ? x : 0;
  p.S.LOC.ING_BRUT = x;
}

void calculaTIKE(Procedure& p) {
  p.W.wDedTIK = paid(p, p.S.set.RetAgTik);
  if (p.W.wDedTIK <= 0) {
    p.W.wDedTIK = 0;
    return;
  }
  p.W.DivisorTiket = p.W.Denom_1;
  p.W.wDedTIK = p.W.wDedTIK / p.W.DivisorTiket;
}

void calculaDeducObl(Procedure& p) {
  p.W.wDedObl = paid(p, p.S.set.RetSemPen);
  if (p.W.wDedObl <= 0) p.W.wDedObl = 0;
}

void calculaTopDeducObl(Procedure& p) { p.W.BASEVLR = p.S.LOC.BASEVLR; }

void TopeLegDeducciones(Procedure& p) {
  if (p.S.set.TopDed <= 0) p.S.set.TopDed = 3800;
  p.S.set.TopDed = p.S.set.TopDed * p.S.RetVlrUVT;
  if (p.S.set.TopDed < p.W.wDedObl) p.W.wDedObl = p.S.set.TopDed;
}

void calculaDeducSL(Procedure& p) {
  p.W.wDed = paid(p, readTextSetting(p, "PrfAgr_Ded_Sl", 4));
  p.W.wDed = p.W.wDed > 0 ? p.W.wDed / p.W.Denom_2 : 0;
}

void DED_SAL(Procedure& p) {
  p.W.wDedsld = 0;
  std::string group = readTextSetting(p, "PrfAgrup_Cpt_Sl", 4);
  if (clip(group).empty()) return;
  p.W.wDedsld = paid(p, group);
  p.S.RPT.BASESAL.set(p.W.wDedsld);
  if (p.W.wDedsld <= 0) {
    p.W.wDedsld = 0;
    return;
  }
  p.W.Denom_3 = p.S.set.RetSemDenS >= 1 ? p.S.set.RetSemDenS : p.S.set.RetSemDenB;
  p.W.wDedsld = p.W.wDedsld / p.W.Denom_3;
}

void VAR_TRAB(Procedure&) {}

}  // namespace kvpl3
