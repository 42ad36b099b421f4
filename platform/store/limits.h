// How far a store lets the user's employee filter and a lock wait go. The
// filter is the user's own SQL: without a bound a six-way self join or a
// text that doubles itself keeps the database busy for hours and holds the
// run's lock all that time. Every store refuses a filter that passes these
// limits (the run then selects nobody), and gives up a lock wait with a
// message that says what it waited for.
//
// The host sets them through the environment:
//   KVPL3_FILTRO_SEGUNDOS    time the filter may run (seconds, default 30)
//   KVPL3_FILTRO_MEMORIA_MB  memory the filter may use (megabytes, default 256)
//   KVPL3_ESPERA_SEGUNDOS    time a command waits for another one's lock
//                            (seconds, default 30)
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kvpl3::store {

struct StoreLimits {
  double filterSeconds = 30;
  int64_t filterMemoryBytes = int64_t{256} << 20;
  double lockWaitSeconds = 30;
};

// The limits the environment sets (the defaults where it sets none).
// Throws InputError naming the variable when a value is not a positive
// number.
StoreLimits limitsFromEnvironment();

// "30 s", "0,5 s": a number of seconds as the messages write it.
std::string secondsText(double seconds);
// "256 MB"
std::string megabytesText(int64_t bytes);

// Tells the user, once for each wait, what a command is waiting for. The
// command shows it on standard error; tests may catch it.
using WaitNotice = std::function<void(const std::string&)>;
void setWaitNotice(WaitNotice notice);
void noticeWait(const std::string& what);

}  // namespace kvpl3::store
