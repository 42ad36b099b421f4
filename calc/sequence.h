// The per-employee calculation sequence and the taxable base.
#pragma once

namespace kvpl3 {

class Procedure;

// Runs every calculation step in its fixed order; ERR = 1 when the employee
// has no accumulated income.
void runCalculationSequence(Procedure& p);

}  // namespace kvpl3
