// What a run keeps as its results besides its writes: one row per employee
// that reached the output step, every worker-variable value it wrote with
// the value it replaced, and its export file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/data_files.h"
#include "host/records.h"

namespace kvpl3::store {

struct EmployeeOutcome {
  host::EmployeeResult shown;
  // The employee's values before the run, as the selection read them.
  double percentBefore = 0;
  std::string procedureBefore;
  // Whether the run wrote the employee back, and what it wrote (the values
  // before when it did not).
  bool updated = false;
  double percentStored = 0;
  std::string procedureStored;
};

struct VariableWrite {
  std::string employee, variable;  // without trailing blanks
  bool added = false;              // the run added the variable
  std::string before;              // the value replaced (empty when added)
  std::string value;
  std::string payrollCode;
};

// Where the rows of a run go as soon as they are final, when the store
// writes them while the run goes on (Store::resultStream): each employee
// once the next one is added, each variable write as it is added, with the
// order number it has among the rows of its kind (1 for the first).
class ResultStream {
 public:
  virtual ~ResultStream() = default;
  virtual void employee(EmployeeOutcome outcome, int64_t order) = 0;
  virtual void variable(VariableWrite write, int64_t order) = 0;
};

// The rows are kept in temporary files of their own (removed when the last
// copy of the results goes), so that a run of any size holds only the
// employee it is on; only the last employee added can still change. Copies
// share the rows they hold. Reading the rows back throws when they could
// not be kept (no room for the temporary files), so that a run without its
// results is not stored.
class RunResults {
 public:
  RunResults();

  void addEmployee(EmployeeOutcome outcome);
  // The employee added last (nullptr before the first).
  EmployeeOutcome* lastEmployee();
  void addVariable(VariableWrite write);

  std::size_t employeeCount() const;
  std::size_t updatedCount() const;  // employees the run wrote back
  std::size_t variableCount() const;

  // From now on the rows that are final go to the stream instead of the
  // temporary files (only while no row was added yet: otherwise nothing
  // changes). The stream must outlive the adds.
  void streamTo(ResultStream* stream);
  bool streamsTo(const ResultStream* stream) const;
  // The rows handed to the stream: they are not visited below, and the
  // rows that are visited come after them in order.
  std::size_t employeesStreamed() const;
  std::size_t variablesStreamed() const;

  // Every row in the order it was added, but those handed to a stream.
  void forEachEmployee(const std::function<void(const EmployeeOutcome&)>& visit) const;
  void forEachVariable(const std::function<void(const VariableWrite&)>& visit) const;

  // The run's export file: its name, the file its content is read from
  // when the results are stored (a piece at a time, so that an export of
  // any size is never held whole) and the bytes the run wrote into it.
  // No name when the run wrote no export.
  std::string exportName, exportPath;
  std::uint64_t exportBytes = 0;

  struct Rows;

 private:
  std::shared_ptr<Rows> rows_;
};

// The change counters of the data a run reads, by table and employee.
using ChangeCounters = std::map<std::pair<std::string, std::string>, int64_t>;

}  // namespace kvpl3::store
