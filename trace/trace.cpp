#include "trace/trace.h"

namespace kvpl3 {

namespace {
constexpr std::size_t kLogLineWidth = 1500;
}

void setLogRecord(Procedure& p, std::string line) {
  p.logRecord = std::move(line);
  limitLogRecord(p);
}

void limitLogRecord(Procedure& p) {
  if (p.logRecord.size() > kLogLineWidth) cutCharsInPlace(p.logRecord, kLogLineWidth);
}

void GrabaTraza(Procedure& p) {
  host::FileStatus status = p.files().addLogLine(p.logRecord);
  if (status.ok() && clipped(status.text).empty()) return;
  std::string message = status.text + " RRU " + status.driverMessage;
  if (p.isWebRun()) {
    // Inside the web process nobody can answer a dialog: the message is
    // appended once more and the line itself is lost.
    setLogRecord(p, std::move(message));
    p.files().addLogLine(p.logRecord);
    return;
  }
  p.host.windows->stopDialog(message);
}

void appendLogDirect(Procedure& p) { p.files().addLogLine(p.logRecord); }

void traceBlankLine(Procedure& p, std::size_t count) {
  if (!p.traceOn()) return;
  setLogRecord(p, std::string(count, ' '));
  GrabaTraza(p);
}

}  // namespace kvpl3
