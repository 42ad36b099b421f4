// The SQL of an import, written once for every store. The rows of the file
// are first added to a staging table (KVPL3_IMPORTACION, temporary, one row
// per good CSV record with its line number); the checks that need the
// stored rows (keys already stored, keys repeated in the file, rows
// identical to stored ones) are queries over it, and the rows reach their
// table with one INSERT ... SELECT in line order. All of it runs in one
// transaction, so nothing is stored unless every check passed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/store/schema.h"
#include "platform/store/store.h"

namespace kvpl3::store {

// A query that lists offending staged rows: each result row is the CSV
// line, then the columns named in `shown`; its `count` twin returns their
// number. `limit` is the query's only parameter.
struct ImportProblemQuery {
  std::string sql;    // (limit) -> line, shown columns...
  std::string count;  // () -> number of offending rows
  std::vector<std::string> shown;
  enum class Kind { KeyRepeatedInFile, KeyStored, RowStored } kind;
};

// How many of the file's employees one slice of a replace takes.
inline constexpr int kReplacedEmployeesPerSlice = 1000;

struct ImportStatements {
  std::string stage;                 // (line, the file's columns...)
  std::vector<std::string> indexes;  // run after the last staged row
  std::vector<ImportProblemQuery> problems;
  std::string replaced;  // DELETE of the stored rows of the employees and months of the file
  // The same DELETE a slice of the file's employees at a time: the query
  // lists the first employee of each slice (kReplacedEmployeesPerSlice
  // employees), in order; `replacedBetween` (first, next first) deletes
  // one slice, `replacedFrom` (first) the last one.
  std::string replaceBounds;
  std::string replacedBetween;
  std::string replacedFrom;
  std::string updates;  // () -> how many staged rows replace a stored row of their key
  std::string apply;    // the INSERT ... SELECT
  std::string dropStaging;
};

// InputError when the options do not fit the table (an update of a table
// without a key, a replace or repeats of a table other than PAGOS and
// AUSENCIAS).
void checkImportOptions(const TableInfo& table, const ImportOptions& options);

// The statements for an import of the columns into the table; InputError
// when the options do not fit the table (an update of a table without a
// key, a replace of a table without employees and dates, a key column
// missing from the file).
ImportStatements importStatements(const TableInfo& table, const std::vector<std::string>& columns,
                                  const ImportOptions& options);

// The message of an offending staged row (Spanish, without the line).
std::string importProblemText(const ImportProblemQuery& query, const TableInfo& table,
                              const std::vector<std::string>& shownValues);

}  // namespace kvpl3::store
