// The database schema, kept in one file (schema.sql) that every store uses.
// Its dialect tokens ({CODE}, {TEXT}, ...) are replaced by each store's own
// spelling; the list of tables and columns is read from the same text, so
// that imports and checks know the schema without a second copy of it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kvpl3::store {

// The schema script as written, tokens included.
std::string_view schemaTemplate();

// The script with every {TOKEN} replaced by its spelling; in a token with an
// argument, {TOKEN ARG}, each %1 of the spelling becomes ARG. A token without
// a spelling is a programming error (std::logic_error).
std::string expandSchema(const std::map<std::string, std::string>& spellings);

// What a column holds, by the token that declares it.
enum class ColumnKind { Code, Text, Date, Stamp, Real, Integer, Id };

struct ColumnInfo {
  std::string name;
  ColumnKind kind;
  bool notNull = false;  // NOT NULL (key columns count as such)
};

struct TableInfo {
  std::string name;
  std::vector<ColumnInfo> columns;
  std::vector<std::string> key;  // the primary key's columns; empty: rows have no key
};

// Every table of the schema, in the script's order.
const std::vector<TableInfo>& schemaTables();
// The table of that name (letter case ignored), or nullptr.
const TableInfo* findTable(std::string_view name);
// The column of that name (letter case ignored), or nullptr.
const ColumnInfo* findColumn(const TableInfo& table, std::string_view name);

// The script's spelling map made into the column list of a staging table
// for an import: "CREATE TEMP TABLE KVPL3_IMPORTACION (LINEA_CSV <line>,
// <column> <its spelling>, ...)", the line's spelling being that of the
// token `line` ("INT", or "ID" where the line numbers key the rows). The
// columns must be the table's.
std::string stagingTableStatement(const TableInfo& table, const std::vector<std::string>& columns,
                                  const std::map<std::string, std::string>& spellings,
                                  std::string_view after = "", const std::string& line = "INT");

// "INSERT INTO T (A, B) VALUES (?, ?)" for the schema's table and columns
// (names checked against the schema; InputError for an unknown one). With
// numbered, the placeholders are $1, $2, ... instead of '?'.
std::string insertStatement(std::string_view table, const std::vector<std::string>& columns,
                            bool numbered = false);

// The statement with each '?' placeholder (outside quoted literals) turned
// into $1, $2, ... for engines that number their parameters.
std::string numberedPlaceholders(std::string_view sql);

}  // namespace kvpl3::store
