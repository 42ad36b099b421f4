/*
 * Delays the start of a run in the store until something first needs the store, then passes data
 * file and payroll function calls through to it. Both accessors go through runId(), so whichever
 * call comes first begins the run and later ones reuse it. On the way, successful writes are
 * turned into entries in results_, which pair the old values with the new. That pairing relies on
 * state kept between calls: the last variable read, and the last employee outcome added.
 */
#include "platform/store/deferred_run.h"

#include "run/core/values.h"

namespace kvpl3::store {

// The id is set only once beginRun returns, so if that throws, the next call tries again.
// Streaming is connected after the run has begun, and only that one time.
int64_t DeferredRun::runId() {
  if (!runId_) {
    runId_ = store_.beginRun(request_, emp_, tim_);
    // The store may write the rows while the run goes on.
    results_.streamTo(store_.resultStream());
  }
  return *runId_;
}

// The id is ignored here; the call is made so that the run exists before the store is asked for
// its files.
host::DataFiles& DeferredRun::files() {
  runId();
  return store_.files();
}

host::PayrollFunctions& DeferredRun::functions() {
  runId();
  return store_.functions();
}

host::FileStatus DeferredRun::selectEmployees(std::string_view statement) {
  return files().selectEmployees(statement);
}
int32_t DeferredRun::nextEmployee(host::EmployeeRecord& emp) { return files().nextEmployee(emp); }
host::FileStatus DeferredRun::updateEmployee(const host::EmployeeRecord& emp) {
  host::FileStatus status = files().updateEmployee(emp);
  // Only the latest outcome can be marked, so the employee's result has to be recorded before this
  // update. With no outcome yet, or one for another employee, the write still happens but results_
  // stays as it was.
  EmployeeOutcome* last = results_.lastEmployee();
  if (status.ok() && last != nullptr && last->shown.employee == clip(emp.EMPLEADO)) {
    last->updated = true;
    last->percentStored = emp.PORC_RFTE;
    last->procedureStored = emp.Procedimto;
  }
  return status;
}
host::FileStatus DeferredRun::selectPolicy(std::string_view statement) {
  return files().selectPolicy(statement);
}
int32_t DeferredRun::nextPolicy(host::PolicyRecord& prf) { return files().nextPolicy(prf); }
host::FileStatus DeferredRun::getPayrollType(host::PayrollTypeRecord& tnm) {
  return files().getPayrollType(tnm);
}
host::FileStatus DeferredRun::getEmployeeVariable(host::EmployeeVariableRecord& emv) {
  host::FileStatus status = files().getEmployeeVariable(emv);
  // Cleared before the status is checked, so a failed read can't leave an earlier variable to be
  // taken for this one.
  lastRead_.reset();
  if (status.ok()) lastRead_ = emv;
  return status;
}
host::FileStatus DeferredRun::putEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  // The value it replaces: the one just read for it, else read now.
  host::EmployeeVariableRecord before = emv;
  // Both keys are compared clipped, so padding doesn't matter. If VALOR was read as 5 and 8 is now
  // put, the entry shows 5 replaced by 8 without a second read.
  bool found = lastRead_ && clip(lastRead_->EMPLEADO) == clip(emv.EMPLEADO) &&
               clip(lastRead_->VARIABLE) == clip(emv.VARIABLE);
  if (found)
    before = *lastRead_;
  else
    found = files().getEmployeeVariable(before).ok();
  // The write makes the remembered value stale, so it is dropped even if the write then fails; a
  // second put reads again.
  lastRead_.reset();
  host::FileStatus status = files().putEmployeeVariable(emv);
  // Without a previous value, the write's status is still returned but no change is listed.
  if (status.ok() && found)
    results_.addVariable({clip(emv.EMPLEADO), clip(emv.VARIABLE), false, before.VALOR, emv.VALOR,
                          clip(before.COD_NOM)});
  return status;
}
host::FileStatus DeferredRun::addEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  lastRead_.reset();
  host::FileStatus status = files().addEmployeeVariable(emv);
  if (status.ok())
    results_.addVariable({clip(emv.EMPLEADO), clip(cutChars(emv.VARIABLE, 20)), true, "", emv.VALOR,
                          clip(emv.COD_NOM)});
  return status;
}
host::FileStatus DeferredRun::addLogLine(std::string_view line) { return files().addLogLine(line); }
void DeferredRun::recordRunOutcome(const host::RunOutcome& outcome) {
  files().recordRunOutcome(outcome);
}
void DeferredRun::recordEmployeeResult(const host::EmployeeResult& result) {
  // The employee record still holds the values the selection read.
  EmployeeOutcome outcome;
  outcome.shown = result;
  outcome.percentBefore = emp_.PORC_RFTE;
  outcome.procedureBefore = emp_.Procedimto;
  // Stored values start equal to the earlier ones; a later successful updateEmployee for this
  // employee overwrites them. Until then the outcome reads as unchanged.
  outcome.percentStored = emp_.PORC_RFTE;
  outcome.procedureStored = emp_.Procedimto;
  results_.addEmployee(std::move(outcome));
}

std::string DeferredRun::VARCPTGEN(std::string_view key, std::string_view kind1,
                                   std::string_view kind2, std::string_view conceptCode,
                                   std::optional<uint8_t> flag) {
  return functions().VARCPTGEN(key, kind1, kind2, conceptCode, flag);
}
double DeferredRun::O_SALPRO(std::string_view secondPayrollCode, std::string_view payrollType,
                             std::string_view employee, std::string_view group, int32_t fromDay,
                             int32_t toDay, int32_t flag) {
  return functions().O_SALPRO(secondPayrollCode, payrollType, employee, group, fromDay, toDay,
                              flag);
}
std::string DeferredRun::LEERESSO_P(std::string_view name, std::string_view year, int32_t a,
                                    int32_t b) {
  return functions().LEERESSO_P(name, year, a, b);
}
double DeferredRun::LEERVRBTRB(uint8_t variableNumber) {
  return functions().LEERVRBTRB(variableNumber);
}
double DeferredRun::O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                             std::string_view absenceKind, uint8_t traceSwitch) {
  return functions().O_REVAPE(group, fromDay, toDay, absenceKind, traceSwitch);
}
uint8_t DeferredRun::O_TABIMP(std::string_view taxClass, double baseUvt) {
  return functions().O_TABIMP(taxClass, baseUvt);
}
std::string DeferredRun::FNSQLFMT(std::string_view value) { return functions().FNSQLFMT(value); }

}  // namespace kvpl3::store
