// The monthly base in tax units, the tax table and the new percentage.
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

void Ubica_RFT(Procedure& p);
void BASE_TABLA(Procedure& p);

}  // namespace kvpl3
