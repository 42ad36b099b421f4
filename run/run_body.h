// The run body: validation and run-level settings, the employee selection
// and cycle, and the decision that shows and stores each new percentage.
#pragma once

namespace kvpl3 {

class Procedure;

// Called once per call, after the output channels are open. Returns
// normally in every case, also when it gives up early.
void runBody(Procedure& p);

// The trace switch, the period and tax-unit checks and the run-level
// settings. False when the run stops before any employee.
bool validateRunAndReadSettings(Procedure& p);

// The parameter record, the employee selection and the per-employee cycle.
void selectAndCalculateEmployees(Procedure& p);

// The last procedure-1 rules, the report and export lines, the count and
// the update of the employee record.
void decideAndStore(Procedure& p);

}  // namespace kvpl3
