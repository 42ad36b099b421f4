// A run's results and what can be done with them afterwards, written once
// for every engine over a SqlSession: storing them with the run, applying a
// simulation, putting a run's changes back, and listing runs and results.
// The engine runs each of these inside its own transaction, holding the
// same lock a run holds, so that nothing else writes in the meantime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/data_files.h"
#include "platform/store/run_results.h"
#include "platform/store/sql_session.h"

namespace kvpl3::store {

// Why an apply or a revert was refused; nothing was changed.
enum class Refusal {
  kNoSuchRun,        // the run does not exist
  kNotStored,        // the run was not stored (it failed): it has no results
  kNotSimulation,    // apply: the run is not a simulation
  kAlreadyApplied,   // apply: the simulation was applied already
  kDataChanged,      // apply: the data the simulation read changed since
  kSimulation,       // revert: a simulation that was never applied
  kAlreadyReverted,  // apply or revert: the run was reverted already
};

class RunRefused : public std::runtime_error {
 public:
  RunRefused(Refusal reason, const std::string& message)
      : std::runtime_error(message), reason_(reason) {}
  Refusal reason() const { return reason_; }

 private:
  Refusal reason_;
};

// Reads every change counter.
ChangeCounters readChangeCounters(SqlSession& db);

// The rows of a run's results as RESULTADOS and RESULTADOS_EMV keep them
// (sql::kAddResult, sql::kAddResultVariable), with their order numbers.
enum class ResultTable { kEmployees, kVariables };
Row employeeResultRow(int64_t runId, int64_t order, const EmployeeOutcome& e);
Row variableResultRow(int64_t runId, int64_t order, const VariableWrite& v);

// Results rows kept for one insert of a table: its rows in order, the
// first with the order number firstOrder. Only the rows of the table are
// kept (employees for kEmployees, variables for kVariables).
struct ResultBatch {
  ResultTable table = ResultTable::kEmployees;
  int64_t firstOrder = 0;
  std::vector<EmployeeOutcome> employees;
  std::vector<VariableWrite> variables;

  std::size_t size() const {
    return table == ResultTable::kEmployees ? employees.size() : variables.size();
  }
  Row row(int64_t runId, std::size_t i) const {
    const auto order = firstOrder + static_cast<int64_t>(i);
    return table == ResultTable::kEmployees ? employeeResultRow(runId, order, employees[i])
                                            : variableResultRow(runId, order, variables[i]);
  }
  // Adds the row that comes next (its order is one after the last's).
  void add(int64_t order, EmployeeOutcome outcome) {
    if (employees.empty()) firstOrder = order;
    employees.push_back(std::move(outcome));
  }
  void add(int64_t order, VariableWrite write) {
    if (variables.empty()) firstOrder = order;
    variables.push_back(std::move(write));
  }
  // Empty again, for the same table.
  void clear() {
    firstOrder = 0;
    employees.clear();
    variables.clear();
  }
  std::vector<Row> rows(int64_t runId) const {
    std::vector<Row> all;
    all.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) all.push_back(row(runId, i));
    return all;
  }
};

// Rows of the results already made (employeeResultRow, variableResultRow)
// that were handed to the run's queued writes and not written yet: they
// come before the rows the results still hold.
struct ResultRowsLeft {
  std::vector<Row> employees, variables;
};

// Stores a run's results and marks its register row stored; a simulation
// also keeps the counters it started from for its employees and for the
// data of no employee. The rows the results handed to a stream
// (RunResults::streamTo) are not stored here, but those of them still in
// `left`; the others are numbered after them. The export's content is
// read from its file (see RunResults); a file that cannot be read whole
// throws, and nothing of the results is kept.
void storeResults(SqlSession& db, int64_t runId, bool simulation, RunResults& results,
                  const ChangeCounters& atStart, const ResultRowsLeft& left = {});

// Writes the lines to the run's log again, in order: a simulation's log,
// after the run went back to where its data writes started.
void addLogLines(SqlSession& db, int64_t runId, const std::vector<std::string>& lines,
                 const char* context);

// Completes the run's CORRIDAS row: end time, processed count and outcome.
void finishRun(SqlSession& db, int64_t runId, const host::RunOutcome& outcome);

struct ApplyReport {
  int employees = 0;  // employee rows written
  int variables = 0;  // worker-variable values written
};
// Applies a stored simulation's writes and records who applied it.
ApplyReport applySimulation(SqlSession& db, int64_t runId, const std::string& user,
                            const std::string& stamp);

struct LaterChange {
  std::string employee;
  int64_t laterRun = 0;
};
struct RevertReport {
  int employees = 0;
  int variables = 0;
  std::vector<LaterChange> changedLater;  // skipped unless forced
  bool forced = false;
};
// Puts back what a stored run (or an applied simulation) changed and
// records who reverted it. Employees that a later run changed (and did not
// put back) are left as they are unless force is given; the run is then
// reverted in part, and a later revert puts back what is left of it.
RevertReport revertRun(SqlSession& db, int64_t runId, const std::string& user, bool force,
                       const std::string& stamp);

struct RunListing {
  int64_t id = 0;
  std::string start, end, user, conceptCode, period, mode, outcome;
  bool simulation = false, stored = false;
  std::string applied, reverted;  // stamps, empty when not
  int64_t processed = 0;
};
// Runs started on or after the date (empty: all) by the user (empty: any),
// newest first.
std::vector<RunListing> listRuns(SqlSession& db, const std::string& fromDate,
                                 const std::string& user);

struct ResultListing {
  std::string employee, name, procedureBefore, procedureStored, procedureShown;
  double percentBefore = 0, percentStored = 0, percentShown = 0;
  bool updated = false;
  double baseTotal = 0, taxableBase = 0, baseUvt = 0, divisor = 0;
};
std::vector<ResultListing> listResults(SqlSession& db, int64_t runId, const std::string& employee);
// The most bytes of one piece of a run's export (KVPL3_SALIDAS).
inline constexpr std::size_t kExportPieceBytes = std::size_t{1} << 20;

// How a run's export is kept with it: its name (empty when the run kept
// none) and either its content whole, for a run stored before exports were
// kept in pieces (CORRIDAS.CONTENIDO), or the length of each of its pieces
// in order (none for an empty export).
struct StoredExport {
  std::string name;
  std::optional<std::string> whole;
  std::vector<std::uint64_t> pieceBytes;
  std::uint64_t totalBytes() const {
    if (whole) return whole->size();
    std::uint64_t total = 0;
    for (std::uint64_t bytes : pieceBytes) total += bytes;
    return total;
  }
};
StoredExport storedExport(SqlSession& db, int64_t runId);
// The piece of the export (0 is the first) of a run kept in pieces; throws
// StoreError when it is not the one stored (missing, another length).
std::string exportPiece(SqlSession& db, int64_t runId, const StoredExport& stored,
                        std::size_t index);
// Hands the run's export to `piece`, a piece at a time in order (the whole
// content at once for a run stored before the pieces), never all of the
// pieces held at once; returns the export's name (empty when none).
std::string forEachExportPiece(SqlSession& db, int64_t runId,
                               const std::function<void(const std::string&)>& piece);
// The run's export as stored with it (name and content; empty when none),
// its pieces put together.
std::pair<std::string, std::string> runExport(SqlSession& db, int64_t runId);

}  // namespace kvpl3::store
