// Denom_3: the months of the mandatory-health average, over the health
// period that DED_SAL fixes.
#pragma once

namespace kvpl3 {

class Procedure;

void REV_DENOM(Procedure& p);

}  // namespace kvpl3
