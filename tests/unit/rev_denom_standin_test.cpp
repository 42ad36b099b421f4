// TEMPORARY: a stand-in for the health-denominator revision so that the
// health tests link until the real routine is built. Delete it then.
#include "denominators/health_denominator.h"

namespace kvpl3 {

void REV_DENOM(Procedure& p) {
  p.W.Denom_3 = p.S.set.RetSemDenS >= 1 ? p.S.set.RetSemDenS : p.S.set.RetSemDenB;
  if (p.W.Denom_3 <= 0) p.W.Denom_3 = p.W.Denom_1;
}

}  // namespace kvpl3
