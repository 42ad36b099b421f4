// The absence review: the denominators shrink with the employee's absence
// days.
#pragma once

namespace kvpl3 {

class Procedure;

void RevisaAusencias(Procedure& p);

}  // namespace kvpl3
