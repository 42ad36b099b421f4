#include "cli/run_progress.h"

namespace kvpl3::cli {

ProgressWatch::ProgressWatch(host::DataFiles& inner) : ForwardingDataFiles(inner) {}

long long ProgressWatch::selected() const { return selected_.load(std::memory_order_acquire); }
long long ProgressWatch::done() const { return done_.load(std::memory_order_acquire); }
bool ProgressWatch::finished() const { return finished_.load(std::memory_order_acquire); }

host::FileStatus ProgressWatch::selectEmployees(std::string_view statement) {
  // A new selection starts the count again.
  selected_.store(-1, std::memory_order_release);
  done_.store(0, std::memory_order_release);
  finished_.store(false, std::memory_order_release);
  host::FileStatus status = inner().selectEmployees(statement);
  // A refused selection holds nobody.
  selected_.store(status.ok() ? inner().selectionSize() : 0, std::memory_order_release);
  return status;
}

int32_t ProgressWatch::nextEmployee(host::EmployeeRecord& emp) {
  int32_t code = inner().nextEmployee(emp);
  if (code == 0) {
    done_.fetch_add(1, std::memory_order_acq_rel);
  } else {
    // At the end the size is known whatever the files could tell before.
    if (selected_.load(std::memory_order_acquire) < 0)
      selected_.store(done_.load(std::memory_order_acquire), std::memory_order_release);
    finished_.store(true, std::memory_order_release);
  }
  if (afterEachRead_) afterEachRead_();
  return code;
}

namespace {

// A count as the office writes it: 1.234.567
std::string grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
    text += digits[i];
  }
  return text;
}

std::string timeLeft(double seconds) {
  if (seconds < 1) return "falta menos de un segundo";
  long long whole = static_cast<long long>(seconds + 0.5);
  if (whole == 1) return "falta alrededor de un segundo";
  if (seconds < 90) return "faltan unos " + std::to_string(whole) + " s";
  if (seconds < 90 * 60)
    return "faltan unos " + std::to_string(static_cast<long long>(seconds / 60 + 0.5)) + " min";
  return "faltan unas " + std::to_string(static_cast<long long>(seconds / 3600 + 0.5)) + " h";
}

constexpr const char* kClearLine = "\r\x1b[2K";

}  // namespace

ProgressLine::ProgressLine(const ProgressWatch& watch, std::ostream& out)
    : watch_(watch), out_(out) {}

std::string ProgressLine::text(long long done, long long selected, double secondsLeft) {
  std::string line = "Procesando empleados: " + grouped(done);
  if (selected < 0) return line;
  line += " de " + grouped(selected);
  long long percent = selected > 0 ? done * 100 / selected : 100;
  line += " (" + std::to_string(percent) + " %)";
  if (secondsLeft >= 0 && done < selected) line += ", " + timeLeft(secondsLeft);
  return line;
}

void ProgressLine::update(Clock::time_point now) {
  if (finished_) return;
  if (!started_) {
    // The time runs from when the selection is known.
    if (watch_.selected() < 0) return;
    started_ = true;
    start_ = now;
    return;
  }
  if (now - start_ < kFirstShown) return;
  if (onScreen_ && now - lastDrawn_ < kRedrawn) return;
  draw(now);
}

void ProgressLine::draw(Clock::time_point now) {
  long long done = watch_.done(), selected = watch_.selected();
  double elapsed = std::chrono::duration<double>(now - start_).count();
  double left = -1;
  if (done > 0 && selected >= done && elapsed > 0)
    left = static_cast<double>(selected - done) * elapsed / static_cast<double>(done);
  out_ << kClearLine << text(done, selected, left) << std::flush;
  lastDrawn_ = now;
  onScreen_ = true;
  everShown_ = true;
}

void ProgressLine::clear() {
  if (!onScreen_) return;
  out_ << kClearLine << std::flush;
  onScreen_ = false;
}

void ProgressLine::finish(Clock::time_point now) {
  if (finished_) return;
  finished_ = true;
  if (!everShown_) return;
  draw(now);
  out_ << '\n' << std::flush;
  onScreen_ = false;
}

void ProgressLineWindows::messageBox(std::string_view text, std::string_view title) {
  line_.clear();
  inner_.messageBox(text, title);
}
void ProgressLineWindows::stopDialog(std::string_view message) {
  line_.clear();
  inner_.stopDialog(message);
}
bool ProgressLineWindows::question(std::string_view title, std::string_view text) {
  line_.clear();
  return inner_.question(title, text);
}
void ProgressLineWindows::setClipboard(std::string_view text) {
  line_.clear();
  inner_.setClipboard(text);
}
void ProgressLineWindows::openProgress(std::string_view title) {
  line_.clear();
  inner_.openProgress(title);
}
void ProgressLineWindows::closeProgress() {
  line_.clear();
  inner_.closeProgress();
}

}  // namespace kvpl3::cli
