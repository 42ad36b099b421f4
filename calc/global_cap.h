// The global cap of exempt income and deductions of current law: together
// they may not exceed a share of the income net of non-taxed income, nor a
// number of tax units a year. Off unless its settings are given.
#pragma once

namespace kvpl3 {

class Procedure;

// Runs after the exempt income is found. When the exempt income and the
// deductions exceed the cap, the excess is taken back from the exempt income
// first, then from the deductions, so that the taxable base rises by it.
void TopeGlobalExentas(Procedure& p);

}  // namespace kvpl3
