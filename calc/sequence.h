// The per-employee calculation sequence and the taxable base.
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

// Runs every calculation step in its fixed order; ERR = 1 when the employee
// has no accumulated income.
void runCalculationSequence(Procedure& p);

}  // namespace kvpl3
