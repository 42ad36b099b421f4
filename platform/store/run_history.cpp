#include "platform/store/run_history.h"

#include <set>

#include "platform/store/queries.h"
#include "platform/store/timestamp.h"
#include "run/core/values.h"

namespace kvpl3::store {

std::string textOf(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* whole = std::get_if<int64_t>(&value)) return std::to_string(*whole);
  if (const auto* real = std::get_if<double>(&value)) return plainDecimal(*real);
  return "";
}

double realOf(const Value& value) {
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* whole = std::get_if<int64_t>(&value)) return static_cast<double>(*whole);
  if (const auto* text = std::get_if<std::string>(&value)) return amountFromText(*text);
  return 0;
}

int64_t wholeOf(const Value& value) {
  if (const auto* whole = std::get_if<int64_t>(&value)) return *whole;
  if (const auto* real = std::get_if<double>(&value)) return static_cast<int64_t>(*real);
  if (const auto* text = std::get_if<std::string>(&value)) return wholeFromText(*text);
  return 0;
}

bool isNull(const Value& value) { return std::holds_alternative<std::monostate>(value); }

namespace {

// Rows for runEach, handed over a bounded number at a time.
class RowBatch {
 public:
  RowBatch(SqlSession& db, const char* sql, const char* context)
      : db_(db), sql_(sql), context_(context) {}
  void add(Row row) {
    rows_.push_back(std::move(row));
    if (rows_.size() >= kRows) flush();
  }
  void flush() {
    if (!rows_.empty()) db_.runEach(sql_, rows_, context_);
    rows_.clear();
  }

 private:
  static constexpr std::size_t kRows = 1000;
  SqlSession& db_;
  const char* sql_;
  const char* context_;
  std::vector<Row> rows_;
};

}  // namespace

void addLogLines(SqlSession& db, int64_t runId, const std::vector<std::string>& lines,
                 const char* context) {
  RowBatch batch(db, sql::kAddLogLine, context);
  for (const std::string& line : lines) batch.add({runId, line});
  batch.flush();
}

void finishRun(SqlSession& db, int64_t runId, const host::RunOutcome& outcome) {
  db.query(sql::kFinishRun,
           {currentTimestamp(), int64_t{outcome.processed}, outcome.outcome, runId},
           "Cerrando la corrida");
}

namespace {

std::string runName(int64_t runId) { return "la corrida " + std::to_string(runId); }

struct RunState {
  bool simulation = false, stored = false;
  std::string applied, appliedBy, reverted, revertedBy;
};

RunState runState(SqlSession& db, int64_t runId) {
  std::vector<Row> rows = db.query(sql::kRunState, {runId}, "Leyendo CORRIDAS");
  if (rows.empty())
    throw RunRefused(Refusal::kNoSuchRun,
                     runName(runId) + " no existe en el registro (vea kvpl3 corridas)");
  const Row& row = rows.front();
  RunState state;
  state.simulation = wholeOf(row[1]) == 1;
  state.stored = wholeOf(row[2]) == 1;
  state.applied = textOf(row[3]);
  state.appliedBy = textOf(row[4]);
  state.reverted = textOf(row[5]);
  state.revertedBy = textOf(row[6]);
  if (!state.stored)
    throw RunRefused(Refusal::kNotStored,
                     runName(runId) + " no se guardó (terminó con un error); no tiene resultados");
  return state;
}

std::string stampBy(const std::string& stamp, const std::string& user) {
  return stamp + (user.empty() ? "" : " por " + user);
}

}  // namespace

ChangeCounters readChangeCounters(SqlSession& db) {
  ChangeCounters counters;
  for (const Row& row : db.query(sql::kAllChanges, {}, "Leyendo CAMBIOS"))
    counters[{clip(textOf(row[0])), clip(textOf(row[1]))}] = wholeOf(row[2]);
  return counters;
}

void storeResults(SqlSession& db, int64_t runId, bool simulation, RunResults& results,
                  const ChangeCounters& atStart) {
  const char* context = "Guardando los resultados de la corrida";
  // A simulation keeps the counters of the employees it has results for:
  // those named by a counter are looked for among the rows.
  std::set<std::string> counted, withResults;
  if (simulation)
    for (const auto& [key, count] : atStart)
      if (!key.second.empty()) counted.insert(key.second);
  auto noteEmployee = [&](const std::string& employee) {
    if (counted.count(employee) > 0) withResults.insert(employee);
  };
  int64_t order = 0;
  RowBatch resultRows(db, sql::kAddResult, context);
  results.forEachEmployee([&](const EmployeeOutcome& e) {
    std::vector<Value> values = {runId,
                                 ++order,
                                 e.shown.employee,
                                 e.shown.name,
                                 clip(e.procedureBefore),
                                 e.percentBefore,
                                 e.shown.procedureShown,
                                 e.shown.percentShown,
                                 clip(e.procedureStored),
                                 e.percentStored,
                                 int64_t{e.updated ? 1 : 0}};
    for (double figure : e.shown.figures) values.emplace_back(figure);
    for (int i = 0; i < host::EmployeeResult::kDetails; ++i)
      if (i == 7)
        values.emplace_back(int64_t{e.shown.details[i] > 0 ? 1 : 0});
      else
        values.emplace_back(e.shown.details[i]);
    resultRows.add(std::move(values));
    noteEmployee(e.shown.employee);
  });
  resultRows.flush();
  order = 0;
  RowBatch variableRows(db, sql::kAddResultVariable, context);
  results.forEachVariable([&](const VariableWrite& v) {
    variableRows.add({runId, ++order, v.employee, v.variable, int64_t{v.added ? 1 : 0},
                      v.added ? Value{} : Value{v.before}, v.value, v.payrollCode});
    noteEmployee(v.employee);
  });
  variableRows.flush();
  if (simulation)
    for (const auto& [key, count] : atStart)
      if (key.second.empty() || withResults.count(key.second) > 0)
        db.query(sql::kAddRunChange, {runId, key.first, key.second, count}, context);
  db.query(sql::kMarkStored,
           {results.exportName.empty() ? Value{} : Value{results.exportName},
            results.exportName.empty() ? Value{} : Value{std::move(results.exportContent)}, runId},
           context);
}

ApplyReport applySimulation(SqlSession& db, int64_t runId, const std::string& user,
                            const std::string& stamp) {
  RunState state = runState(db, runId);
  if (!state.simulation)
    throw RunRefused(Refusal::kNotSimulation,
                     runName(runId) + " no es una simulación: sus cambios ya se guardaron");
  if (!state.applied.empty())
    throw RunRefused(Refusal::kAlreadyApplied, "la simulación " + std::to_string(runId) +
                                                   " ya se aplicó el " +
                                                   stampBy(state.applied, state.appliedBy));
  std::vector<Row> changed =
      db.query(sql::kChangedSince, {runId, runId, runId, runId}, "Comparando los datos");
  if (!changed.empty()) {
    std::string what;
    for (std::size_t i = 0; i < changed.size() && i < 5; ++i) {
      std::string employee = clip(textOf(changed[i][1]));
      what += (i ? ", " : "") + clip(textOf(changed[i][0])) +
              (employee.empty() ? "" : " del empleado " + employee);
    }
    if (changed.size() > 5) what += " y " + std::to_string(changed.size() - 5) + " más";
    throw RunRefused(Refusal::kDataChanged, "los datos de la simulación " + std::to_string(runId) +
                                                " cambiaron desde que se hizo (" + what +
                                                "); no se aplicó nada: simule de nuevo");
  }
  const char* context = "Aplicando la simulación";
  ApplyReport report;
  for (const Row& row : db.query(sql::kRunUpdates, {runId}, context)) {
    db.query(sql::kSetEmployeeValues, {realOf(row[3]), textOf(row[4]), textOf(row[0])}, context);
    ++report.employees;
  }
  for (const Row& row : db.query(sql::kRunVariableWrites, {runId}, context)) {
    if (wholeOf(row[2]) == 1)
      db.query(sql::kAddVariable, {textOf(row[0]), textOf(row[1]), textOf(row[4]), textOf(row[5])},
               context);
    else
      db.query(sql::kPutVariable, {textOf(row[4]), textOf(row[0]), textOf(row[1])}, context);
    ++report.variables;
  }
  db.query(sql::kMarkApplied, {stamp, user, runId}, context);
  return report;
}

RevertReport revertRun(SqlSession& db, int64_t runId, const std::string& user, bool force,
                       const std::string& stamp) {
  RunState state = runState(db, runId);
  if (!state.reverted.empty())
    throw RunRefused(Refusal::kAlreadyReverted, runName(runId) + " ya se revirtió el " +
                                                    stampBy(state.reverted, state.revertedBy));
  if (state.simulation && state.applied.empty())
    throw RunRefused(
        Refusal::kSimulation,
        runName(runId) + " es una simulación que no se aplicó: no cambió nada que revertir");
  const char* context = "Revirtiendo la corrida";
  RevertReport report;
  report.forced = force;
  std::set<std::string> skipped;
  for (const Row& row : db.query(sql::kChangedLater, {runId, runId, runId, runId}, context)) {
    std::string employee = clip(textOf(row[0]));
    if (skipped.insert(employee).second) report.changedLater.push_back({employee, wholeOf(row[1])});
  }
  if (force) skipped.clear();
  std::vector<Row> updates = db.query(sql::kRunUpdates, {runId}, context);
  for (auto row = updates.rbegin(); row != updates.rend(); ++row) {
    if (skipped.count(clip(textOf((*row)[0])))) continue;
    db.query(sql::kSetEmployeeValues, {realOf((*row)[1]), textOf((*row)[2]), textOf((*row)[0])},
             context);
    db.query(sql::kMarkResultReverted, {runId, wholeOf((*row)[5])}, context);
    ++report.employees;
  }
  std::vector<Row> writes = db.query(sql::kRunVariableWrites, {runId}, context);
  for (auto row = writes.rbegin(); row != writes.rend(); ++row) {
    if (skipped.count(clip(textOf((*row)[0])))) continue;
    if (wholeOf((*row)[2]) == 1)
      db.query(sql::kRemoveVariable, {textOf((*row)[0]), textOf((*row)[1])}, context);
    else
      db.query(sql::kPutVariable, {textOf((*row)[3]), textOf((*row)[0]), textOf((*row)[1])},
               context);
    db.query(sql::kMarkVariableReverted, {runId, wholeOf((*row)[6])}, context);
    ++report.variables;
  }
  // Reverted whole only when nothing of it is left.
  if (skipped.empty()) db.query(sql::kMarkReverted, {stamp, user, runId}, context);
  return report;
}

std::vector<RunListing> listRuns(SqlSession& db, const std::string& fromDate,
                                 const std::string& user) {
  std::vector<RunListing> runs;
  for (const Row& row : db.query(sql::kListRuns, {fromDate, user, user}, "Leyendo CORRIDAS")) {
    RunListing run;
    run.id = wholeOf(row[0]);
    run.start = textOf(row[1]);
    run.end = textOf(row[2]);
    run.user = textOf(row[3]);
    run.conceptCode = clip(textOf(row[4]));
    run.period = textOf(row[5]);
    run.mode = textOf(row[6]);
    run.simulation = wholeOf(row[7]) == 1;
    run.applied = textOf(row[8]);
    run.reverted = textOf(row[9]);
    run.outcome = textOf(row[10]);
    run.processed = wholeOf(row[11]);
    run.stored = wholeOf(row[12]) == 1;
    runs.push_back(run);
  }
  return runs;
}

std::vector<ResultListing> listResults(SqlSession& db, int64_t runId, const std::string& employee) {
  std::vector<ResultListing> results;
  for (const Row& row :
       db.query(sql::kListResults, {runId, employee, employee}, "Leyendo RESULTADOS")) {
    ResultListing r;
    r.employee = clip(textOf(row[0]));
    r.name = textOf(row[1]);
    r.procedureBefore = clip(textOf(row[2]));
    r.percentBefore = realOf(row[3]);
    r.procedureStored = clip(textOf(row[4]));
    r.percentStored = realOf(row[5]);
    r.updated = wholeOf(row[6]) == 1;
    r.procedureShown = clip(textOf(row[7]));
    r.percentShown = realOf(row[8]);
    r.baseTotal = realOf(row[9]);
    r.taxableBase = realOf(row[10]);
    r.baseUvt = realOf(row[11]);
    r.divisor = realOf(row[12]);
    results.push_back(r);
  }
  return results;
}

std::pair<std::string, std::string> runExport(SqlSession& db, int64_t runId) {
  std::vector<Row> rows = db.query(sql::kRunExport, {runId}, "Leyendo CORRIDAS");
  if (rows.empty()) return {};
  return {textOf(rows[0][0]), textOf(rows[0][1])};
}

}  // namespace kvpl3::store
