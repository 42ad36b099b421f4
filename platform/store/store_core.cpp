#include "platform/store/store_core.h"

#include <stdexcept>

#include "platform/store/queries.h"
#include "platform/store/schema.h"
#include "platform/store/timestamp.h"
#include "run/core/values.h"

namespace kvpl3::store {

namespace {

constexpr char kAttemptSavepoint[] = "kvpl3_intento";
constexpr char kDataSavepoint[] = "kvpl3_datos";
constexpr char kMarksSavepoint[] = "kvpl3_bitacora";
constexpr char kLineSavepoint[] = "kvpl3_linea";

}  // namespace

StoreCore::StoreCore(std::unique_ptr<DatabaseEngine> engine) : engine_(std::move(engine)) {
  engine_->setLockWait(limits_.lockWaitSeconds);
}

StoreCore::~StoreCore() {
  run_.reset();
  abandonTransaction();
}

void StoreCore::setLimits(const StoreLimits& limits) {
  limits_ = limits;
  engine_->setLockWait(limits.lockWaitSeconds);
  if (run_) applyLimits(*run_, limits);
}

void StoreCore::requireNoRun(const char* operation) const {
  store::requireNoRun(run_ != nullptr, operation);
}

bool StoreCore::hasSchema() {
  for (const TableInfo& table : schemaTables())
    if (!session().query(catalogQueries().schemaTable, {table.name}, "Buscando el esquema").empty())
      return true;
  return false;
}

bool StoreCore::hasTable(const std::string& name) {
  return !session().query(catalogQueries().table, {name}, "Buscando el esquema").empty();
}

std::vector<std::string> StoreCore::columnsOf(const std::string& table) {
  std::vector<std::string> names;
  for (const Row& row : session().query(catalogQueries().columns, {table}, "Buscando el esquema"))
    names.push_back(textOf(row[0]));
  return names;
}

void StoreCore::createSchema() {
  requireNoRun("createSchema");
  const std::string& location = engine_->location();
  if (hasSchema())
    throw InputError("La base de datos " + location +
                     " ya tiene tablas de kvpl3; no se crea el esquema de nuevo");
  inOwnTransaction(DatabaseEngine::RunLock::kNone, [&] {
    for (const SchemaScript& script : schemaScripts())
      engine_->execute(script.sql, script.doing + " en " + location);
  });
}

StoreRun& StoreCore::run() {
  requireRun(run_ != nullptr);
  return *run_;
}

DatabaseEngine::RunLock StoreCore::runLock() const {
  return request_.shared ? DatabaseEngine::RunLock::kShared : DatabaseEngine::RunLock::kExclusive;
}

void StoreCore::abandonTransaction() noexcept {
  try {
    engine_->rollback();
  } catch (...) {
    // What made the transaction go is what the caller tells.
  }
}

void StoreCore::commitTransaction() {
  try {
    engine_->commit();
  } catch (...) {
    abandonTransaction();
    throw;
  }
}

int64_t StoreCore::addRunRow(const RunRequest& request, const std::string& start,
                             std::optional<int64_t> id) {
  std::vector<Value> values;
  if (id) values.emplace_back(*id);
  for (const std::string& text :
       {start, request.user, clip(request.conceptCode), request.period, request.mode})
    values.emplace_back(text);
  values.emplace_back(int64_t{request.simulation ? 1 : 0});
  std::vector<Row> added =
      session().query(id ? sql::kAddRunWithId : sql::kAddRun, values, "Registrando la corrida");
  if (id) return *id;
  if (added.empty())
    throw StoreError(0, "la base de datos no devolvió el número de la corrida",
                     "Registrando la corrida");
  return wholeOf(added[0][0]);
}

// After restartRun the run begins again inside the transaction that still
// holds the lock, under the same ID, with every write answered at once.
int64_t StoreCore::beginRun(const RunRequest& request, host::EmployeeRecord& emp,
                            host::TaxTableRecord& tim) {
  requireNoRun("beginRun");
  std::optional<int64_t> id = restartId_;
  restartId_.reset();
  RunRequest effective = request;
  effective.queuedWrites = request.queuedWrites && !id && queuesWrites();
  request_ = effective;
  if (!id || restartInNewTransaction_) {
    restartInNewTransaction_ = false;
    prepareRun();
    if (request.shared) prepareSharedRun();
    engine_->begin(runLock());
  }
  try {
    start_ = currentTimestamp();
    queued_ = effective.queuedWrites;
    if (queued_) engine_->savepoint(kAttemptSavepoint, "Registrando la corrida");
    int64_t runId = addRunRow(effective, start_, id);
    // Only a simulation stores the counters it started from.
    countersAtStart_ = effective.simulation ? readChangeCounters(session()) : ChangeCounters{};
    results_ = {};
    engine_->savepoint(kDataSavepoint, "Iniciando la corrida");
    run_ = newRun(runId, emp, tim, queued_);
    streamResults_ = queued_ && !effective.simulation && run_->takesResultRows();
    rowsStreamed_ = 0;
    return runId;
  } catch (...) {
    run_.reset();
    abandonTransaction();
    throw;
  }
}

ResultStream* StoreCore::resultStream() {
  if (!run_ || !streamResults_) return nullptr;
  return this;
}

void StoreCore::employee(EmployeeOutcome outcome, int64_t order) {
  run().keepResultRow(order, std::move(outcome));
  ++rowsStreamed_;
}

void StoreCore::variable(VariableWrite write, int64_t order) {
  run().keepResultRow(order, std::move(write));
  ++rowsStreamed_;
}

ResultRowsLeft StoreCore::streamedRowsLeft(StoreRun& current) {
  ResultRowsLeft left;
  if (!streamResults_) return left;
  left.employees = current.resultRowsLeft(ResultTable::kEmployees);
  left.variables = current.resultRowsLeft(ResultTable::kVariables);
  if (rowsStreamed_ > 0 && !results_.streamsTo(this)) {
    // Results other than those streamed: the run keeps none of the rows.
    const char* context = "Guardando los resultados de la corrida";
    session().query(sql::kDropResults, {current.runId()}, context);
    session().query(sql::kDropResultVariables, {current.runId()}, context);
    left = {};
  }
  return left;
}

void StoreCore::confirmRunWrites() {
  if (run_) sendQueuedWrites(*run_);
}

// Undone to the savepoint taken after the lock, before the register row:
// the row's ID was drawn already and is given to the row written again.
void StoreCore::restartRun() {
  if (!run_ || !queued_) throw std::logic_error("restartRun: the open run queues no writes");
  int64_t runId = run_->runId();
  run_.reset();
  queued_ = false;
  streamResults_ = false;
  restartId_ = runId;
  if (engine_->transactionLost()) {
    // The database ended the attempt's transaction itself (a full disk):
    // the run begins again in a transaction of its own.
    engine_->rollback();
    restartInNewTransaction_ = true;
    return;
  }
  engine_->rollbackTo(kAttemptSavepoint, "Deshaciendo el intento de la corrida");
  engine_->release(kAttemptSavepoint, "Deshaciendo el intento de la corrida");
}

// A simulation goes back to where its data writes started and writes its
// log again: what is committed is its register row, log and results.
void StoreCore::commitRun() {
  StoreRun& current = run();
  sendQueuedWrites(current);
  const int64_t runId = current.runId();
  host::RunOutcome outcome = finalOutcome(current.outcome());
  if (request_.simulation) {
    std::vector<std::string> lines = logLines(runId);
    engine_->rollbackTo(kDataSavepoint, "Deshaciendo los cambios de la simulación");
    addLogLines(session(), runId, lines, "Guardando el log de la simulación");
  }
  keepLogMarks(runId, current.logMarks());
  if (!results_.exportName.empty()) addExportPiecesTable();
  ResultRowsLeft left = streamedRowsLeft(current);
  storeResults(session(), runId, request_.simulation, results_, countersAtStart_, left);
  finishRun(session(), runId, outcome);
  run_.reset();
  streamResults_ = false;
  commitTransaction();
}

void StoreCore::rollbackRun() {
  restartId_.reset();
  restartInNewTransaction_ = false;
  run_.reset();
  queued_ = false;
  streamResults_ = false;
  engine_->rollback();
}

// The run's data writes are undone back to the savepoint after its
// register row; the row and the log lines the database takes are kept.
// When the database itself ended the transaction (a trigger's
// RAISE(ROLLBACK), a full disk) the row and log are gone with it: the row
// is written again in a transaction of its own, then without the log.
void StoreCore::commitRegisterOnly(const host::RunOutcome& outcome) {
  StoreRun& current = run();
  sendQueuedWrites(current);
  const int64_t runId = current.runId();
  LogEmployeeMarks marks = std::move(current.logMarks());
  run_.reset();
  std::vector<std::string> lines;
  if (!engine_->transactionLost()) {
    try {
      lines = logLines(runId);
    } catch (const StoreError&) {
      // The row is kept without the log it cannot read.
      lines.clear();
    }
    if (!engine_->transactionLost())
      engine_->rollbackTo(kDataSavepoint, "Deshaciendo los cambios de la corrida");
  }
  for (bool withLog : {true, false}) {
    if (engine_->transactionLost()) {
      engine_->rollback();
      engine_->begin(runLock());
      addRunRow(request_, start_, runId);
    }
    if (withLog) {
      std::size_t copied = copyLogLines(runId, lines);
      // The marks count the lines of the whole log.
      if (!lines.empty() && copied == lines.size() && !engine_->transactionLost())
        keepLogMarks(runId, marks);
      if (engine_->transactionLost()) continue;
    }
    finishRun(session(), runId, outcome);
    commitTransaction();
    return;
  }
}

std::size_t StoreCore::copyLogLines(int64_t runId, const std::vector<std::string>& lines) {
  const char* context = "Guardando el log de la corrida";
  std::size_t copied = 0;
  for (const std::string& line : lines) {
    engine_->savepoint(kLineSavepoint, context);
    try {
      session().query(sql::kAddLogLine, {runId, line}, context);
    } catch (const StoreError&) {
      if (!engine_->transactionLost()) {
        engine_->rollbackTo(kLineSavepoint, context);
        engine_->release(kLineSavepoint, context);
      }
      break;
    }
    engine_->release(kLineSavepoint, context);
    ++copied;
  }
  return copied;
}

void StoreCore::keepLogMarks(int64_t runId, const LogEmployeeMarks& marks) {
  const char* context = "Guardando los empleados del log";
  engine_->savepoint(kMarksSavepoint, context);
  try {
    if (!hasTable(kLogEmployeesTable)) {
      engine_->execute(kCreateLogEmployees, context);
      engine_->execute(kIndexLogEmployees, context);
    }
    storeLogEmployees(session(), runId, marks);
  } catch (const StoreError&) {
    // A transaction the database ended has no savepoint left to go back
    // to; what follows reports that.
    if (engine_->transactionLost()) return;
    engine_->rollbackTo(kMarksSavepoint, context);
  }
  engine_->release(kMarksSavepoint, context);
}

// Inside the run's transaction: a run that is not stored does not leave
// the table behind either.
void StoreCore::addExportPiecesTable() {
  if (!hasTable(sql::kExportPiecesTable))
    engine_->execute(sql::kCreateExportPieces, "Creando la tabla KVPL3_SALIDAS");
}

int64_t StoreCore::forEachLogLine(int64_t runId,
                                  const std::function<void(const std::string&)>& line) {
  constexpr int64_t kPage = 10000;
  int64_t after = -1, count = 0;
  for (;;) {
    std::vector<Row> page =
        session().query(sql::kLogLinesAfter, {runId, after, kPage}, "Leyendo RRU");
    for (const Row& row : page) line(textOf(row[1]));
    count += static_cast<int64_t>(page.size());
    if (static_cast<int64_t>(page.size()) < kPage) return count;
    after = wholeOf(page.back()[0]);
  }
}

void StoreCore::inRunLock(const std::function<void()>& work) {
  requireNoRun("inRunLock");
  inOwnTransaction(DatabaseEngine::RunLock::kExclusive, work);
}

void StoreCore::inTransaction(const char* operation, const std::function<void()>& work) {
  requireNoRun(operation);
  inOwnTransaction(DatabaseEngine::RunLock::kNone, work);
}

void StoreCore::inOwnTransaction(DatabaseEngine::RunLock lock, const std::function<void()>& work) {
  engine_->begin(lock);
  try {
    work();
  } catch (...) {
    abandonTransaction();
    throw;
  }
  commitTransaction();
}

}  // namespace kvpl3::store
