// The employee selection is SQL text that ends in the user's own filter
// (GLO:FILTRADO). It is prepared under a guard so that it can only be one
// statement that reads the EMP table: a second statement, a write, a
// pragma, an attached database, a read of any other table or a recursive
// query is refused before anything runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sqlite/sqlite_db.h"

namespace kvpl3::sqlite {

struct GuardedSelection {
  std::optional<Statement> statement;  // set when accepted
  int code = 0;                        // SQLite code of a refusal or an error
  std::string refusal;                 // why it was refused (Spanish), empty when accepted
  bool refusedByGuard = false;         // refused by the guard (not a syntax error)
};

GuardedSelection prepareEmployeeSelection(Database& db, std::string_view statement);

}  // namespace kvpl3::sqlite
