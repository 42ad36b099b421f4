// The store core: the run lifecycle and the store-level logic, written once
// for every engine over the engine layer (database_engine.h).
//
// A run is one transaction of the engine, begun under the run lock:
//
//   [savepoint kvpl3_intento]   only a run whose writes are queued: undoing
//                               to it drops the attempt, register row
//                               included, and keeps the lock (restartRun)
//   CORRIDAS row
//   savepoint kvpl3_datos       where the run's data writes start: a
//                               simulation and a run that must not count go
//                               back to it and keep the row
//   ... the run's writes ...
//
// Each engine's store derives from StoreCore, owns nothing of the run's
// state, and gives the core its run objects (newRun) and what only it can
// do (the hooks below).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/store/database_engine.h"
#include "platform/store/limits.h"
#include "platform/store/log_employees.h"
#include "platform/store/run_history.h"
#include "platform/store/store.h"
#include "platform/store/store_run.h"

namespace kvpl3::store {

class StoreCore : public Store, private ResultStream {
 public:
  // Rolls back a run that was neither committed nor rolled back.
  ~StoreCore() override;

  void setLimits(const StoreLimits& limits) override;
  const StoreLimits& limits() const { return limits_; }

  bool hasSchema() override;

  // Creates the engine's spelling of the schema and the objects the engine
  // adds to it, in one transaction.
  void createSchema() override;

  int64_t beginRun(const RunRequest& request, host::EmployeeRecord& emp,
                   host::TaxTableRecord& tim) override;
  host::DataFiles& files() override { return run(); }
  host::PayrollFunctions& functions() override { return run(); }
  void setRunResults(RunResults results) override { results_ = std::move(results); }
  // A run whose writes are queued, but a simulation (it goes back to its
  // data savepoint at the commit and keeps its results only then), when
  // the engine's run takes the rows.
  ResultStream* resultStream() override;
  void commitRun() override;
  void rollbackRun() override;
  void commitRegisterOnly(const host::RunOutcome& outcome) override;
  void confirmRunWrites() override;
  void restartRun() override;

  // A page of lines at a time, each page after the last ID of the one
  // before (the run's lines are final once it is committed).
  using Store::forEachLogLine;
  int64_t forEachLogLine(int64_t runId,
                         const std::function<void(const std::string&)>& line) override;

 protected:
  explicit StoreCore(std::unique_ptr<DatabaseEngine> engine);

  DatabaseEngine& engine() { return *engine_; }
  SqlSession& session() override { return *engine_; }
  bool hasTable(const std::string& name) override;
  std::vector<std::string> columnsOf(const std::string& table) override;
  void inRunLock(const std::function<void()>& work) override;
  void inTransaction(const char* operation, const std::function<void()>& work) override;
  void requireNoRun(const char* operation) const;

  // The engine's run object for the run just registered, with the store's
  // limits; with queueWrites, its writes are queued (RunRequest).
  virtual std::unique_ptr<StoreRun> newRun(int64_t runId, host::EmployeeRecord& emp,
                                           host::TaxTableRecord& tim, bool queueWrites) = 0;
  // The limits changed while the run is open.
  virtual void applyLimits(StoreRun& run, const StoreLimits& limits) = 0;
  // Whether the engine's runs can queue their writes, and sending what
  // the run still holds (AttemptAbandoned when an answer differs from the
  // status reported).
  virtual bool queuesWrites() const { return false; }
  virtual void sendQueuedWrites(StoreRun&) {}
  // Before a run's transaction begins (not when a run begins again under
  // the transaction it kept).
  virtual void prepareRun() {}
  // Before a shared run's transaction begins.
  virtual void prepareSharedRun() {}
  // The scripts createSchema runs, in order, each with what it is doing
  // for the message of a failure ("Creando el esquema").
  struct SchemaScript {
    std::string sql;
    std::string doing;
  };
  virtual std::vector<SchemaScript> schemaScripts() const = 0;
  // The engine's catalog queries, each with a name as its one value: a
  // row when the database holds a table of the schema of that name (or
  // what stands for it), a row when it has a table the store can use of
  // that name, and the names of that table's columns in order.
  struct CatalogQueries {
    const char* schemaTable;
    const char* table;
    const char* columns;
  };
  virtual const CatalogQueries& catalogQueries() const = 0;

 private:
  StoreRun& run();
  // ResultStream: the open run's rows, made as the commit would make them.
  void employee(EmployeeOutcome outcome, int64_t order) override;
  void variable(VariableWrite write, int64_t order) override;
  // At the commit: the rows streamed but not yet written, and none (the
  // written ones removed) when the results given are not those streamed.
  ResultRowsLeft streamedRowsLeft(StoreRun& current);
  // The CORRIDAS row of the run (under the given ID, or a new one);
  // returns its ID.
  int64_t addRunRow(const RunRequest& request, const std::string& start, std::optional<int64_t> id);
  // Keeps the employees of the run's log lines (log_employees.h) under a
  // savepoint of the run's transaction; a run is stored without them when
  // they cannot be written.
  void keepLogMarks(int64_t runId, const LogEmployeeMarks& marks);
  // Creates KVPL3_SALIDAS (queries.h) when the database has none yet.
  void addExportPiecesTable();
  // Copies the lines back into the log, each under a savepoint of its
  // own: the first one the database refuses ends the copy. Returns how
  // many were copied.
  std::size_t copyLogLines(int64_t runId, const std::vector<std::string>& lines);
  // Commits the open transaction; when the database does not store it,
  // nothing of it stays open (the failure is thrown).
  void commitTransaction();
  // Rolls back whatever is open, keeping quiet about a rollback that fails
  // (the failure that led here is the one to tell).
  void abandonTransaction() noexcept;
  // Runs the work in a transaction of its own under the lock, committed
  // when the work returns and rolled back when it throws.
  void inOwnTransaction(DatabaseEngine::RunLock lock, const std::function<void()>& work);
  DatabaseEngine::RunLock runLock() const;

  // Destroyed in reverse order: the run (its statements), then the
  // engine (the connection).
  std::unique_ptr<DatabaseEngine> engine_;
  StoreLimits limits_;
  std::unique_ptr<StoreRun> run_;
  // What the register row of the open run was started with.
  RunRequest request_;
  std::string start_;
  RunResults results_;
  ChangeCounters countersAtStart_;
  // The open run's writes are queued (the attempt savepoint is there).
  bool queued_ = false;
  // Its results rows go to its queued writes (resultStream), and how many
  // went so far.
  bool streamResults_ = false;
  std::size_t rowsStreamed_ = 0;
  // After restartRun: the ID the run begins again under, inside the
  // transaction that still holds the run lock.
  std::optional<int64_t> restartId_;
  // ... or in a new one, when the database had ended the attempt's.
  bool restartInNewTransaction_ = false;
};

// A store of the engine type opened with the environment's limits
// (limitsFromEnvironment).
template <class EngineStore, class... Arguments>
std::unique_ptr<Store> openWithEnvironmentLimits(Arguments&&... arguments) {
  StoreLimits limits = limitsFromEnvironment();
  auto store = std::make_unique<EngineStore>(std::forward<Arguments>(arguments)...);
  store->setLimits(limits);
  return store;
}

}  // namespace kvpl3::store
