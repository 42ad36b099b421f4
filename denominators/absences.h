// The absence review: the denominators shrink with the employee's absence
// days.
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

void RevisaAusencias(Procedure& p);

}  // namespace kvpl3
