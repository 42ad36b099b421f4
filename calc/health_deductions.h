// Health deductions of the period (informational).
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

void calculaDeducSL(Procedure& p);

}  // namespace kvpl3
