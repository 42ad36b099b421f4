// Denom_3: the months of the mandatory-health average, over the health
// period that DED_SAL fixes.
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

void REV_DENOM(Procedure& p);

}  // namespace kvpl3
