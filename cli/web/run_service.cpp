#include "cli/web/run_service.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/run_progress.h"
#include "host/forwarding_data_files.h"
#include "host/host.h"
#include "host/records.h"
#include "platform/store/store.h"
#include "run/core/values.h"

namespace kvpl3::web {

namespace {

using Clock = std::chrono::steady_clock;

// Thrown from the run's next employee read when the service stops and the
// grace time is over: the command's run rolls back on its way out.
class RunAbandoned : public std::runtime_error {
 public:
  RunAbandoned() : std::runtime_error("corrida abandonada al detener el servidor") {}
};

// Thrown from the run's employee read when a run started beside others
// visits an employee its admission did not find: it is rolled back before
// it reads that employee's data, and waits its turn again alone.
class SelectionMoved : public std::runtime_error {
 public:
  SelectionMoved() : std::runtime_error("la selección de la corrida cambió desde que se admitió") {}
};

const char* const kStoppedBeforeStart =
    "el servidor se detuvo antes de empezar la corrida; no se hizo nada";
const char* const kStoppedDuringRun =
    "el servidor se detuvo durante la corrida y no alcanzó a terminar en el tiempo de espera; se "
    "deshizo y no se guardó ningún cambio";
const char* const kCrashed = "el servidor se detuvo antes de terminar";
constexpr std::size_t kJobsKept = 1000;

// The progress of one run, counted as the module reads the employees.
struct Progress {
  std::atomic<int64_t> selected = 0;
  std::atomic<int64_t> done = 0;
};

bool testPauseAtEmployee() {
  const char* point = std::getenv("KVPL3_TEST_PAUSE");
  return point != nullptr && std::strcmp(point, "empleado") == 0;
}

// The command's progress count, with what the service adds: a run the
// service abandons stops at its next employee read, and the job's progress
// is kept where the service reads it.
class ServiceWatch : public cli::ProgressWatch {
 public:
  // `admitted`: the employees a shared run was admitted with (none for a
  // run that has the database to itself).
  ServiceWatch(host::DataFiles& inner, Progress& progress, const std::atomic<bool>& abandon,
               const std::set<std::string>* admitted)
      : ProgressWatch(inner), progress_(progress), abandon_(abandon), admitted_(admitted) {}

  host::FileStatus selectEmployees(std::string_view statement) override {
    host::FileStatus status = ProgressWatch::selectEmployees(statement);
    publish();
    return status;
  }

  int32_t nextEmployee(host::EmployeeRecord& emp) override {
    if (abandon_) throw RunAbandoned();
    if (done() == 1 && testPauseAtEmployee()) pauseForTest();
    int32_t code = ProgressWatch::nextEmployee(emp);
    if (code == 0 && admitted_ != nullptr && admitted_->count(clip(emp.EMPLEADO)) == 0)
      throw SelectionMoved();
    publish();
    return code;
  }

 private:
  // An employee read is done once the next one is read (or the end).
  void publish() {
    progress_.selected = std::max<long long>(selected(), 0);
    progress_.done = finished() ? done() : std::max<long long>(done() - 1, 0);
  }

  void pauseForTest() {
    const char* resume = std::getenv("KVPL3_TEST_RESUME");
    std::cerr << "kvpl3: pausa de prueba en empleado" << std::endl;
    while (resume == nullptr || ::access(resume, F_OK) != 0) {
      if (abandon_) throw RunAbandoned();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  Progress& progress_;
  const std::atomic<bool>& abandon_;
  const std::set<std::string>* admitted_;
};

std::string parametersJson(const JobParameters& p) {
  nlohmann::ordered_json j = {{"concepto", p.concepto},
                              {"desde", p.desde},
                              {"hasta", p.hasta},
                              {"ano", p.ano},
                              {"filtro", p.filtro},
                              {"tipo_nomina", p.tipoNomina},
                              {"clase_nomina", p.claseNomina},
                              {"empresa", p.empresa},
                              {"mes", p.mes},
                              {"periodo", p.periodo},
                              {"simular", p.simular}};
  return j.dump();
}

}  // namespace

struct RunService::Job {
  JobView view;
  cli::RunOptions options;
  std::string selection;  // the run's employee statement, for its admission
  Progress progress;
  std::optional<Clock::time_point> start, end;
  // The employees the selection found before the job started, once read;
  // none when they are not known (the job then runs alone).
  std::optional<std::set<std::string>> employees;
  bool employeesRead = false;
  bool alone = false;  // runs with the database to itself
};

RunService::RunService(ServiceSettings settings)
    : settings_(std::move(settings)), record_(settings_.db) {
  unfinishedAtStart_ = record_.failUnfinished(kCrashed);
  worker_ = std::thread([this] { work(); });
}

RunService::~RunService() { stop(std::chrono::milliseconds(0)); }

JobView RunService::submit(const std::string& user, const JobParameters& p) {
  cli::RunOptions o;
  o.db = settings_.db;
  o.concepto = p.concepto;
  o.desde = p.desde;
  o.hasta = p.hasta;
  o.ano = p.ano;
  o.filtro = p.filtro;
  o.usuario = user;
  o.empresa = p.empresa;
  o.tipoNom = p.tipoNomina;
  o.claseNom = p.claseNomina;
  o.mes = p.mes;
  o.periodo = p.periodo;
  o.web = true;
  o.json = true;
  o.simular = p.simular;
  o.instalacion = settings_.installation;
  // The command's own checks, in its order, before anything is queued.
  cli::checkRunOptions(o);
  std::string selection;
  {
    host::ThreadRecords records;
    cli::applyRunOptions(o, records.GLO, records.SYF, records.CPT);
    // The statement the run's employee cycle hands to the store.
    selection = "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'";
    if (std::string filter = clip(records.GLO.FILTRADO); !filter.empty())
      selection += " AND " + filter;
    auto db = cli::openExistingStore(settings_.db, cli::StoreUse::kRead);
    std::string wanted = clip(records.CPT.Concepto);
    bool known = false;
    for (const std::string& c : db->settingConcepts())
      if (clip(c) == wanted) known = true;
    if (!known)
      throw cli::UsageError("el concepto '" + wanted + "' no tiene políticas en POLITICA");
  }

  auto job = std::make_shared<Job>();
  job->options = o;
  job->selection = std::move(selection);
  job->alone = !sharesRuns(settings_.db);
  job->view.user = user;
  job->view.simular = p.simular;
  job->view.state = "en_cola";
  job->view.parameters = parametersJson(p);
  std::lock_guard lock(mutex_);
  if (stopping_) throw std::runtime_error("el servidor se está deteniendo; no recibe corridas");
  job->view.id = record_.add(user, job->view.parameters);
  jobs_[job->view.id] = job;
  queue_.push_back(job->view.id);
  changed(*job);
  ++schedule_;
  return viewOf(*job);
}

void RunService::changed(Job& job) {
  ++job.view.version;
  cv_.notify_all();
}

JobView RunService::viewOf(const Job& job) const {
  JobView v = job.view;
  v.place = 0;
  if (v.state == "en_cola") {
    for (std::size_t i = 0; i < queue_.size(); ++i)
      if (queue_[i] == v.id) v.place = static_cast<int64_t>(i) + 1;
  }
  v.selected = job.progress.selected;
  v.done = job.progress.done;
  if (job.start) {
    Clock::time_point until = job.end.value_or(Clock::now());
    v.seconds = std::chrono::duration<double>(until - *job.start).count();
  }
  if (v.state == "en_curso" && v.done > 0 && v.selected >= v.done)
    v.remainingSeconds =
        v.seconds / static_cast<double>(v.done) * static_cast<double>(v.selected - v.done);
  return v;
}

std::optional<JobView> RunService::job(int64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = jobs_.find(id); it != jobs_.end()) return viewOf(*it->second);
  }
  for (const JobView& v : jobs(1000))
    if (v.id == id) return v;
  return std::nullopt;
}

std::vector<JobView> RunService::jobs(int64_t limit) {
  std::vector<JobRow> rows = record_.latest(limit);
  std::vector<JobView> views;
  std::lock_guard lock(mutex_);
  for (const JobRow& row : rows) {
    if (auto it = jobs_.find(row.id); it != jobs_.end()) {
      views.push_back(viewOf(*it->second));
      continue;
    }
    // A job of an earlier server: what the record keeps.
    JobView v;
    v.id = row.id;
    v.user = row.user;
    v.state = row.state;
    v.runId = row.runId;
    v.outcome = row.outcome;
    v.exitStatus = row.exitStatus;
    v.reason = row.reason;
    v.parameters = row.parameters;
    nlohmann::json parameters = nlohmann::json::parse(row.parameters, nullptr, false);
    if (parameters.is_object()) v.simular = parameters.value("simular", false);
    views.push_back(std::move(v));
  }
  return views;
}

std::optional<JobView> RunService::waitForChange(int64_t id, uint64_t seen,
                                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  std::shared_ptr<Job> job = it->second;
  cv_.wait_for(lock, timeout, [&] { return job->view.version > seen || stopping_ || closing_; });
  return viewOf(*job);
}

void RunService::closing() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  cv_.notify_all();
}

bool RunService::exclusive(const std::function<void()>& work, std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    // No run starts while the work waits for the runs in progress to end.
    ++exclusiveWaiting_;
    bool free = cv_.wait_for(lock, timeout, [&] { return running_.empty() && !exclusiveHeld_; });
    --exclusiveWaiting_;
    if (!free) {
      ++schedule_;
      cv_.notify_all();
      return false;
    }
    exclusiveHeld_ = true;
  }
  struct Release {
    RunService& service;
    ~Release() {
      std::lock_guard lock(service.mutex_);
      service.exclusiveHeld_ = false;
      ++service.schedule_;
      service.cv_.notify_all();
    }
  } release{*this};
  work();
  return true;
}

bool RunService::sharesRuns(const std::string& db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

// The employees of a job's selection as they are now, on a connection of
// its own, in a transaction that is rolled back (the selection runs
// read-only, through the filter's guard); none when they cannot be read
// (the job then runs alone, and its run says what went wrong).
std::optional<std::set<std::string>> RunService::readEmployees(const Job& job) const {
  try {
    auto db = cli::openExistingStore(settings_.db);
    std::optional<std::vector<std::string>> codes = db->employeesSelectedBy(job.selection);
    if (!codes) return std::nullopt;
    return std::set<std::string>(codes->begin(), codes->end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Which queued jobs may start now, first come first served: a job that
// runs alone starts when nothing runs and nobody is ahead of it, and holds
// back everyone behind it; a job over known employees starts when none of
// them is an employee of a run in progress or of a job ahead of it that is
// still waiting. Nothing starts while exclusive work waits or goes on.
std::vector<std::shared_ptr<RunService::Job>> RunService::admissible() {
  std::vector<std::shared_ptr<Job>> starting;
  if (exclusiveHeld_ || exclusiveWaiting_ > 0) return starting;
  std::set<std::string> taken;
  bool aloneRunning = false;
  for (const auto& [id, employees] : running_) {
    if (!employees)
      aloneRunning = true;
    else
      taken.insert(employees->begin(), employees->end());
  }
  if (aloneRunning) return starting;
  bool anyRunning = !running_.empty();
  bool anyAhead = false;
  for (int64_t id : queue_) {
    std::shared_ptr<Job> job = jobs_[id];
    if (job->alone || !job->employees) {
      if (!anyRunning && !anyAhead && starting.empty()) starting.push_back(job);
      break;
    }
    bool free = std::none_of(job->employees->begin(), job->employees->end(),
                             [&](const std::string& e) { return taken.count(e) > 0; });
    if (free)
      starting.push_back(job);
    else
      anyAhead = true;
    taken.insert(job->employees->begin(), job->employees->end());
  }
  return starting;
}

void RunService::work() {
  uint64_t seen = 0;
  for (;;) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return stopping_ || (schedule_ != seen && !queue_.empty()); });
    if (stopping_) return;
    seen = schedule_;
    // The employees of the jobs that may be admitted, read once each
    // outside the lock, up to the first job that runs alone.
    for (bool reading = true; reading;) {
      reading = false;
      for (int64_t id : queue_) {
        std::shared_ptr<Job> job = jobs_[id];
        if (job->alone) break;
        if (job->employeesRead) continue;
        lock.unlock();
        std::optional<std::set<std::string>> employees = readEmployees(*job);
        lock.lock();
        job->employees = std::move(employees);
        job->employeesRead = true;
        job->view.selectionRead = true;
        changed(*job);
        reading = true;  // the queue may have changed meanwhile
        break;
      }
      if (stopping_) return;
    }
    std::vector<std::shared_ptr<Job>> starting = admissible();
    for (const std::shared_ptr<Job>& job : starting) {
      queue_.erase(std::find(queue_.begin(), queue_.end(), job->view.id));
      bool shared = !job->alone && job->employees.has_value();
      running_[job->view.id] = shared ? &*job->employees : nullptr;
      job->options.sharedRun = shared;
      job->view.state = "en_curso";
      job->start = Clock::now();
      changed(*job);
      ++runners_;
      std::thread([this, job] { runJob(job); }).detach();
    }
    if (!starting.empty())
      for (int64_t waiting : queue_) changed(*jobs_[waiting]);
  }
}

void RunService::runJob(std::shared_ptr<Job> held) {
  Job& job = *held;
  try {
    record_.started(job.view.id);
  } catch (const std::exception& e) {
    std::cerr << "kvpl3: no se pudo registrar el inicio del trabajo " << job.view.id << ": "
              << e.what() << "\n";
  }
  cli::RunHooks hooks;
  hooks.ownSignals = false;
  const std::set<std::string>* admitted = job.options.sharedRun ? &*job.employees : nullptr;
  hooks.watchFiles = [this, &job, admitted](host::DataFiles& inner) {
    return std::make_unique<ServiceWatch>(inner, job.progress, abandon_, admitted);
  };
  int status = 0;
  std::string reason, outcome;
  std::optional<int64_t> runId;
  bool moved = false;
  try {
    cli::RunCall call = cli::callRun(job.options, hooks);
    status = call.status;
    reason = call.reason;
    if (call.report) {
      if (call.report->runId > 0) runId = call.report->runId;
      outcome = call.report->outcome;
    }
  } catch (const SelectionMoved&) {
    moved = true;
    std::cerr << "kvpl3: la selección del trabajo " << job.view.id
              << " cambió desde que se admitió; se deshizo y espera para correr solo\n";
  } catch (const RunAbandoned&) {
    status = kStatusStopped;
    reason = kStoppedDuringRun;
  } catch (const cli::UsageError& e) {
    status = 2;
    reason = e.what();
  } catch (const std::exception& e) {
    status = 1;
    reason = e.what();
  }
  if (moved) {
    // Rolled back before it touched an employee outside its admission: it
    // waits again, first in the queue, to run alone.
    std::lock_guard lock(mutex_);
    running_.erase(job.view.id);
    job.options.sharedRun = false;
    job.alone = true;
    job.progress.selected = 0;
    job.progress.done = 0;
    job.start.reset();
    if (stopping_) {
      job.view.state = "fallido";
      job.view.exitStatus = kStatusStopped;
      job.view.reason = kStoppedBeforeStart;
      job.end = Clock::now();
    } else {
      job.view.state = "en_cola";
      queue_.push_front(job.view.id);
    }
    changed(job);
    for (int64_t waiting : queue_) changed(*jobs_[waiting]);
  }
  if (moved && job.view.state == "fallido") {
    status = kStatusStopped;
    reason = kStoppedBeforeStart;
    moved = false;
  }
  if (!moved) finishJob(job, status, reason, outcome, runId);
  std::lock_guard lock(mutex_);
  running_.erase(job.view.id);
  --runners_;
  ++schedule_;
  cv_.notify_all();
}

void RunService::finishJob(Job& job, int status, const std::string& reason,
                           const std::string& outcome, std::optional<int64_t> runId) {
  std::string state = status == 0 ? "terminado" : "fallido";
  {
    std::lock_guard lock(mutex_);
    job.view.state = state;
    job.view.exitStatus = status;
    job.view.reason = reason;
    job.view.outcome = outcome;
    job.view.runId = runId;
    job.end = Clock::now();
    changed(job);
    // The record keeps every job; memory keeps the latest ones.
    for (auto it = jobs_.begin(); jobs_.size() > kJobsKept && it != jobs_.end();) {
      const std::string& kept = it->second->view.state;
      if (it->second.get() != &job && (kept == "terminado" || kept == "fallido"))
        it = jobs_.erase(it);
      else
        ++it;
    }
  }
  try {
    record_.finished(job.view.id, state, runId, outcome, status, reason);
  } catch (const std::exception& e) {
    std::cerr << "kvpl3: no se pudo registrar el final del trabajo " << job.view.id << ": "
              << e.what() << "\n";
  }
}

void RunService::stop(std::chrono::milliseconds grace) {
  std::vector<std::shared_ptr<Job>> unstarted;
  {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) return;
    stopping_ = true;
    for (int64_t id : queue_) {
      std::shared_ptr<Job> job = jobs_[id];
      job->view.state = "fallido";
      job->view.exitStatus = kStatusStopped;
      job->view.reason = kStoppedBeforeStart;
      changed(*job);
      unstarted.push_back(job);
    }
    queue_.clear();
    cv_.notify_all();
  }
  worker_.join();
  for (const std::shared_ptr<Job>& job : unstarted) {
    try {
      record_.finished(job->view.id, "fallido", std::nullopt, "", kStatusStopped,
                       kStoppedBeforeStart);
    } catch (const std::exception& e) {
      std::cerr << "kvpl3: no se pudo registrar el trabajo " << job->view.id << ": " << e.what()
                << "\n";
    }
  }
  // The running jobs have the grace time to finish; then they are
  // abandoned at their next employee.
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, grace, [&] { return runners_ == 0; })) abandon_ = true;
  cv_.wait(lock, [&] { return runners_ == 0; });
}

}  // namespace kvpl3::web
