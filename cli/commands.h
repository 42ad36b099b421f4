// The subcommands of kvpl3.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/json_output.h"
#include "cli/options.h"
#include "host/forwarding_data_files.h"

namespace kvpl3::store {
class Store;
}

namespace kvpl3::cli {

// A postgresql:// (or postgres://) URI names a database on a PostgreSQL
// server; anything else is the path of a SQLite file. A command that only
// reads opens the database for reading: it changes nothing in it.
enum class StoreUse { kWrite, kRead };

// The database with the kvpl3 schema of this version; std::runtime_error
// (Spanish, naming the database) otherwise.
std::unique_ptr<store::Store> openExistingStore(const std::string& location,
                                                StoreUse use = StoreUse::kWrite);

int initCommand(const std::string& db, bool demo);

// What a caller other than the command line adds to a run.
struct RunHooks {
  // Data files that see the module's calls first (they pass them on to
  // the ones given); none when empty.
  std::function<std::unique_ptr<host::ForwardingDataFiles>(host::DataFiles&)> watchFiles;
  // SIGINT and SIGTERM end the run (the command line); a process with a
  // signal handling of its own (the web service) says false.
  bool ownSignals = true;
};

// How one call of KVPL3 ended, as the command tells it.
struct RunCall {
  int status = 0;
  std::string reason;    // one Spanish line, empty when the run did its job
  std::string messages;  // the lines for people (standard output without --json)
  // The web run's report (--json); none when the run ended before it was
  // stored or kept.
  std::optional<RunReport> report;
};

// One call of KVPL3 with the options; throws UsageError for what the
// command refuses before anything runs, std::runtime_error when the
// database cannot be used. Every call opens its own store connection and
// binds its own host instances on the calling thread, so several threads
// may each make one at the same time.
RunCall callRun(const RunOptions& options, const RunHooks& hooks = {});
int runCommand(const RunOptions& options);
// kvpl3 bitacora: runId < 0 is the last run; with an employee, only the
// lines the run wrote while processing that employee; json: one document.
int logCommand(const std::string& db, long long runId, const std::string& employee = "",
               bool json = false);
// kvpl3 revisar: the year of the UVT; with --concepto, --desde and --hasta
// also the checks of the run to come; json: the findings as one document.
int checkCommand(const std::string& db, const std::string& year, const std::string& conceptCode,
                 const std::string& from, const std::string& to, bool json = false);

// kvpl3 importar: the file's dialect and how stored rows are treated.
struct ImportCommandOptions {
  std::string db;
  std::string table;
  std::string file;           // "-": standard input
  std::string separator;      // "" (from the header line), ",", ";" or "tab"
  std::string decimal;        // "" (from the separator), "." or ","
  std::string dateFormat;     // "" (AAAA-MM-DD), "DD/MM/AAAA" or "D/M/AAAA"
  std::string encoding;       // "" (utf-8), "latin1" or "windows-1252"
  bool checkOnly = false;     // --revisar
  bool update = false;        // --actualizar
  bool replace = false;       // --reemplazar
  bool allowRepeats = false;  // --permitir-repetidos
  long long maxProblems = 50;
};
int importCommand(const ImportCommandOptions& options);

// The run history: apply a simulation, revert a run, list runs and a run's
// results.
int applyCommand(const std::string& db, long long runId);
int revertCommand(const std::string& db, long long runId, bool force);
// json: the list as one JSON document (json_output.h).
int runsCommand(const std::string& db, const std::string& from, const std::string& user,
                bool json = false);
int resultsCommand(const std::string& db, long long runId, const std::string& employee,
                   bool json = false);
// kvpl3 explicar: one employee's percentage step by step, from the run's
// results rows.
int explainCommand(const std::string& db, long long runId, const std::string& employee,
                   bool json = false);
int setCommand(const std::string& db, const std::string& conceptCode, const std::string& key,
               const std::string& value, bool force);

}  // namespace kvpl3::cli

namespace kvpl3::cli {

// kvpl3 exportar: a stored run's results as a file people open.
struct ExportCommandOptions {
  std::string db;
  long long runId = 0;
  std::string format;     // "xlsx", "csv" or "json"
  std::string file;       // "" (corrida-N.<format>); "-": standard output (csv, json)
  std::string separator;  // csv: "" or ";" (decimal comma), "," (decimal point)
};
int exportCommand(const ExportCommandOptions& options);

}  // namespace kvpl3::cli
