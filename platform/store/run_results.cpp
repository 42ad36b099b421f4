/*
 * Collects the rows of a run one at a time and gives them back in the order they came. The newest
 * employee stays in memory, open to change, until the next addEmployee closes it and sends it to a
 * temporary spool or to the attached stream; a variable goes there at once. Both routes share the
 * counters in Rows, from which the read-back methods work out how many records the spools hold. A
 * stream has to be attached before the first row is added.
 */
#include "platform/store/run_results.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/store/spool.h"

namespace kvpl3::store {

namespace {

[[noreturn]] void notKept(const Spool& spool) {
  throw std::runtime_error("no se pudieron guardar los resultados de la corrida: " +
                           spool.failure());
}

// A row is written as a record of its fields (spool.h).
using RowWriter = RecordWriter;

class RowReader : public RecordReader {
 public:
  RowReader(Spool& spool, std::size_t offset) : RecordReader(spool, offset, notKept) {}
};

// The record holds values only, so readEmployee must take them in exactly this order, and a field
// added here needs its twin at the same place there. The number of figures and details is not
// written either: the reader relies on a fresh EmployeeOutcome having as many.
void writeEmployee(std::string& out, const EmployeeOutcome& e) {
  RowWriter w(out);
  w.text(e.shown.employee);
  w.text(e.shown.name);
  w.text(e.shown.procedureBefore);
  w.text(e.shown.procedureShown);
  w.amount(e.shown.percentBefore);
  w.amount(e.shown.percentShown);
  for (double figure : e.shown.figures) w.amount(figure);
  for (double detail : e.shown.details) w.amount(detail);
  w.amount(e.percentBefore);
  w.text(e.procedureBefore);
  w.flag(e.updated);
  w.amount(e.percentStored);
  w.text(e.procedureStored);
}

EmployeeOutcome readEmployee(RowReader& r) {
  EmployeeOutcome e;
  e.shown.employee = r.text();
  e.shown.name = r.text();
  e.shown.procedureBefore = r.text();
  e.shown.procedureShown = r.text();
  e.shown.percentBefore = r.amount();
  e.shown.percentShown = r.amount();
  for (double& figure : e.shown.figures) figure = r.amount();
  for (double& detail : e.shown.details) detail = r.amount();
  e.percentBefore = r.amount();
  e.procedureBefore = r.text();
  e.updated = r.flag();
  e.percentStored = r.amount();
  e.procedureStored = r.text();
  return e;
}

// Bound to readVariable in the same way: same fields, same order, same kinds.
void writeVariable(std::string& out, const VariableWrite& v) {
  RowWriter w(out);
  w.text(v.employee);
  w.text(v.variable);
  w.flag(v.added);
  w.text(v.before);
  w.text(v.value);
  w.text(v.payrollCode);
}

VariableWrite readVariable(RowReader& r) {
  VariableWrite v;
  v.employee = r.text();
  v.variable = r.text();
  v.added = r.flag();
  v.before = r.text();
  v.value = r.text();
  v.payrollCode = r.text();
  return v;
}

}  // namespace

struct RunResults::Rows {
  Spool employees, variables;
  // employeeCount already includes the employee in `last`; updatedKept leaves it out until
  // keepLast, because its updated flag can still change.
  std::size_t employeeCount = 0, updatedKept = 0, variableCount = 0;
  std::size_t employeesStreamed = 0, variablesStreamed = 0;
  ResultStream* stream = nullptr;
  // The employee added last, not yet kept: the run may still write it back.
  std::optional<EmployeeOutcome> last;
  std::string scratch;

  void keepLast() {
    if (!last) return;
    if (last->updated) ++updatedKept;
    if (stream) {
      // Counted first: a stream that fails ends the attempt, and the
      // counts are not looked at again.
      ++employeesStreamed;
      stream->employee(std::move(*last), static_cast<int64_t>(employeesStreamed));
    } else {
      scratch.clear();
      writeEmployee(scratch, *last);
      employees.append(scratch);
    }
    // An optional that was moved from still holds a value; without the reset the next call would
    // keep the same employee twice.
    last.reset();
  }
};

RunResults::RunResults() : rows_(std::make_shared<Rows>()) {}

void RunResults::addEmployee(EmployeeOutcome outcome) {
  rows_->keepLast();
  rows_->last = std::move(outcome);
  ++rows_->employeeCount;
}

// The pointer leads into the shared Rows, and the next addEmployee puts another employee in that
// place, so ask again after each add.
EmployeeOutcome* RunResults::lastEmployee() { return rows_->last ? &*rows_->last : nullptr; }

void RunResults::addVariable(VariableWrite write) {
  if (rows_->stream) {
    ++rows_->variableCount;
    ++rows_->variablesStreamed;
    rows_->stream->variable(std::move(write), static_cast<int64_t>(rows_->variablesStreamed));
    return;
  }
  rows_->scratch.clear();
  writeVariable(rows_->scratch, write);
  rows_->variables.append(rows_->scratch);
  ++rows_->variableCount;
}

std::size_t RunResults::employeeCount() const { return rows_->employeeCount; }
std::size_t RunResults::updatedCount() const {
  return rows_->updatedKept + (rows_->last && rows_->last->updated ? 1 : 0);
}
std::size_t RunResults::variableCount() const { return rows_->variableCount; }

void RunResults::streamTo(ResultStream* stream) {
  // A call that comes after the first row is ignored silently; streamsTo tells whether the stream
  // was taken.
  if (rows_->employeeCount == 0 && rows_->variableCount == 0) rows_->stream = stream;
}
bool RunResults::streamsTo(const ResultStream* stream) const {
  return stream != nullptr && rows_->stream == stream;
}
std::size_t RunResults::employeesStreamed() const { return rows_->employeesStreamed; }
std::size_t RunResults::variablesStreamed() const { return rows_->variablesStreamed; }

void RunResults::forEachEmployee(const std::function<void(const EmployeeOutcome&)>& visit) const {
  Rows& rows = *rows_;
  if (!rows.employees.failure().empty()) notKept(rows.employees);
  RowReader reader(rows.employees, 0);
  // Leaves only the records in the spool. With 5 employees added and no stream, 5 - 0 - 1 = 4 are
  // read and the last comes from memory; with a stream, 5 - 4 - 1 = 0 are read and only the last
  // is visited.
  std::size_t kept = rows.employeeCount - rows.employeesStreamed - (rows.last ? 1 : 0);
  for (std::size_t i = 0; i < kept; ++i) visit(readEmployee(reader));
  if (rows.last) visit(*rows.last);
}

void RunResults::forEachVariable(const std::function<void(const VariableWrite&)>& visit) const {
  Rows& rows = *rows_;
  if (!rows.variables.failure().empty()) notKept(rows.variables);
  RowReader reader(rows.variables, 0);
  // A variable is final when added, so there is no pending row to subtract here.
  for (std::size_t i = 0; i < rows.variableCount - rows.variablesStreamed; ++i)
    visit(readVariable(reader));
}

}  // namespace kvpl3::store
