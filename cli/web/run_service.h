// The runs of the web process. Every run request becomes a job: a web run
// of kvpl3 (the process name as a web run has it, GLO:USUARIO the signed-in
// user, the export file under the installation folder) made on a worker
// thread that binds its own host instances and opens its own store
// connection. The service keeps each job's state, its place in the queue
// and its progress (employees done of those selected, time spent, an
// estimate of the time left) and writes every change to the job record.
//
// Queue: the store keeps one run at a time per database (SQLite holds the
// file's write lock for the whole run; PostgreSQL takes the run register's
// lock, which keeps the run history's order and its change counters whole).
// A second run on the same database would wait for that lock inside the
// store and fail when the wait runs out, so jobs wait their turn here
// instead, first come first served, and are told their place.
//
// On PostgreSQL, runs that cannot touch the same employees go on at the
// same time. Before a job starts, its selection is run on a read-only
// connection, through the filter's guard; the job starts, as a shared run
// (store::RunRequest::shared), when none of those employees is one of a
// run in progress or of a job ahead of it that still waits; else it waits.
// A run only reads and writes the data of the employee it visits, the
// counters of its changes are by employee, and the data of no employee
// (policies, tax tables) is not written by runs, so shared runs over
// different employees neither see nor hold up each other's work. The
// selection a run visits is the one its own query finds when it starts,
// which other runs' writes committed meanwhile may have changed (a filter
// reads EMP, which runs write): every employee the run reads is checked
// against those it was admitted with, and at the first one outside them
// the run is rolled back before it reads that employee's data and waits
// again, first in the queue, to run alone. A job whose selection cannot be
// read beforehand runs alone. Runs of the command line, applying and
// reverting (exclusive()) keep the database to themselves. Reading
// (results, explanations, lists) never waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/web/job_record.h"

namespace kvpl3::web {

// A job's parameters, as POST /api/trabajos takes them.
struct JobParameters {
  std::string concepto, desde, hasta, ano, filtro, tipoNomina, claseNomina, empresa, mes, periodo;
  bool simular = false;
};

// What a job is at one moment.
struct JobView {
  int64_t id = 0;
  std::string user;
  bool simular = false;
  std::string state;  // en_cola | en_curso | terminado | fallido
  int64_t place = 0;  // in the queue, 1 = next; 0 when not waiting
  // The server has read which employees a waiting job selects (to tell
  // whether it may run beside the runs in progress).
  bool selectionRead = false;
  int64_t selected = 0, done = 0;
  double seconds = 0;                      // running or ran so long
  std::optional<double> remainingSeconds;  // estimate; none when unknown
  std::optional<int64_t> runId;
  std::string outcome;            // the run's outcome as the register keeps it
  std::optional<int> exitStatus;  // what kvpl3 run --web would exit with
  std::string reason;
  std::string parameters;  // JSON text
  uint64_t version = 0;    // grows at every change
};

// The exit status of a job the server stopped (as kvpl3 run ended by SIGTERM).
inline constexpr int kStatusStopped = 143;

struct ServiceSettings {
  std::string db;            // the database location
  std::string installation;  // folder of the export files, ending in '/'
  // $KVPL3_TEST_PAUSE=empleado: a run waits after its first employee until
  // the file $KVPL3_TEST_RESUME exists or the service stops (tests only).
};

class RunService {
 public:
  // Opens the job record and marks failed the jobs a server before left
  // unfinished; starts the worker.
  explicit RunService(ServiceSettings settings);
  ~RunService();
  RunService(const RunService&) = delete;
  RunService& operator=(const RunService&) = delete;

  // How many jobs the start found unfinished and marked failed.
  int64_t unfinishedAtStart() const { return unfinishedAtStart_; }

  // Checks the parameters as kvpl3 run does (cli::UsageError with the same
  // message) and queues the job.
  JobView submit(const std::string& user, const JobParameters& parameters);
  std::optional<JobView> job(int64_t id);
  // This process's jobs and the record's earlier ones, newest first.
  std::vector<JobView> jobs(int64_t limit = 200);
  // Waits until the job's version is past `seen` or the time passes.
  std::optional<JobView> waitForChange(int64_t id, uint64_t seen,
                                       std::chrono::milliseconds timeout);

  // Runs the work in the runs' turn when the turn comes within the
  // timeout; false when it did not (the work did not run).
  bool exclusive(const std::function<void()>& work, std::chrono::milliseconds timeout);

  // The server is about to stop: event streams end, so that the server's
  // threads are free to stop.
  void closing();
  bool isClosing() const { return closing_; }

  // Stops: no job is taken any more; queued jobs fail unstarted; the
  // running ones have the grace time to finish, after which they are rolled
  // back at their next employee. Returns once the worker has ended; the
  // record tells what became of each job.
  void stop(std::chrono::milliseconds grace);

  struct Job;

 private:
  static bool sharesRuns(const std::string& db);
  std::optional<std::set<std::string>> readEmployees(const Job& job) const;
  std::vector<std::shared_ptr<Job>> admissible();
  void work();
  void runJob(std::shared_ptr<Job> job);
  void finishJob(Job& job, int status, const std::string& reason, const std::string& outcome,
                 std::optional<int64_t> runId);
  JobView viewOf(const Job& job) const;
  void changed(Job& job);

  ServiceSettings settings_;
  JobRecord record_;
  int64_t unfinishedAtStart_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int64_t, std::shared_ptr<Job>> jobs_;
  std::deque<int64_t> queue_;
  bool stopping_ = false;
  std::atomic<bool> abandon_ = false;
  std::atomic<bool> closing_ = false;
  // The runs in progress: the employees of a shared one, none for one that
  // has the database to itself.
  std::map<int64_t, const std::set<std::string>*> running_;
  int64_t runners_ = 0;  // threads of runs not ended yet
  bool exclusiveHeld_ = false;
  int exclusiveWaiting_ = 0;
  uint64_t schedule_ = 0;  // grows when a job may have become admissible
  std::thread worker_;
};

}  // namespace kvpl3::web
