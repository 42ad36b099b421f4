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
// instead, first come first served, and are told their place. Applying and
// reverting take the same turn (exclusive()). Reading (results,
// explanations, lists) never waits for it.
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
  // running one has the grace time to finish, after which it is rolled
  // back at its next employee. Returns once the worker has ended; the
  // record tells what became of each job.
  void stop(std::chrono::milliseconds grace);

  struct Job;

 private:
  void work();
  void runJob(Job& job);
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
  // The runs' turn: held by the running job and by exclusive work.
  std::timed_mutex turn_;
  std::thread worker_;
};

}  // namespace kvpl3::web
