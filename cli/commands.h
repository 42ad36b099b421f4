// The subcommands of kvpl3.
#pragma once

#include <string>

#include "cli/options.h"

namespace kvpl3::cli {

int initCommand(const std::string& db, bool demo);
int runCommand(const RunOptions& options);
int logCommand(const std::string& db, long long runId);  // runId < 0: the last run
int checkCommand(const std::string& db, const std::string& year);

}  // namespace kvpl3::cli
