// The subcommands of kvpl3.
#pragma once

#include <string>

#include "cli/options.h"

namespace kvpl3::cli {

int initCommand(const std::string& db, bool demo);
int runCommand(const RunOptions& options);
int logCommand(const std::string& db, long long runId);  // runId < 0: the last run
// The run history: apply a simulation, revert a run, list runs and a run's
// results.
int applyCommand(const std::string& db, long long runId);
int revertCommand(const std::string& db, long long runId, bool force);
int runsCommand(const std::string& db, const std::string& from, const std::string& user);
int resultsCommand(const std::string& db, long long runId, const std::string& employee);
int checkCommand(const std::string& db, const std::string& year);
int importCommand(const std::string& db, const std::string& table, const std::string& csvPath);
int setCommand(const std::string& db, const std::string& conceptCode, const std::string& key,
               const std::string& value);

}  // namespace kvpl3::cli
