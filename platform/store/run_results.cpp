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

// A row is written as its fields one after another: a text as its length
// (4 bytes) and its bytes, an amount as its 8 bytes (so it comes back bit
// for bit), a flag as one byte.
class RowWriter {
 public:
  explicit RowWriter(std::string& out) : out_(out) {}
  void text(const std::string& value) {
    uint32_t length = static_cast<uint32_t>(value.size());
    out_.append(reinterpret_cast<const char*>(&length), sizeof length);
    out_.append(value);
  }
  void amount(double value) { out_.append(reinterpret_cast<const char*>(&value), sizeof value); }
  void flag(bool value) { out_.push_back(value ? 1 : 0); }

 private:
  std::string& out_;
};

class RowReader {
 public:
  RowReader(Spool& spool, std::size_t offset) : spool_(spool), offset_(offset) {}
  std::string text() {
    uint32_t length = 0;
    take(&length, sizeof length);
    std::string value(length, '\0');
    take(value.data(), length);
    return value;
  }
  double amount() {
    double value = 0;
    take(&value, sizeof value);
    return value;
  }
  bool flag() {
    char value = 0;
    take(&value, 1);
    return value != 0;
  }
  std::size_t offset() const { return offset_; }

 private:
  void take(void* data, std::size_t size) {
    if (!spool_.read(offset_, data, size)) notKept(spool_);
    offset_ += size;
  }
  Spool& spool_;
  std::size_t offset_;
};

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
  std::size_t employeeCount = 0, updatedKept = 0, variableCount = 0;
  // The employee added last, not yet kept: the run may still write it back.
  std::optional<EmployeeOutcome> last;
  std::string scratch;

  void keepLast() {
    if (!last) return;
    scratch.clear();
    writeEmployee(scratch, *last);
    employees.append(scratch);
    if (last->updated) ++updatedKept;
    last.reset();
  }
};

RunResults::RunResults() : rows_(std::make_shared<Rows>()) {}

void RunResults::addEmployee(EmployeeOutcome outcome) {
  rows_->keepLast();
  rows_->last = std::move(outcome);
  ++rows_->employeeCount;
}

EmployeeOutcome* RunResults::lastEmployee() { return rows_->last ? &*rows_->last : nullptr; }

void RunResults::addVariable(VariableWrite write) {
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

void RunResults::forEachEmployee(const std::function<void(const EmployeeOutcome&)>& visit) const {
  Rows& rows = *rows_;
  if (!rows.employees.failure().empty()) notKept(rows.employees);
  RowReader reader(rows.employees, 0);
  std::size_t kept = rows.employeeCount - (rows.last ? 1 : 0);
  for (std::size_t i = 0; i < kept; ++i) visit(readEmployee(reader));
  if (rows.last) visit(*rows.last);
}

void RunResults::forEachVariable(const std::function<void(const VariableWrite&)>& visit) const {
  Rows& rows = *rows_;
  if (!rows.variables.failure().empty()) notKept(rows.variables);
  RowReader reader(rows.variables, 0);
  for (std::size_t i = 0; i < rows.variableCount; ++i) visit(readVariable(reader));
}

}  // namespace kvpl3::store
