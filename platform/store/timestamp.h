// Times of the run register.
#pragma once

#include <string>

namespace kvpl3::store {

// The current local date and time as ISO text "YYYY-MM-DD HH:MM:SS".
std::string currentTimestamp();

}  // namespace kvpl3::store
