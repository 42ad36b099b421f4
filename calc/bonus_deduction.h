// The bonus deduction with its base cap and bonus cap.
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

void calculaTIKE(Procedure& p);
void INTEGRAL(Procedure& p);

}  // namespace kvpl3
