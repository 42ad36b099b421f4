// Employee codes of the generated test payrolls: "E" and the number in
// four digits ("E0007"), in the order the number gives.
#pragma once

#include <string>

namespace kvpl3::testing {

inline std::string code(int number) {
  std::string digits = std::to_string(number);
  return "E" + std::string(4 - digits.size(), '0') + digits;
}

}  // namespace kvpl3::testing
