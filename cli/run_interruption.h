// SIGINT and SIGTERM during a run. The run is not stored (its transaction
// is never committed, so the database drops it), the cleanup removes the
// files the run left half-made (its temporary export, an interactive run's
// report folder), "corrida interrumpida" is said on stderr and the command
// exits with 128 + the signal's number, as a shell reports a killed command.
//
// The signal handler only writes the signal's number into a pipe; a thread
// of its own reads it and does the work, so nothing that is unsafe inside a
// handler runs there. While the run is being stored and its files renamed
// into place (holdOff), the interruption waits, so that a run is never
// half-stored. One run, and so one RunInterruption, at a time per process.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace kvpl3::cli {

class RunInterruption {
 public:
  // With watchSignals false the signals are left as they are (a process
  // that handles them itself); the hold-off still orders the store's steps.
  explicit RunInterruption(std::function<void()> cleanup, bool watchSignals = true);
  ~RunInterruption();  // the signals' earlier handling comes back
  RunInterruption(const RunInterruption&) = delete;
  RunInterruption& operator=(const RunInterruption&) = delete;

  // An interruption waits while the lock is held.
  std::unique_lock<std::mutex> holdOff() { return std::unique_lock(mutex_); }
  // From now on an interruption no longer undoes the run: it is stored.
  void markStored() { stored_ = true; }

 private:
  void watch();

  std::function<void()> cleanup_;
  std::mutex mutex_;
  std::atomic<bool> stored_ = false;
  int pipe_[2] = {-1, -1};
  std::thread watcher_;
};

// For the fault-injection tests only: when $KVPL3_TEST_PAUSE names the
// point ("commit": the run is complete and about to be stored; "rename":
// the run is stored and its files not yet renamed into place), the command
// says so on stderr and waits there until a signal arrives (and, outside
// a hold-off, until the interruption ends the process), or until the file
// that $KVPL3_TEST_RESUME names exists.
void pauseForTest(const char* point, bool heldOff);

}  // namespace kvpl3::cli
