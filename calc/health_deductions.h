// Health deductions of the period (informational).
#pragma once

namespace kvpl3 {

class Procedure;

void calculaDeducSL(Procedure& p);

}  // namespace kvpl3
