// The subcommands of kvpl3.
#pragma once

#include <string>

#include "cli/options.h"

namespace kvpl3::cli {

int initCommand(const std::string& db, bool demo);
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
