/*
 * Turns the one schema script into what the stores need: SQL in a store's own spelling, and a list
 * of tables and columns read from the same text. expandSchema replaces the tokens, while
 * parseTables reads those same tokens as column kinds, once, on the first call of schemaTables.
 * The statement builders look names up in that list through findTable and findColumn and write the
 * schema's own names into the SQL, so an unknown name ends in an InputError instead of a
 * statement.
 */
#include "platform/store/schema.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "platform/store/schema_sql.h"
#include "platform/store/store.h"

namespace kvpl3::store {

namespace {

// Compares byte by byte; the casts are needed because toupper is undefined for negative char
// values.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The kind a declaring token stands for; false for a token that declares
// no column kind.
bool kindOfToken(std::string_view token, ColumnKind& kind) {
  // std::less<> lets find take the string_view directly, without building a std::string for each
  // lookup.
  static const std::map<std::string, ColumnKind, std::less<>> kinds = {
      {"{CODE}", ColumnKind::Code},   {"{TEXT}", ColumnKind::Text}, {"{DATE}", ColumnKind::Date},
      {"{STAMP}", ColumnKind::Stamp}, {"{REAL}", ColumnKind::Real}, {"{INT}", ColumnKind::Integer},
      {"{ID}", ColumnKind::Id}};
  auto it = kinds.find(token);
  if (it == kinds.end()) return false;
  kind = it->second;
  return true;
}

// Reads the tables from the script: "CREATE TABLE NAME (" opens a table,
// each following "NAME {TOKEN} ..." line is a column, a line starting
// with ')' closes it; key clauses are not columns.
std::vector<TableInfo> parseTables(std::string_view script) {
  std::vector<TableInfo> tables;
  std::istringstream lines{std::string(script)};
  std::string line;
  bool inTable = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second, third;
    // Words the line does not have stay empty, so a blank line is recognised below by its empty
    // first word.
    words >> first >> second >> third;
    if (first == "CREATE" && second == "TABLE") {
      tables.push_back({third, {}, {}});
      inTable = true;
      continue;
    }
    if (!inTable || first.empty() || first.starts_with("--")) continue;
    if (first.starts_with(")")) {
      inTable = false;
      continue;
    }
    // The blank before the parenthesis matters, since the words are split at blanks, and the whole
    // list must stand on this one line. The clause must also follow the columns it names: only
    // those already read are marked notNull.
    if (first == "PRIMARY" && second == "KEY") {
      // PRIMARY KEY (A, B)
      std::size_t open = line.find('('), close = line.find(')');
      std::istringstream names(line.substr(open + 1, close - open - 1));
      std::string name;
      while (std::getline(names, name, ',')) {
        // Splitting "A, B" at the comma leaves " B"; trimming the blanks gives the name that is
        // compared with the columns.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        tables.back().key.push_back(name);
        for (ColumnInfo& column : tables.back().columns)
          if (column.name == name) column.notNull = true;
      }
      continue;
    }
    ColumnKind kind;
    // The token may be the last word of its column: "{TEXT}," becomes "{TEXT}". A second word that
    // is no kind token, as in other clauses, makes the line be skipped.
    std::string token = second.substr(0, second.find(','));
    if (!kindOfToken(token, kind)) continue;
    bool primaryKey = line.find("PRIMARY KEY") != std::string::npos;
    bool notNull = primaryKey || line.find("NOT NULL") != std::string::npos;
    tables.back().columns.push_back({first, kind, notNull});
    if (primaryKey) tables.back().key.push_back(first);
  }
  return tables;
}

}  // namespace

std::string_view schemaTemplate() { return kSchemaSql; }

std::string expandSchema(const std::map<std::string, std::string>& spellings) {
  std::string_view script = schemaTemplate();
  std::string out;
  out.reserve(script.size() * 2);
  std::size_t pos = 0;
  while (pos < script.size()) {
    std::size_t open = script.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = script.find('}', open);
    if (close == std::string_view::npos) throw std::logic_error("schema: unclosed token");
    out.append(script.substr(pos, open - pos));
    std::string token(script.substr(open + 1, close - open - 1));
    // "{NAME ARGUMENT}": the spelling of NAME with each %1 replaced by the
    // argument (a table name).
    std::string argument;
    if (std::size_t blank = token.find(' '); blank != std::string::npos) {
      argument = token.substr(blank + 1);
      token.resize(blank);
    }
    auto it = spellings.find(token);
    if (it == spellings.end()) throw std::logic_error("schema: no spelling for {" + token + "}");
    std::string spelling = it->second;
    // The search goes on behind the inserted argument, so a %1 inside the argument itself is not
    // expanded again. For a token without an argument each %1 is simply removed.
    for (std::size_t at = spelling.find("%1"); at != std::string::npos;
         at = spelling.find("%1", at + argument.size()))
      spelling.replace(at, 2, argument);
    out += spelling;
    pos = close + 1;
  }
  // Copies what follows the last token, or the whole script when it has none.
  out.append(script.substr(pos));
  return out;
}

// Built on the first call and never changed afterwards, so the pointers findTable returns stay
// valid for the rest of the program.
const std::vector<TableInfo>& schemaTables() {
  static const std::vector<TableInfo> tables = parseTables(schemaTemplate());
  return tables;
}

const TableInfo* findTable(std::string_view name) {
  for (const TableInfo& table : schemaTables())
    if (sameName(table.name, name)) return &table;
  return nullptr;
}

// The result points into the given table and lives only as long as that table does.
const ColumnInfo* findColumn(const TableInfo& table, std::string_view name) {
  for (const ColumnInfo& column : table.columns)
    if (sameName(column.name, name)) return &column;
  return nullptr;
}

std::string stagingTableStatement(const TableInfo& table, const std::vector<std::string>& columns,
                                  const std::map<std::string, std::string>& spellings,
                                  std::string_view after, const std::string& line) {
  auto spelling = [&](const std::string& token) {
    auto it = spellings.find(token);
    if (it == spellings.end()) throw std::logic_error("schema: no spelling for {" + token + "}");
    return it->second;
  };
  // An Id column is staged with the INT spelling, not ID: here it is a plain number taken from the
  // import. Only LINEA_CSV may get the ID spelling, through `line`.
  static const std::map<ColumnKind, std::string> tokens = {
      {ColumnKind::Code, "CODE"},   {ColumnKind::Text, "TEXT"}, {ColumnKind::Date, "DATE"},
      {ColumnKind::Stamp, "STAMP"}, {ColumnKind::Real, "REAL"}, {ColumnKind::Integer, "INT"},
      {ColumnKind::Id, "INT"}};
  std::string sql = "CREATE TEMP TABLE KVPL3_IMPORTACION (LINEA_CSV " + spelling(line);
  for (const std::string& name : columns) {
    const ColumnInfo* column = findColumn(table, name);
    if (!column) throw InputError("La columna " + name + " no existe en la tabla " + table.name);
    // Takes the name from the schema, so a column asked for in another letter case still gets the
    // schema's spelling.
    sql += ", " + column->name + " " + spelling(tokens.at(column->kind));
  }
  return sql + ")" + std::string(after);
}

// Placeholders follow the order of `columns`, so values must be bound in that order: for columns A
// and B, numbered gives "VALUES ($1, $2)". A column listed twice is not rejected here.
std::string insertStatement(std::string_view table, const std::vector<std::string>& columns,
                            bool numbered) {
  const TableInfo* info = findTable(table);
  if (!info) throw InputError("La tabla " + std::string(table) + " no existe en el esquema");
  if (columns.empty()) throw InputError("No hay columnas para la tabla " + info->name);
  std::string names, marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo* column = findColumn(*info, columns[i]);
    if (!column)
      throw InputError("La columna " + columns[i] + " no existe en la tabla " + info->name);
    if (i > 0) {
      names += ", ";
      marks += ", ";
    }
    names += column->name;
    marks += numbered ? "$" + std::to_string(i + 1) : "?";
  }
  return "INSERT INTO " + info->name + " (" + names + ") VALUES (" + marks + ")";
}

std::string numberedPlaceholders(std::string_view sql) {
  std::string out;
  int next = 1;
  bool quoted = false;
  for (char c : sql) {
    // A doubled quote inside a literal flips the state twice and leaves it as it was: in "A = ?
    // AND B = 'it''s ?' AND C = ?" the first and last marks become $1 and $2 and the middle one
    // stays.
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted) {
      out += "$" + std::to_string(next++);
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace kvpl3::store
