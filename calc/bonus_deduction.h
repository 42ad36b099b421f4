// The bonus deduction with its base cap and bonus cap.
#pragma once

namespace kvpl3 {

class Procedure;

void calculaTIKE(Procedure& p);
void INTEGRAL(Procedure& p);

}  // namespace kvpl3
