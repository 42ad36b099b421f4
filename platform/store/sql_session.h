// The few things the run history needs from a database connection: one
// statement of the program's own with its values bound to '?'
// placeholders, the rows it returns as values (a NULL as monostate, whole
// numbers, floating-point numbers and texts as the engine returns them).
// Each engine implements it over its own connection.
#pragma once

#include <vector>

#include "platform/store/rows.h"

namespace kvpl3::store {

using Row = std::vector<Value>;

class SqlSession {
 public:
  virtual ~SqlSession() = default;
  // Throws StoreError naming the context when the database refuses it.
  virtual std::vector<Row> query(const char* sql, const std::vector<Value>& params,
                                 const char* context) = 0;
};

// Reading a value of a row: texts, numbers and NULL.
std::string textOf(const Value& value);
double realOf(const Value& value);
int64_t wholeOf(const Value& value);
bool isNull(const Value& value);

}  // namespace kvpl3::store
