// The employee selection is SQL text that ends in the user's own filter
// (GLO:FILTRADO). On PostgreSQL it runs behind four walls, so that it can
// only be one statement that reads EMP with plain functions and operators:
//
//  1. One statement: it is prepared through the extended protocol, which
//     refuses a text of several statements.
//  2. What it reaches: the statement is also parsed into a temporary view
//     (nothing runs), and the view's query tree lists every table, function
//     and operator the statement uses. A table other than EMP (system
//     catalogs included), a function or operator that is not the server's
//     own, a volatile function (set_config, nextval, pg_read_file, ...), a
//     security-definer function, a table function, a recursive query, a
//     data-modifying part or a row lock is refused before anything runs.
//     Of the server's stable functions only those of dates, times and text
//     formatting are allowed: the others read the catalogue
//     (table_to_xml, database_to_xml, pg_get_viewdef, has_table_privilege...).
//  3. Who runs it: the role kvpl3_filtro, which may read EMP only, so a
//     function that reads a table by itself (table_to_xml, ...) fails.
//  4. What it may do: it runs in a read-only subtransaction that is rolled
//     back afterwards, so any write it still attempts fails and leaves
//     nothing behind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/postgres/pg_db.h"
#include "platform/store/limits.h"

namespace kvpl3::postgres {

// Code of an employee selection refused by the guard (the SQLSTATE of
// insufficient privilege as a number).
inline const int32_t kFilterRefused = sqlstateCode("42501");

// What a query tree (the server's text form of a parsed statement) uses.
struct QueryTreeFacts {
  std::set<uint32_t> relations;  // tables and views read
  std::set<uint32_t> functions;  // functions, aggregates, window functions called
  std::set<uint32_t> operators;  // operators applied (each calls a function)
  bool recursive = false;        // a WITH RECURSIVE anywhere
  bool tableFunction = false;    // a function or XMLTABLE in a FROM clause
  bool modifying = false;        // a data-modifying WITH or a FOR UPDATE/SHARE
  bool topLevelSelect = true;    // the statement itself is a SELECT
  bool topLevelOrder = false;    // the statement has an ORDER BY of its own
};

QueryTreeFacts readQueryTree(std::string_view tree);

// True when the SQL text holds something other than blanks and comments
// after a semicolon that ends a statement (outside literals, quoted names,
// comments and dollar-quoted text).
bool hasSecondStatement(std::string_view sql);

struct GuardedSelection {
  bool accepted = false;        // accepted and run to the end
  int32_t code = 0;             // SQLSTATE number of a refusal or an error
  std::string refusal;          // why it was refused or failed, empty when accepted
  bool refusedByGuard = false;  // refused by the guard (not a syntax or data error)
  bool ordered = false;         // the statement has its own ORDER BY
};

// Checks and runs the selection inside the run's transaction; the run's
// transaction stays usable whatever the statement does. The statement may
// run for the filter's time (statement_timeout) and each of its sorts and
// hashes may take its memory only up to the filter's memory (work_mem, and
// temp_file_limit where the session may set it); one that passes them is
// refused. The rows are handed to `rows` in order, a chunk at a time, as
// they arrive; after a refusal the caller drops what it was given.
GuardedSelection runEmployeeSelection(Connection& db, std::string_view statement,
                                      const store::StoreLimits& limits,
                                      const std::function<void(const Result&)>& rows);

}  // namespace kvpl3::postgres
