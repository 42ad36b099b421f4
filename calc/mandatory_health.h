// Mandatory health over its own period, and its write-back as an employee
// variable.
#pragma once

namespace kvpl3 {

class Procedure;

void DED_SAL(Procedure& p);
void ACTUALIZA_VARI(Procedure& p);

}  // namespace kvpl3
