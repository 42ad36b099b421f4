// The kvpl3 benchmark: generates a large payroll into a temporary database
// through the store (a SQLite file, or a database of a throw-away
// PostgreSQL server that the program starts itself), then times one web run
// of the concept RF01 as `kvpl3 run --web` makes it, with the trace off and
// with the trace on for every employee (RetDebug 1). Every figure is printed
// beside its reference, measured in the same invocation on the same engine:
// one aggregate scan of PAGOS (SELECT EMPLEADO, SUM(VALOR) FROM PAGOS GROUP
// BY EMPLEADO), and the ratio between them.
//
//   kvpl3_bench [--employees N] [--store sqlite|postgres] [--dir DIR] [--keep]
//               [--writes queued|immediate|both] (how the web runs are answered)
//               [--trace off|on|both] [--repeat N] [--statements] [--profile]
//               [--import | --import-only] [--pantalla] [--command-run]
//
// With --command-run it also runs the command itself, `kvpl3 run --web`,
// on a fresh copy, and prints its peak resident memory beside the one of
// the benchmark's own web run (which stores no export): the command also
// keeps the run's export in the database with the run.
// With --pantalla it also times the command itself, `kvpl3 run`, in an
// interactive run with destination Pantalla on a pseudo-terminal that a
// script answers as a user who looks at the first page only and does not
// print, beside `kvpl3 run --web` of the same payroll (each on a fresh
// copy), with the peak size of the report's temporary files; --kvpl3 names
// another build of the command to time (an earlier one, for comparison).
// With --import it also times `kvpl3 import` of the payments as a CSV file
// into an empty schema, beside the engine's own bulk load of the same file
// (sqlite3's .import, psql's \copy), each --repeat times; --import-only
// times the import alone (no payroll database, no runs).
// Each phase runs in a child process of its own, so that the peak resident
// memory reported for a phase is that phase's alone. Every run starts from a
// copy of the same generated database.
#include <poll.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bench/payroll_generator.h"
#include "bench/timed_host.h"
#include "cli/options.h"
#include "host/host.h"
#include "platform/sqlite/sqlite_store.h"
#include "platform/store/deferred_run.h"
#ifdef KVPL3_BENCH_POSTGRES
#include "platform/postgres/postgres_store.h"
#endif
#include "platform/store/store.h"
#include "platform/textfile/posix_text_file.h"
#include "run/core/values.h"
#include "run/kvpl3.h"

namespace fs = std::filesystem;
using namespace kvpl3;

namespace {

struct Options {
  int employees = 20000;
  bool postgres = false;
  std::string dir;
  bool keep = false;
  bool traceOff = true;
  bool traceOn = true;
  bool statements = false;
  bool profile = false;
  bool import = false;
  bool importOnly = false;
  bool pantalla = false;
  bool commandRun = false;
  std::string command = KVPL3_BENCH_KVPL3;  // the kvpl3 that --pantalla times
  int repeat = 1;
  // PostgreSQL web runs: with the writes queued (as the command makes a web
  // run), answered one by one, or both, each measured.
  bool writesQueued = true;
  bool writesImmediate = false;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr
      << "kvpl3_bench: " << problem << "\n"
      << "uso: kvpl3_bench [--employees N] [--store sqlite|postgres] [--dir CARPETA] [--keep] "
         "[--trace off|on|both] [--writes queued|immediate|both] [--repeat N] [--statements] "
         "[--profile] [--import | "
         "--import-only] [--pantalla [--kvpl3 PROGRAMA]] [--command-run]\n";
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("falta el valor de " + a);
      return argv[++i];
    };
    if (a == "--employees") {
      o.employees = std::atoi(value().c_str());
      if (o.employees < 1) usage("--employees debe ser un número positivo");
    } else if (a == "--store") {
      std::string engine = value();
      if (engine != "sqlite" && engine != "postgres") usage("--store es sqlite o postgres");
      o.postgres = engine == "postgres";
#ifndef KVPL3_BENCH_POSTGRES
      if (o.postgres) usage("este programa se compiló sin el almacén PostgreSQL");
#endif
    } else if (a == "--dir") {
      o.dir = value();
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--trace") {
      std::string t = value();
      if (t != "off" && t != "on" && t != "both") usage("--trace es off, on o both");
      o.traceOff = t != "on";
      o.traceOn = t != "off";
    } else if (a == "--writes") {
      std::string w = value();
      if (w != "queued" && w != "immediate" && w != "both")
        usage("--writes es queued, immediate o both");
      o.writesQueued = w != "immediate";
      o.writesImmediate = w != "queued";
    } else if (a == "--import") {
      o.import = true;
    } else if (a == "--import-only") {
      o.import = o.importOnly = true;
    } else if (a == "--pantalla") {
      o.pantalla = true;
    } else if (a == "--command-run") {
      o.commandRun = true;
    } else if (a == "--kvpl3") {
      o.command = value();
    } else if (a == "--statements") {
      o.statements = true;
    } else if (a == "--profile") {
      o.profile = true;
    } else if (a == "--repeat") {
      o.repeat = std::atoi(value().c_str());
      if (o.repeat < 1) usage("--repeat debe ser un número positivo");
    } else {
      usage("opción desconocida " + a);
    }
  }
  return o;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a phase sends back to the parent.
struct PhaseResult {
  bool ok = false;
  double seconds = 0;
  int64_t employees = 0;  // generated or processed
  int64_t payments = 0, absences = 0, workerVariables = 0;
  int64_t statements = 0;
  int64_t logLines = 0;
  int64_t exportBytes = 0;
  int64_t databaseBytes = 0;
  double firstTenthSeconds = 0, lastTenthSeconds = 0;  // along the run
  char outcome[64] = {};
  char error[256] = {};
  long maxResidentKb = 0;                     // filled by the parent from wait4
  double userSeconds = 0, systemSeconds = 0;  // likewise
};

// Runs the phase in a child process; the result comes back through a pipe
// and the child's peak resident memory from wait4.
PhaseResult runInChild(const std::function<PhaseResult()>& phase) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    PhaseResult r;
    try {
      r = phase();
      r.ok = true;
    } catch (const std::exception& e) {
      std::snprintf(r.error, sizeof r.error, "%s", e.what());
    }
    std::fflush(stdout);
    ssize_t written = write(fds[1], &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  PhaseResult r;
  ssize_t got = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (got != static_cast<ssize_t>(sizeof r)) {
    r = PhaseResult{};
    std::snprintf(r.error, sizeof r.error, "the phase ended without a result (status %d)", status);
  }
  r.maxResidentKb = usage.ru_maxrss;
  r.userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  r.systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  return r;
}

// Counts the statements the connection runs, by statement text.
class StatementCounter {
 public:
  explicit StatementCounter(sqlite3* db) : db_(db) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementCounter::onTrace, this);
  }
  ~StatementCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }

  int64_t total() const { return total_; }

  std::vector<std::pair<std::string, int64_t>> byText() const {
    std::map<std::string, int64_t> sums;
    for (const auto& [stmt, entry] : entries_) (void)stmt, sums[entry.sql] += entry.count;
    for (const auto& [sql, count] : retired_) sums[sql] += count;
    std::vector<std::pair<std::string, int64_t>> out(sums.begin(), sums.end());
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second > b.second; });
    return out;
  }

 private:
  struct Entry {
    std::string sql;
    int64_t count = 0;
  };

  static int onTrace(unsigned, void* context, void* stmtPointer, void*) {
    auto& self = *static_cast<StatementCounter*>(context);
    auto* stmt = static_cast<sqlite3_stmt*>(stmtPointer);
    ++self.total_;
    const char* sql = sqlite3_sql(stmt);
    Entry& entry = self.entries_[stmt];
    if (entry.count == 0 || entry.sql != (sql ? sql : "")) {
      // A new statement, or a finalized one's address taken by another.
      if (entry.count > 0) self.retired_.emplace_back(entry.sql, entry.count);
      entry.sql = sql ? sql : "";
      entry.count = 0;
    }
    ++entry.count;
    return 0;
  }

  sqlite3* db_;
  int64_t total_ = 0;
  std::unordered_map<sqlite3_stmt*, Entry> entries_;
  std::vector<std::pair<std::string, int64_t>> retired_;
};

// Where the benchmark's data lives: a SQLite file, or a database of the
// throw-away PostgreSQL server.
struct Target {
  bool postgres = false;
  std::string location;  // file path or URI
};

std::unique_ptr<store::Store> openTarget(const Target& t) {
#ifdef KVPL3_BENCH_POSTGRES
  if (t.postgres) return store::openPostgresStore(t.location);
#endif
  return store::openSqliteStore(t.location, false);
}

#ifdef KVPL3_BENCH_POSTGRES
// The server's URI with another database in it.
std::string databaseUri(const std::string& serverUri, const std::string& database) {
  std::string uri = serverUri;
  std::size_t at = uri.find("///postgres?");
  if (at == std::string::npos) throw std::runtime_error("unexpected server URI " + uri);
  uri.replace(at, 12, "///" + database + "?");
  return uri;
}

void serverCommand(const std::string& serverUri, const std::string& sql) {
  postgres::Connection admin(serverUri);
  admin.execute(sql, "bench");
}
#endif

PhaseResult generate(const Options& o, const Target& t) {
  PhaseResult r;
  auto start = std::chrono::steady_clock::now();
  {
    std::unique_ptr<store::Store> store =
        t.postgres ? openTarget(t) : store::openSqliteStore(t.location, true);
    store->createSchema();
    bench::GeneratedCounts counts = bench::generatePayroll(
        o.employees, 500, [&](const store::TableRows& rows) { store->insertRows(rows); });
    r.employees = counts.employees;
    r.payments = counts.payments;
    r.absences = counts.absences;
    r.workerVariables = counts.workerVariables;
#ifdef KVPL3_BENCH_POSTGRES
    // Statistics of the loaded tables, as a maintained server has them
    // (EMV, which the run fills, is empty in them).
    if (t.postgres)
      dynamic_cast<postgres::PostgresStore&>(*store).connection().execute("ANALYZE", "bench");
#endif
  }
  r.seconds = secondsSince(start);
  if (!t.postgres) r.databaseBytes = static_cast<int64_t>(fs::file_size(t.location));
  return r;
}

// One whole-number answer of a query with the run's ID as its one value.
int64_t countRows(store::Store& db, bool postgres, const std::string& sql, int64_t runId) {
#ifdef KVPL3_BENCH_POSTGRES
  if (postgres) {
    postgres::Result row = dynamic_cast<postgres::PostgresStore&>(db).connection().query(
        sql, postgres::Params().add(runId));
    return row.ok() && row.rows() > 0 && !row.isNull(0, 0) ? row.whole(0, 0) : 0;
  }
#endif
  (void)postgres;
  sqlite::Statement query(dynamic_cast<sqlite::SqliteStore&>(db).database(), sql);
  query.bind(1, runId);
  return query.step() ? query.getInt(0) : 0;
}

std::string runOutcomeText(store::Store& db, bool postgres, int64_t runId) {
  const std::string sql = "SELECT RESULTADO FROM CORRIDAS WHERE ID = ?";
#ifdef KVPL3_BENCH_POSTGRES
  if (postgres) {
    postgres::Result row = dynamic_cast<postgres::PostgresStore&>(db).connection().query(
        sql, postgres::Params().add(runId));
    return row.ok() && row.rows() > 0 ? row.text(0, 0) : "";
  }
#endif
  (void)postgres;
  sqlite::Statement outcome(dynamic_cast<sqlite::SqliteStore&>(db).database(), sql);
  outcome.bind(1, runId);
  return outcome.step() ? outcome.getText(0) : "";
}

// The reference: one aggregate scan of the payments on the same engine,
// every result row read.
PhaseResult aggregateScan(const Target& t) {
  const char* sql = "SELECT EMPLEADO, SUM(VALOR) FROM PAGOS GROUP BY EMPLEADO";
  PhaseResult r;
  auto start = std::chrono::steady_clock::now();
#ifdef KVPL3_BENCH_POSTGRES
  if (t.postgres) {
    postgres::Connection db(t.location);
    postgres::Result rows = db.query(sql, {});
    if (!rows.ok()) throw std::runtime_error(rows.message());
    double total = 0;
    for (int i = 0; i < rows.rows(); ++i) total += rows.real(i, 1);
    r.employees = rows.rows();
    r.seconds = secondsSince(start);
    std::snprintf(r.outcome, sizeof r.outcome, "%.0f", total);
    return r;
  }
#endif
  sqlite::Database db(t.location, false);
  sqlite::Statement query(db, sql);
  double total = 0;
  while (query.step()) {
    ++r.employees;
    total += query.getDouble(1);
  }
  r.seconds = secondsSince(start);
  std::snprintf(r.outcome, sizeof r.outcome, "%.0f", total);
  return r;
}

// One web run of RF01 over the whole period, as `kvpl3 run --web` makes it.
PhaseResult webRun(const Options& o, const Target& t, const std::string& installFolder,
                   bool queuedWrites) {
  PhaseResult r;
  cli::RunOptions options;
  options.db = t.location;
  options.concepto = "RF01";
  options.desde = "2025-12-01";
  options.hasta = "2026-11-30";
  options.usuario = "bench";
  options.web = true;
  options.instalacion = installFolder;

  auto start = std::chrono::steady_clock::now();
  host::ThreadRecords records;
  host::RunGlobals& GLO = records.GLO;
  host::SystemGlobals& SYF = records.SYF;
  cli::applyRunOptions(options, GLO, SYF, records.CPT);

  std::unique_ptr<store::Store> db = openTarget(t);
  std::optional<StatementCounter> counter;
  if (!t.postgres) counter.emplace(dynamic_cast<sqlite::SqliteStore&>(*db).database().handle());
  db->loadSystemValues(records.VSY);
  platform::PosixTextFileDriver textFiles;
  store::RunRequest request{clip(GLO.USUARIO), clip(records.CPT.Concepto),
                            isoFromDayNumber(GLO.F_I) + " a " + isoFromDayNumber(GLO.F_F), "web"};
  request.queuedWrites = queuedWrites;
  // As the command does: the run keeps its results on the way.
  store::DeferredRun run(*db, request, records.EMP, records.TIM);
  int64_t runId = run.runId();

  host::HostInstances h = records.instances();
  bench::CallTimes times;
  bench::TimedFiles timedFiles(run, times);
  bench::TimedFunctions timedFunctions(run, times);
  host::DataFiles& files = o.profile ? static_cast<host::DataFiles&>(timedFiles) : run;
  bench::PacedFiles pacedFiles(files);
  h.files = &pacedFiles;
  h.functions = o.profile ? static_cast<host::PayrollFunctions*>(&timedFunctions) : &run;
  h.textFiles = &textFiles;
  auto moduleStart = std::chrono::steady_clock::now();
  try {
    host::ThreadHostBinding binding(h);
    KVPL3();
    db->confirmRunWrites();
  } catch (const store::AttemptAbandoned& e) {
    // The command would run it again write by write; the payroll generated
    // here has nothing the database refuses.
    throw std::runtime_error(std::string("queued writes abandoned: ") + e.what());
  }
  double moduleSeconds = secondsSince(moduleStart);
  auto commitStart = std::chrono::steady_clock::now();
  textFiles.prepare();
  db->setRunResults(run.results());
  db->commitRun();
  textFiles.publish();
  double commitSeconds = secondsSince(commitStart);
  r.seconds = secondsSince(start);
  r.statements = counter ? counter->total() : -1;
  std::tie(r.firstTenthSeconds, r.lastTenthSeconds) = pacedFiles.firstAndLastTenth();

  r.employees = countRows(*db, t.postgres, "SELECT PROCESADOS FROM CORRIDAS WHERE ID = ?", runId);
  r.logLines = countRows(*db, t.postgres, "SELECT COUNT(*) FROM RRU WHERE CORRIDA = ?", runId);
  std::snprintf(r.outcome, sizeof r.outcome, "%s", runOutcomeText(*db, t.postgres, runId).c_str());
  std::string exportFile = clip(SYF.TMPFILE);
  if (!exportFile.empty() && fs::exists(exportFile))
    r.exportBytes = static_cast<int64_t>(fs::file_size(exportFile));
  if (o.profile) {
    std::printf("  time by host call (KVPL3 %.3f s, of it in host calls %.3f s; commit %.3f s):\n",
                moduleSeconds, times.totalSeconds(), commitSeconds);
    for (const std::string& line : times.report(r.employees)) std::printf("    %s\n", line.c_str());
  }
  if (o.statements && counter) {
    std::cout << "  statements by text:\n";
    for (const auto& [sql, count] : counter->byText())
      std::printf("  %10lld  %.110s\n", static_cast<long long>(count), sql.c_str());
  }
  return r;
}

// The generated payments as a CSV file with a header row.
PhaseResult writePaymentsCsv(const Options& o, const std::string& path) {
  PhaseResult r;
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) throw std::runtime_error("cannot write " + path);
  std::fputs("EMPLEADO,CONCEPTO,FECHA,VALOR\n", out);
  bench::generatePayroll(o.employees, 500, [&](const store::TableRows& rows) {
    if (rows.table != "PAGOS") return;
    for (const std::vector<store::Value>& row : rows.rows) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) std::fputc(',', out);
        if (const auto* text = std::get_if<std::string>(&row[c]))
          std::fputs(text->c_str(), out);
        else if (const auto* real = std::get_if<double>(&row[c]))
          std::fprintf(out, "%.17g", *real);
        else if (const auto* whole = std::get_if<int64_t>(&row[c]))
          std::fprintf(out, "%lld", static_cast<long long>(*whole));
      }
      std::fputc('\n', out);
      ++r.payments;
    }
  });
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
  return r;
}

// Runs a program and waits for it: its wall time, its own peak resident
// memory, and whether it succeeded; quiet, with its output thrown away.
PhaseResult runProgram(const std::vector<std::string>& args, bool quiet = false) {
  PhaseResult r;
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (quiet) {
      if (std::FILE* null = std::fopen("/dev/null", "w")) {
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
      }
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = secondsSince(start);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ok)
    std::snprintf(r.error, sizeof r.error, "%s ended with status %d", args[0].c_str(), status);
  r.maxResidentKb = usage.ru_maxrss;
  r.userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  r.systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  return r;
}

// The bytes of every file below the folder.
int64_t folderBytes(const std::string& folder) {
  int64_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      auto size = it->file_size(sizeError);
      if (!sizeError) bytes += static_cast<int64_t>(size);
    }
  }
  return bytes;
}

// What the scripted terminal saw of one interactive run.
struct TerminalRun {
  PhaseResult result;
  int64_t peakTempBytes = 0;  // the report's temporary files, sampled
  int64_t leftTempBytes = 0;  // what was left of them at the end
  int pageQuestions = 0, printQuestions = 0;
  std::string shown;  // the last part of what the terminal showed
};

// Runs the command on a pseudo-terminal, answering like a user who looks
// at the first page only and prints nothing; the report's temporary files
// go to `tempFolder`, whose size is sampled while the run goes on.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& tempFolder) {
  TerminalRun t;
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    setenv("TMPDIR", tempFolder.c_str(), 1);
    unsetenv("KVPL3_VISOR");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const std::string pageQuestion = "Enter para seguir): ";
  const std::string printQuestion = "¿Imprimir el reporte? (s/n) [n]: ";
  const std::string traceQuestion = "Sí (s) / No (n): ";
  std::string shown;
  std::size_t used = 0;
  auto answer = [&](const std::string& text) {
    ssize_t written = write(master, text.data(), text.size());
    (void)written;
  };
  auto lastSample = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  while (true) {
    pollfd ready{master, POLLIN, 0};
    int polled = poll(&ready, 1, 20);
    if (polled > 0) {
      char buffer[65536];
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the child closed the terminal
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    // Answers each question once, in the order shown.
    while (true) {
      std::size_t page = shown.find(pageQuestion, used);
      std::size_t print = shown.find(printQuestion, used);
      std::size_t trace = shown.find(traceQuestion, used);
      std::size_t first = std::min({page, print, trace});
      if (first == std::string::npos) break;
      if (first == page) {
        ++t.pageQuestions;
        answer("\n");
        used = page + pageQuestion.size();
      } else if (first == print) {
        ++t.printQuestions;
        answer("n\n");
        used = print + printQuestion.size();
      } else {
        answer("n\n");
        used = trace + traceQuestion.size();
      }
    }
    if (shown.size() > (1 << 20)) {
      std::size_t drop = shown.size() - (1 << 16);
      shown.erase(0, drop);
      used = used > drop ? used - drop : 0;
    }
    auto now = std::chrono::steady_clock::now();
    if (now - lastSample >= std::chrono::milliseconds(50)) {
      t.peakTempBytes = std::max(t.peakTempBytes, folderBytes(tempFolder));
      lastSample = now;
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  close(master);
  t.result.seconds = secondsSince(start);
  t.result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!t.result.ok)
    std::snprintf(t.result.error, sizeof t.result.error, "%s ended with status %d", args[0].c_str(),
                  status);
  t.result.maxResidentKb = usage.ru_maxrss;
  t.result.userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  t.result.systemSeconds =
      static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  t.peakTempBytes = std::max(t.peakTempBytes, folderBytes(tempFolder));
  t.leftTempBytes = folderBytes(tempFolder);
  t.shown = shown.substr(shown.size() > 2000 ? shown.size() - 2000 : 0);
  return t;
}

// The run of median wall time stands for all; the fastest is shown too.
void printRun(std::vector<PhaseResult> runs, double referenceSeconds) {
  std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
  const PhaseResult& r = runs[(runs.size() - 1) / 2];
  double perEmployee = r.employees > 0 ? r.seconds / static_cast<double>(r.employees) : 0;
  if (runs.size() > 1)
    std::printf(
        "  wall times            fastest %.3f s, median %.3f s, slowest %.3f s of %zu runs\n",
        runs.front().seconds, r.seconds, runs.back().seconds, runs.size());
  std::printf("  outcome               %s, %lld employees processed\n", r.outcome,
              static_cast<long long>(r.employees));
  std::printf("  wall time             %.3f s (reference %.3f s, ratio %.1f x)\n", r.seconds,
              referenceSeconds, referenceSeconds > 0 ? r.seconds / referenceSeconds : 0.0);
  std::printf("  processor time        %.3f s user, %.3f s system (whole phase)\n", r.userSeconds,
              r.systemSeconds);
  std::printf("  employees per second  %.0f\n", r.seconds > 0 ? r.employees / r.seconds : 0);
  std::printf("  time per employee     %.1f us\n", perEmployee * 1e6);
  if (r.firstTenthSeconds > 0)
    std::printf("  last tenth of employees %.3f s against the first tenth %.3f s (ratio %.2f)\n",
                r.lastTenthSeconds, r.firstTenthSeconds, r.lastTenthSeconds / r.firstTenthSeconds);
  std::printf("  peak resident memory  %.1f MiB\n", r.maxResidentKb / 1024.0);
  if (r.statements >= 0)
    std::printf("  database statements   %lld (%.1f per employee)\n",
                static_cast<long long>(r.statements),
                r.employees > 0 ? static_cast<double>(r.statements) / r.employees : 0.0);
  std::printf("  log lines             %lld (%.1f per employee)\n",
              static_cast<long long>(r.logLines),
              r.employees > 0 ? static_cast<double>(r.logLines) / r.employees : 0.0);
  std::printf("  export file           %lld bytes\n", static_cast<long long>(r.exportBytes));
}

// Times `kvpl3 import` of the payments as one CSV file into an empty
// schema, beside the engine's own bulk load of the same file, each
// o.repeat times in turn, each load on a fresh empty schema. Returns the
// number of failures.
int timeImport(const Options& o, const std::string& serverUri) {
  std::printf("import of the payments as CSV into an empty schema\n");
  std::string csv = o.dir + "/pagos.csv";
  PhaseResult written = runInChild([&] { return writePaymentsCsv(o, csv); });
  if (!written.ok) {
    std::printf("  CSV FAILED: %s\n", written.error);
    return 1;
  }
  std::printf("  rows                  %lld, %.1f MiB\n", static_cast<long long>(written.payments),
              static_cast<double>(fs::file_size(csv)) / 1048576.0);
  // A fresh, empty schema for each load ("" when it could not be made:
  // sqlite3's .import into no schema makes a bare table of its own, without
  // the index and the trigger the import fills, and times something else).
  auto schemaFailed = [](const PhaseResult& made) {
    std::printf("  empty schema FAILED: %s\n", made.error);
    return std::string();
  };
  auto emptySchema = [&]() -> std::string {
#ifdef KVPL3_BENCH_POSTGRES
    if (o.postgres) {
      serverCommand(serverUri, "DROP DATABASE IF EXISTS kvpl3_carga");
      serverCommand(serverUri, "CREATE DATABASE kvpl3_carga");
      std::string uri = databaseUri(serverUri, "kvpl3_carga");
      PhaseResult made = runInChild([&] {
        store::openPostgresStore(uri)->createSchema();
        return PhaseResult{};
      });
      return made.ok ? uri : schemaFailed(made);
    }
#else
    (void)serverUri;
#endif
    std::string path = o.dir + "/carga.db";
    fs::remove(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    PhaseResult made = runInChild([&] {
      store::openSqliteStore(path, true)->createSchema();
      return PhaseResult{};
    });
    return made.ok ? path : schemaFailed(made);
  };
  const char* bulkName = o.postgres ? "psql \\copy" : "sqlite3 .import";
  std::vector<PhaseResult> bulks, imports;
  int failures = 0;
  for (int i = 0; i < o.repeat; ++i) {
    std::string target = emptySchema();
    if (target.empty()) {
      ++failures;
      continue;
    }
    PhaseResult bulk;
#ifdef KVPL3_BENCH_POSTGRES
    if (o.postgres)
      bulk = runProgram({std::string(KVPL3_BENCH_PG_BIN) + "/psql", "-q", "-X", target, "-c",
                         "\\copy PAGOS FROM '" + csv + "' WITH (FORMAT csv, HEADER true)"});
    else
#endif
      bulk = runProgram({"/usr/bin/sqlite3", target, ".import --csv --skip 1 " + csv + " PAGOS"});
    target = emptySchema();
    if (target.empty()) {
      ++failures;
      continue;
    }
    PhaseResult imported =
        runProgram({KVPL3_BENCH_KVPL3, "import", "--db", target, "--tabla", "PAGOS", csv});
    if (!bulk.ok) std::printf("  %s FAILED: %s\n", bulkName, bulk.error);
    if (!imported.ok) std::printf("  kvpl3 import FAILED: %s\n", imported.error);
    if (!bulk.ok || !imported.ok) {
      ++failures;
      continue;
    }
    std::printf("  load %d: %s %.3f s, kvpl3 import %.3f s (ratio %.2f x)\n", i + 1, bulkName,
                bulk.seconds, imported.seconds, imported.seconds / bulk.seconds);
    bulks.push_back(bulk);
    imports.push_back(imported);
  }
  if (bulks.empty()) return failures;
  // The median of each stands for it; the peak memory is the highest.
  auto median = [](std::vector<PhaseResult> loads) {
    std::sort(loads.begin(), loads.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
    PhaseResult m = loads[(loads.size() - 1) / 2];
    for (const PhaseResult& l : loads) m.maxResidentKb = std::max(m.maxResidentKb, l.maxResidentKb);
    return m;
  };
  PhaseResult bulk = median(bulks), imported = median(imports);
  std::printf("  %-21s %.3f s (median of %zu), peak resident memory %.1f MiB\n", bulkName,
              bulk.seconds, bulks.size(), bulk.maxResidentKb / 1024.0);
  std::printf(
      "  kvpl3 import          %.3f s (median of %zu; reference %.3f s, ratio %.2f x), peak "
      "resident memory %.1f MiB\n",
      imported.seconds, imports.size(), bulk.seconds,
      bulk.seconds > 0 ? imported.seconds / bulk.seconds : 0.0, imported.maxResidentKb / 1024.0);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parseOptions(argc, argv);
  bool madeDir = o.dir.empty();
  if (madeDir) {
    char pattern[] = "/tmp/kvpl3_bench.XXXXXX";
    if (!mkdtemp(pattern)) usage("no se pudo crear una carpeta temporal");
    o.dir = pattern;
  }
  fs::create_directories(o.dir);
  std::string installFolder = o.dir + "/inst/";
  fs::create_directories(installFolder);

  Target templateTarget{o.postgres, o.dir + "/payroll.db"};
  Target runTarget{o.postgres, o.dir + "/run.db"};
  std::string serverUri;
  std::string serverState = o.dir + "/pg";
#ifdef KVPL3_BENCH_POSTGRES
  if (o.postgres) {
    setenv("KVPL3_PG_BIN", KVPL3_BENCH_PG_BIN, 0);
    std::string start =
        std::string("sh '") + KVPL3_BENCH_PG_SERVER + "' start '" + serverState + "'";
    if (std::system(start.c_str()) != 0) {
      std::printf("the PostgreSQL server did not start\n");
      return 1;
    }
    std::ifstream uriFile(serverState + "/uri");
    std::getline(uriFile, serverUri);
    templateTarget.location = databaseUri(serverUri, "kvpl3_plantilla");
    runTarget.location = databaseUri(serverUri, "kvpl3_corrida");
    serverCommand(serverUri, "CREATE DATABASE kvpl3_plantilla");
  }
#endif
  auto stopServer = [&] {
#ifdef KVPL3_BENCH_POSTGRES
    if (o.postgres) {
      std::string stop =
          std::string("sh '") + KVPL3_BENCH_PG_SERVER + "' stop '" + serverState + "'";
      if (std::system(stop.c_str()) != 0) std::printf("the PostgreSQL server did not stop\n");
    }
#endif
  };
  if (!o.postgres) fs::remove(templateTarget.location);

  std::printf("kvpl3 benchmark: %d employees, store %s, folder %s\n", o.employees,
              o.postgres ? "postgres" : "sqlite", o.dir.c_str());
  if (o.importOnly) {
    int failures = timeImport(o, serverUri);
    stopServer();
    if (!o.keep && madeDir) fs::remove_all(o.dir);
    return failures == 0 ? 0 : 1;
  }
  PhaseResult g = runInChild([&] { return generate(o, templateTarget); });
  if (!g.ok) {
    std::printf("generation FAILED: %s\n", g.error);
    stopServer();
    return 1;
  }
  std::printf("data generation\n");
  std::printf("  rows                  %lld EMP, %lld PAGOS, %lld AUSENCIAS, %lld VARTRAB\n",
              static_cast<long long>(g.employees), static_cast<long long>(g.payments),
              static_cast<long long>(g.absences), static_cast<long long>(g.workerVariables));
  std::printf("  wall time             %.3f s\n", g.seconds);
  std::printf("  processor time        %.3f s user, %.3f s system\n", g.userSeconds,
              g.systemSeconds);
  if (!o.postgres) std::printf("  database file         %.1f MiB\n", g.databaseBytes / 1048576.0);
  std::printf("  peak resident memory  %.1f MiB\n", g.maxResidentKb / 1024.0);

  // Every run starts from a fresh copy of the generated data.
  auto freshCopy = [&] {
#ifdef KVPL3_BENCH_POSTGRES
    if (o.postgres) {
      serverCommand(serverUri, "DROP DATABASE IF EXISTS kvpl3_corrida");
      serverCommand(serverUri, "CREATE DATABASE kvpl3_corrida TEMPLATE kvpl3_plantilla");
      return;
    }
#endif
    fs::copy_file(templateTarget.location, runTarget.location,
                  fs::copy_options::overwrite_existing);
    fs::remove(runTarget.location + "-wal");
    fs::remove(runTarget.location + "-shm");
  };

  int failures = 0;
  // The reference, measured the same number of times as each run, on a
  // fresh copy too.
  std::vector<double> scans;
  for (int i = 0; i < o.repeat; ++i) {
    freshCopy();
    PhaseResult scan = runInChild([&] { return aggregateScan(runTarget); });
    if (!scan.ok) {
      std::printf("reference scan FAILED: %s\n", scan.error);
      stopServer();
      return 1;
    }
    scans.push_back(scan.seconds);
  }
  std::sort(scans.begin(), scans.end());
  double reference = scans[(scans.size() - 1) / 2];
  std::printf("reference: SELECT EMPLEADO, SUM(VALOR) FROM PAGOS GROUP BY EMPLEADO\n");
  std::printf("  wall time             %.3f s (median of %zu)\n", reference, scans.size());

  auto measureOnce = [&](bool traceOn, bool queued) {
    freshCopy();
    if (traceOn) {
      auto store = openTarget(runTarget);
      store->setSetting("RF01", "RetDebug", "1");
    }
    return runInChild([&] { return webRun(o, runTarget, installFolder, queued); });
  };
  // The peak of the benchmark's web run with the trace off (the median
  // run's), the reference of the command's own.
  long webRunMemoryKb = 0;
  auto measureWrites = [&](bool traceOn, bool queued) {
    std::printf(
        "%s%s\n",
        traceOn ? "web run, trace on for every employee (RetDebug 1)" : "web run, trace off",
        queued ? ", writes queued" : ", writes answered one by one");
    std::vector<PhaseResult> runs;
    for (int i = 0; i < o.repeat; ++i) {
      PhaseResult r = measureOnce(traceOn, queued);
      if (!r.ok) {
        std::printf("  FAILED: %s\n", r.error);
        ++failures;
        return;
      }
      runs.push_back(r);
    }
    printRun(runs, reference);
    if (!traceOn) {
      std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
      webRunMemoryKb = runs[(runs.size() - 1) / 2].maxResidentKb;
    }
  };
  auto measure = [&](bool traceOn) {
    if (o.writesImmediate) measureWrites(traceOn, false);
    if (o.writesQueued) measureWrites(traceOn, true);
  };
  if (o.traceOff) measure(false);
  if (o.traceOn) measure(true);

  if (o.import) failures += timeImport(o, serverUri);
  if (o.commandRun) {
    std::printf("the command itself: kvpl3 run --web, trace off, its export stored with the run\n");
    std::vector<PhaseResult> commands;
    for (int i = 0; i < o.repeat; ++i) {
      freshCopy();
      PhaseResult c = runProgram({o.command, "run", "--web", "--db", runTarget.location,
                                  "--instalacion", installFolder, "--concepto", "RF01", "--desde",
                                  "2025-12-01", "--hasta", "2026-11-30", "--usuario", "bench"},
                                 /*quiet=*/true);
      if (!c.ok) {
        std::printf("  FAILED: %s\n", c.error);
        ++failures;
        break;
      }
      commands.push_back(c);
    }
    if (!commands.empty()) {
      std::sort(commands.begin(), commands.end(),
                [](auto& a, auto& b) { return a.seconds < b.seconds; });
      const PhaseResult& c = commands[(commands.size() - 1) / 2];
      long peakKb = 0;
      for (const PhaseResult& run : commands) peakKb = std::max(peakKb, run.maxResidentKb);
      auto db = openTarget(runTarget);
      // The export's pieces (KVPL3_SALIDAS), each with its length in bytes;
      // an earlier command (--kvpl3) kept it whole in the register row.
      int64_t stored = 0;
      try {
        stored =
            countRows(*db, o.postgres,
                      "SELECT COALESCE(SUM(BYTES), 0) FROM KVPL3_SALIDAS WHERE CORRIDA = ?", 1);
      } catch (const std::exception&) {
        stored = 0;  // no table of pieces
      }
      if (stored == 0)
        stored = countRows(*db, o.postgres,
                           o.postgres ? "SELECT octet_length(CONTENIDO) FROM CORRIDAS WHERE ID = ?"
                                      : "SELECT length(CAST(CONTENIDO AS BLOB)) FROM CORRIDAS "
                                        "WHERE ID = ?",
                           1);
      std::printf(
          "  wall time             %.3f s (median of %zu; reference %.3f s, ratio %.1f x)\n",
          c.seconds, commands.size(), reference, reference > 0 ? c.seconds / reference : 0.0);
      std::printf(
          "  peak resident memory  %.1f MiB (highest of %zu; the benchmark's web run %.1f MiB, "
          "ratio %.2f x)\n",
          peakKb / 1024.0, commands.size(), webRunMemoryKb / 1024.0,
          webRunMemoryKb > 0 ? static_cast<double>(peakKb) / webRunMemoryKb : 0.0);
      std::printf("  export stored         %lld bytes\n", static_cast<long long>(stored));
    }
  }
  if (o.pantalla) {
    std::printf("interactive run with destination Pantalla (the command on a scripted terminal)\n");
    const std::vector<std::string> period = {"--concepto", "RF01",       "--desde",   "2025-12-01",
                                             "--hasta",    "2026-11-30", "--usuario", "bench"};
    std::vector<double> webTimes, screenTimes;
    TerminalRun last;
    long webMemoryKb = 0;
    for (int i = 0; i < o.repeat; ++i) {
      freshCopy();
      std::vector<std::string> web = {o.command,          "run",           "--web",      "--db",
                                      runTarget.location, "--instalacion", installFolder};
      web.insert(web.end(), period.begin(), period.end());
      PhaseResult w = runProgram(web, /*quiet=*/true);
      if (!w.ok) {
        std::printf("  kvpl3 run --web FAILED: %s\n", w.error);
        ++failures;
        break;
      }
      webTimes.push_back(w.seconds);
      webMemoryKb = std::max(webMemoryKb, w.maxResidentKb);

      freshCopy();
      std::string tempFolder = o.dir + "/tmp-pantalla";
      fs::remove_all(tempFolder);
      fs::create_directories(tempFolder);
      std::vector<std::string> screen = {
          o.command, "run", "--si", "--destino", "Pantalla", "--db", runTarget.location};
      screen.insert(screen.end(), period.begin(), period.end());
      last = runOnTerminal(screen, tempFolder);
      if (!last.result.ok) {
        std::printf("  kvpl3 run --destino Pantalla FAILED: %s; the terminal showed:\n%s\n",
                    last.result.error, last.shown.c_str());
        ++failures;
        break;
      }
      screenTimes.push_back(last.result.seconds);
    }
    if (!screenTimes.empty()) {
      std::sort(webTimes.begin(), webTimes.end());
      std::sort(screenTimes.begin(), screenTimes.end());
      double web = webTimes[(webTimes.size() - 1) / 2];
      double screen = screenTimes[(screenTimes.size() - 1) / 2];
      std::printf("  kvpl3 run --web        %.3f s, peak resident memory %.1f MiB\n", web,
                  webMemoryKb / 1024.0);
      std::printf(
          "  Pantalla run           %.3f s (reference the web run %.3f s, ratio %.2f x), peak "
          "resident memory %.1f MiB\n",
          screen, web, web > 0 ? screen / web : 0.0, last.result.maxResidentKb / 1024.0);
      std::printf("  report temporary files peak %.1f MiB, left at the end %lld bytes\n",
                  last.peakTempBytes / 1048576.0, static_cast<long long>(last.leftTempBytes));
      std::printf("  questions answered    %d page question(s), %d print question(s)\n",
                  last.pageQuestions, last.printQuestions);
      if (last.leftTempBytes != 0) ++failures;
    }
  }

  stopServer();
  if (!o.keep && madeDir) fs::remove_all(o.dir);
  return failures == 0 ? 0 : 1;
}
