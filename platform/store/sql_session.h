// The few things the run history needs from a database connection: one
// statement of the program's own with its values bound to '?'
// placeholders, the rows it returns as values (a NULL as monostate, whole
// numbers, floating-point numbers and texts as the engine returns them).
// Each engine implements it over its own connection.
#pragma once

#include <cstddef>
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
  // A statement that returns no rows, once for each row of values, in
  // order: the first execution the database refuses throws as query does,
  // and the rows after it are not run. An engine may send many at once.
  virtual void runEach(const char* sql, const std::vector<Row>& rows, const char* context) {
    for (const Row& row : rows) query(sql, row, context);
  }
};

// Reading a value of a row: texts, numbers and NULL.
std::string textOf(const Value& value);
double realOf(const Value& value);
int64_t wholeOf(const Value& value);
bool isNull(const Value& value);

}  // namespace kvpl3::store
