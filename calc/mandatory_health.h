// Mandatory health over its own period, and its write-back as an employee
// variable.
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

void DED_SAL(Procedure& p);
void ACTUALIZA_VARI(Procedure& p);

}  // namespace kvpl3
