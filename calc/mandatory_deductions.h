// Mandatory pension contributions with their percentage and legal caps.
#pragma once

namespace kvpl3 {

class Procedure;

void calculaDeducObl(Procedure& p);
void calculaTopDeducObl(Procedure& p);
void TopeLegDeducciones(Procedure& p);

}  // namespace kvpl3
