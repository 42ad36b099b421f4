// Rows of a table as the store-neutral code hands them to a store: the
// demo payroll, CSV imports.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kvpl3::store {

// One value of a row: NULL, a whole number, a floating-point number or text.
using Value = std::variant<std::monostate, int64_t, double, std::string>;

struct TableRows {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;  // each row has one value per column
};

}  // namespace kvpl3::store
