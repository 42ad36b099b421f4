/*
 * Turns the system clock into local-time text, in whole seconds.
 */
#include "platform/store/timestamp.h"

#include <ctime>

namespace kvpl3::store {

std::string currentTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the caller's own struct, where localtime would share a static one between threads.
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace kvpl3::store
