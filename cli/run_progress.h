// How far a run has got through its employees, watched on the way from the
// module to the store: for the command's own progress line and for the web
// page's progress bar, which read it from another thread while the run goes
// on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "host/forwarding_data_files.h"
#include "host/windows.h"

namespace kvpl3::cli {

// Counts a run's employees as the module reads them; readable from another
// thread.
class ProgressWatch : public host::ForwardingDataFiles {
 public:
  explicit ProgressWatch(host::DataFiles& inner);

  // Employees the selection holds; -1 until the selection is known (its
  // query has not run yet, or the files cannot tell before its end).
  long long selected() const;
  // Employees read so far.
  long long done() const;
  // Whether the module has read to the end of the selection.
  bool finished() const;

  // Called on the run's own thread after every read of the selection
  // (the read that finds its end too), once the counts say so.
  void afterEachRead(std::function<void()> call) { afterEachRead_ = std::move(call); }

  host::FileStatus selectEmployees(std::string_view statement) override;
  int32_t nextEmployee(host::EmployeeRecord& emp) override;

 private:
  std::atomic<long long> selected_{-1};
  std::atomic<long long> done_{0};
  std::atomic<bool> finished_{false};
  std::function<void()> afterEachRead_;
};

// The command's own progress line on a terminal: the employees done of
// those selected, the percentage and an estimate of the time left,
// rewritten in place. A short run never shows it; a long one redraws it a
// few times a second at most.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a run goes before the line first shows, and how often at
  // most it is redrawn.
  static constexpr Clock::duration kFirstShown = std::chrono::seconds(1);
  static constexpr Clock::duration kRedrawn = std::chrono::milliseconds(250);

  ProgressLine(const ProgressWatch& watch, std::ostream& out);

  // Redraws the line when it is due.
  void update(Clock::time_point now = Clock::now());
  // Takes the line off the screen before something else is written there;
  // the next update draws it again.
  void clear();
  // After the last employee: the line once more, complete, and its line
  // end (nothing when it was never shown).
  void finish(Clock::time_point now = Clock::now());
  bool shown() const { return everShown_; }

  // The line's text; a negative `secondsLeft` or `selected` is not known.
  static std::string text(long long done, long long selected, double secondsLeft);

 private:
  void draw(Clock::time_point now);

  const ProgressWatch& watch_;
  std::ostream& out_;
  bool started_ = false;
  Clock::time_point start_{};
  Clock::time_point lastDrawn_{};
  bool onScreen_ = false;
  bool everShown_ = false;
  bool finished_ = false;
};

// The module's windows with the progress line kept out of their way: the
// line is taken off the screen before any window writes there.
class ProgressLineWindows : public host::Windows {
 public:
  ProgressLineWindows(host::Windows& inner, ProgressLine& line) : inner_(inner), line_(line) {}

  void messageBox(std::string_view text, std::string_view title) override;
  void stopDialog(std::string_view message) override;
  bool question(std::string_view title, std::string_view text) override;
  void setClipboard(std::string_view text) override;
  void openProgress(std::string_view title) override;
  void setProgressBar(int value) override { inner_.setProgressBar(value); }
  void setProgressText(std::string_view text) override { inner_.setProgressText(text); }
  void closeProgress() override;

 private:
  host::Windows& inner_;
  ProgressLine& line_;
};

}  // namespace kvpl3::cli
