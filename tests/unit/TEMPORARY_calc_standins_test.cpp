// TEMPORARY, test-only: simplified stand-ins for the routines the
// calculation sequence calls, so that its tests link before the real ones
// are merged. Each covers only the plain path the sequence tests use (no cut
// date, no worker variables).
// DELETE THIS FILE once the real routines are on main.
#include "calc/health_deductions.h"
#include "calc/mandatory_health.h"
#include "calc/worker_variables.h"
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
