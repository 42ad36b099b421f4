// Accumulated income bases of the reference period.
#pragma once

namespace kvpl3 {

class Procedure;

void CalculabaseAcum(Procedure& p);
void OTRO_ING(Procedure& p);
void BASE2(Procedure& p);
void BASEINT(Procedure& p);

}  // namespace kvpl3
