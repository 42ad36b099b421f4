// The monthly base in tax units, the tax table and the new percentage.
#pragma once

namespace kvpl3 {

class Procedure;

void Ubica_RFT(Procedure& p);
void BASE_TABLA(Procedure& p);

}  // namespace kvpl3
