// Mandatory pension contributions with their percentage and legal caps.
#pragma once

#include "run/procedure.h"

namespace kvpl3 {

void calculaDeducObl(Procedure& p);
void calculaTopDeducObl(Procedure& p);
void TopeLegDeducciones(Procedure& p);

}  // namespace kvpl3
