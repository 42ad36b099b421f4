// Deductions the worker declared: prepaid health, housing, dependants.
#pragma once

namespace kvpl3 {

class Procedure;

void VAR_TRAB(Procedure& p);
void VAR_SALUD(Procedure& p);
void TOPE_SALUD(Procedure& p);
void VAR_VIVIENDA(Procedure& p);
void BASE_VIVIENDA(Procedure& p);
void TOPE_VIVIENDA(Procedure& p);
void VAR_DEPEND(Procedure& p);

}  // namespace kvpl3
