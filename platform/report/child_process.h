// Runs another program with an argument vector (never through a shell) and
// waits for it.
#pragma once

#include <string>
#include <vector>

namespace kvpl3::report {

struct ProcessResult {
  bool started = false;    // false when the program could not be run at all
  int exitStatus = -1;     // the exit status, or -1 when killed by a signal
  std::string output;      // what it wrote to its standard output
  std::string errors;      // what it wrote to its standard error
  std::string startError;  // why it could not be started

  bool succeeded() const { return started && exitStatus == 0; }
};

// Runs argv[0] (looked up in PATH) with the arguments; standard input is
// /dev/null, standard output and error are collected.
ProcessResult runProcess(const std::vector<std::string>& argv);

// Like runProcess, but the program keeps the caller's terminal (for a
// viewer): nothing is collected.
ProcessResult runAttached(const std::vector<std::string>& argv);

}  // namespace kvpl3::report
