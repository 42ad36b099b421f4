// The exempt share of the income and its cap in tax units.
#pragma once

namespace kvpl3 {

class Procedure;

void VerPorcExc(Procedure& p);
void CalculaSalExc(Procedure& p);
void FECHA_CORTE(Procedure& p);
void CONVERTIDO_ANUAL(Procedure& p);

}  // namespace kvpl3
