// The employee selection is SQL text that ends in the user's own filter
// (GLO:FILTRADO). It is prepared under a guard so that it can only be one
// statement that reads the EMP table: a second statement, a write, a
// pragma, an attached database, a read of any other table, a recursive
// query or a function that is not one of SQLite's plain functions is
// refused before anything runs. While it is prepared and read it is
// bounded in time and memory (FilterBounds).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sqlite/sqlite_db.h"
#include "platform/store/limits.h"

namespace kvpl3::sqlite {

struct GuardedSelection {
  std::optional<Statement> statement;  // set when accepted
  int code = 0;                        // SQLite code of a refusal or an error
  std::string refusal;                 // why it was refused (Spanish), empty when accepted
  bool refusedByGuard = false;         // refused by the guard (not a syntax error)
};

GuardedSelection prepareEmployeeSelection(Database& db, std::string_view statement);

// True when the statement has an ORDER BY of its own: one outside every
// parenthesis (a subquery's, a window's or an aggregate's ORDER BY is not),
// literal, quoted name and comment.
bool hasOrderOfItsOwn(std::string_view statement);

// For as long as it lives: the statements of the connection are stopped
// once the filter's time is up, no text or blob may grow past the memory
// limit, and SQLite may take no more than a few times that much memory on
// top of what it holds already. Everything is put back when it is
// destroyed.
class FilterBounds {
 public:
  FilterBounds(Database& db, const store::StoreLimits& limits);
  ~FilterBounds();
  FilterBounds(const FilterBounds&) = delete;
  FilterBounds& operator=(const FilterBounds&) = delete;

  // Why a statement that failed with this code passed a limit (Spanish),
  // or empty when the failure is of another kind.
  std::string passedLimit(int code) const;
  // The reason for a selection that holds more than the memory limit.
  std::string memoryPassed() const;
  int64_t memoryLimit() const { return limits_.filterMemoryBytes; }

 private:
  static int onProgress(void* self);

  Database& db_;
  store::StoreLimits limits_;
  double deadline_ = 0;
  bool timeUp_ = false;
  int previousLength_ = 0;
  int64_t previousHeapLimit_ = 0;
};

}  // namespace kvpl3::sqlite
