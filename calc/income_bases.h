// Accumulated income bases of the reference period.
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

void CalculabaseAcum(Procedure& p);
void OTRO_ING(Procedure& p);
void BASE2(Procedure& p);
void BASEINT(Procedure& p);

}  // namespace kvpl3
