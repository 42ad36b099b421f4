// The log file and the trace. A line is the concatenation, in order, of
// literal labels and values:
//   - a floating-point amount: its plain decimal text (run/values.h);
//   - a whole number (byte, short, long): its decimal text;
//   - a text: its stored characters (trailing blanks included unless the
//     caller clips it);
//   - a day number shown through the date picture: Date6{day};
//   - a text without its trailing blanks: Clip{text} (what clip() gives);
//   - a text cut or padded to a width: Fit{text, width} (what fitText() gives);
//   - an amount through a report picture: Pictured{amount, picture}.
//
// Trace lines are built only when the trace switch is on; the always-written
// messages are built whatever the switch says. The tags keep a trace call
// with the switch off from building any text: they hold the value (or a view
// of the text) and are formatted only when the line is built. A Clip or Fit
// refers to its text, which must outlive it: a field of the run, or a
// temporary made in the same call. "Direct" lines are appended
// to the log file without GrabaTraza, and a failed direct append is ignored.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "run/core/procedure.h"
#include "run/core/values.h"

namespace kvpl3 {

// A day number shown with the picture "D6." or "d6." (dd.mm.yyyy).
struct Date6 {
  int32_t day;
  explicit Date6(int32_t d) : day(d) {}
  // A date kept in a REAL is used by cutting off its fraction.
  explicit Date6(double d) : day(static_cast<int32_t>(d)) {}
};

// A text shown without its trailing blanks.
struct Clip {
  std::string_view text;
  explicit Clip(std::string_view t) : text(t) {}
};

// A text shown cut or blank-padded to `width` characters.
struct Fit {
  std::string_view text;
  std::size_t width;
  Fit(std::string_view t, std::size_t w) : text(t), width(w) {}
};

// An amount shown the way a report field of the picture shows it.
struct Pictured {
  double amount;
  Picture picture;
  Pictured(double a, const Picture& pic) : amount(a), picture(pic) {}
};

namespace detail {
template <class T>
void appendValue(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    static_assert(!std::is_same_v<T, bool>, "no booleans in log lines");
  } else if constexpr (std::is_same_v<T, char>) {
    out += value;
  } else if constexpr (std::is_integral_v<T>) {
    char digits[24];
    std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
    out.append(digits, written.ptr);
  } else if constexpr (std::is_floating_point_v<T>) {
    appendPlainDecimal(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, Date6>) {
    appendDate6(out, value.day);
  } else if constexpr (std::is_same_v<T, Clip>) {
    out += clipped(value.text);
  } else if constexpr (std::is_same_v<T, Fit>) {
    appendFitted(out, value.text, value.width);
  } else if constexpr (std::is_same_v<T, Pictured>) {
    appendPicture(out, Decimal::fromDouble(value.amount), value.picture);
  } else if constexpr (std::is_same_v<T, PictureField>) {
    out += value.text();
  } else {
    out += std::string_view(value);
  }
}
}  // namespace detail

template <class... Parts>
std::string logText(const Parts&... parts) {
  std::string out;
  out.reserve(160);
  (detail::appendValue(out, parts), ...);
  return out;
}

// Appends the log record to RRU; on failure, in a web run the message is
// appended once more, otherwise a stop dialog shows it.
void GrabaTraza(Procedure& p);
// Appends the log record to RRU directly; a failure is ignored.
void appendLogDirect(Procedure& p);
// Assigns a line to the log record (cut at 1500 characters).
void setLogRecord(Procedure& p, std::string line);
// Cuts the log record at 1500 characters.
void limitLogRecord(Procedure& p);

// Writes the line of the parts into the log record, reusing its buffer, as
// setLogRecord(p, logText(parts...)) does. No part may refer to the log
// record itself.
template <class... Parts>
void writeLogRecord(Procedure& p, const Parts&... parts) {
  p.logRecord.clear();
  (detail::appendValue(p.logRecord, parts), ...);
  limitLogRecord(p);
}

// A trace line through GrabaTraza, only when the switch is on.
template <class... Parts>
void trace(Procedure& p, const Parts&... parts) {
  if (!p.traceOn()) return;
  writeLogRecord(p, parts...);
  GrabaTraza(p);
}

// A trace line appended directly, only when the switch is on.
template <class... Parts>
void traceDirect(Procedure& p, const Parts&... parts) {
  if (!p.traceOn()) return;
  writeLogRecord(p, parts...);
  appendLogDirect(p);
}

// A message through GrabaTraza whatever the switch says.
template <class... Parts>
void logAlways(Procedure& p, const Parts&... parts) {
  writeLogRecord(p, parts...);
  GrabaTraza(p);
}

// A message appended directly whatever the switch says.
template <class... Parts>
void logAlwaysDirect(Procedure& p, const Parts&... parts) {
  writeLogRecord(p, parts...);
  appendLogDirect(p);
}

// A line of `count` blanks through GrabaTraza, only when the switch is on.
void traceBlankLine(Procedure& p, std::size_t count = 0);

}  // namespace kvpl3
