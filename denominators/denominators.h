// The month counts that turn period totals into monthly averages.
#pragma once

namespace kvpl3 {

class Procedure;

// Denom_1, Denom_2 and Denom_4 of the employee, their proration for a hire
// inside the period, the absence review and the cut-off split.
void calculaDenominadores(Procedure& p);

// Prorates DENOMG, which stands for a whole period, to the days from F_I to
// FECHA_FINAL; leaves the day count in DIAS.
void PROPDENO_(Procedure& p);

}  // namespace kvpl3
