#include "platform/postgres/employee_filter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace kvpl3::postgres {

namespace {

struct Token {
  std::string text;
  int depth;  // braces open around the token
};

// Splits the tree text into words and the structural characters { } ( ),
// keeping backslash-escaped characters inside their word.
std::vector<Token> tokenize(std::string_view tree) {
  std::vector<Token> tokens;
  int depth = 0;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) tokens.push_back({word, depth});
    word.clear();
  };
  for (std::size_t i = 0; i < tree.size(); ++i) {
    char c = tree[i];
    if (c == '\\' && i + 1 < tree.size()) {
      word += tree[++i];
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
      continue;
    }
    if (c == '{' || c == '}' || c == '(' || c == ')') {
      flush();
      if (c == '}') --depth;
      tokens.push_back({std::string(1, c), depth});
      if (c == '{') ++depth;
      continue;
    }
    word += c;
  }
  flush();
  return tokens;
}

uint32_t oidOf(const std::string& text) {
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

bool isOneOf(const std::string& field, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (field == name) return true;
  return false;
}

}  // namespace

QueryTreeFacts readQueryTree(std::string_view tree) {
  QueryTreeFacts facts;
  std::vector<Token> tokens = tokenize(tree);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string& field = tokens[i].text;
    const std::string& value = tokens[i + 1].text;
    if (field.empty() || field[0] != ':') continue;
    if (field == ":relid") {
      if (uint32_t oid = oidOf(value)) facts.relations.insert(oid);
    } else if (isOneOf(field, {":funcid", ":opfuncid", ":aggfnoid", ":winfnoid"})) {
      if (uint32_t oid = oidOf(value)) facts.functions.insert(oid);
    } else if (isOneOf(field, {":opno", ":sortop", ":eqop"})) {
      if (uint32_t oid = oidOf(value)) facts.operators.insert(oid);
    } else if (field == ":opnos" && value == "(") {
      for (std::size_t j = i + 2; j < tokens.size() && tokens[j].text != ")"; ++j)
        if (uint32_t oid = oidOf(tokens[j].text)) facts.operators.insert(oid);
    } else if (field == ":hasRecursive" && value == "true") {
      facts.recursive = true;
    } else if (isOneOf(field, {":hasModifyingCTE", ":hasForUpdate"}) && value == "true") {
      facts.modifying = true;
    } else if (field == ":rtekind" && (value == "3" || value == "4")) {
      facts.tableFunction = true;
    } else if (field == ":commandType" && tokens[i].depth == 1 && value != "1") {
      facts.topLevelSelect = false;
    } else if (field == ":sortClause" && tokens[i].depth == 1 && value != "<>") {
      facts.topLevelOrder = true;
    }
  }
  return facts;
}

bool hasSecondStatement(std::string_view sql) {
  std::size_t i = 0, n = sql.size();
  bool afterSemicolon = false;
  auto at = [&](std::size_t k) { return k < n ? sql[k] : '\0'; };
  while (i < n) {
    char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && at(i + 1) == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*') {
      int nesting = 0;
      do {
        if (sql[i] == '/' && at(i + 1) == '*') {
          ++nesting;
          i += 2;
        } else if (sql[i] == '*' && at(i + 1) == '/') {
          --nesting;
          i += 2;
        } else {
          ++i;
        }
      } while (i < n && nesting > 0);
    } else if (afterSemicolon) {
      return true;
    } else if (c == ';') {
      afterSemicolon = true;
      ++i;
    } else if (c == '\'') {
      bool backslashes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e');
      for (++i; i < n; ++i) {
        if (backslashes && sql[i] == '\\') {
          ++i;
        } else if (sql[i] == '\'' && at(i + 1) == '\'') {
          ++i;
        } else if (sql[i] == '\'') {
          ++i;
          break;
        }
      }
    } else if (c == '"') {
      for (++i; i < n; ++i) {
        if (sql[i] == '"' && at(i + 1) == '"') {
          ++i;
        } else if (sql[i] == '"') {
          ++i;
          break;
        }
      }
    } else if (c == '$' && !std::isdigit(static_cast<unsigned char>(at(i + 1)))) {
      std::size_t end = i + 1;
      while (end < n && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
        ++end;
      if (at(end) != '$') {
        ++i;
        continue;
      }
      std::string_view tag = sql.substr(i, end - i + 1);
      std::size_t close = sql.find(tag, end + 1);
      i = close == std::string_view::npos ? n : close + tag.size();
    } else {
      ++i;
    }
  }
  return false;
}

namespace {

constexpr char kSavepoint[] = "kvpl3_filtro";

std::string oidList(const std::set<uint32_t>& oids) {
  std::string list = "{";
  for (uint32_t oid : oids) list += (list.size() > 1 ? "," : "") + std::to_string(oid);
  return list + "}";
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The first thing the statement reaches beyond EMP and plain functions,
// in words; empty when there is none.
std::string reachBeyondEmp(Connection& db, const QueryTreeFacts& facts, uint32_t viewOid) {
  if (!facts.topLevelSelect)
    return "el filtro solo puede ser una condición sobre las columnas de EMP";
  if (facts.modifying) return "el filtro no puede modificar datos ni bloquear filas";
  std::set<uint32_t> relations = facts.relations;
  relations.erase(viewOid);
  Result tables = db.query(
      "SELECT c.relname, n.nspname, c.oid = to_regclass('EMP')::oid FROM pg_catalog.pg_class c "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = ANY(?::oid[]) "
      "ORDER BY c.oid",
      Params().add(oidList(relations)));
  if (!tables.ok()) return "no se pudo revisar el filtro: " + tables.message();
  for (int r = 0; r < tables.rows(); ++r) {
    if (tables.text(r, 2) == "t") continue;
    std::string schema = tables.text(r, 1), name = tables.text(r, 0);
    bool system = schema == "pg_catalog" || schema == "information_schema";
    return "el filtro solo puede leer la tabla EMP y lee " + (system ? name : upper(name));
  }
  if (facts.recursive) return "el filtro no puede usar consultas recursivas";
  if (facts.tableFunction)
    return "el filtro solo puede leer la tabla EMP y usa una función de tabla";
  // The server's own immutable functions, and of its stable ones those of
  // dates, times and text formatting.
  Result functions = db.query(
      "SELECT p.proname, n.nspname = 'pg_catalog' AND NOT p.prosecdef AND (p.provolatile = 'i' OR "
      "(p.provolatile = 's' AND (p.proname ~ "
      "'^(date|time|timestamp|timestamptz|timetz|interval)(_|$)' "
      "OR p.proname = ANY('{age,now,overlaps,statement_timestamp,transaction_timestamp,timezone,"
      "make_timestamptz,extract,date_part,date_trunc,to_char,to_date,to_number,to_timestamp,"
      "anytextcat,textanycat,concat,concat_ws,format,length,quote_literal,quote_nullable,"
      "array_to_string,array_in,array_out,anyarray_out,anycompatiblearray_out,anyenum_out,"
      "anyrange_out,anymultirange_out,record_out,cash_in,cash_out,money,numeric,in_range}'::name[])"
      "))) "
      "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
      "WHERE p.oid = ANY(?::oid[]) OR p.oid IN "
      "(SELECT o.oprcode::oid FROM pg_catalog.pg_operator o WHERE o.oid = ANY(?::oid[])) "
      "ORDER BY p.oid",
      Params().add(oidList(facts.functions)).add(oidList(facts.operators)));
  if (!functions.ok()) return "no se pudo revisar el filtro: " + functions.message();
  for (int r = 0; r < functions.rows(); ++r)
    if (functions.text(r, 1) != "t")
      return "la función " + functions.text(r, 0) + " no está permitida en un filtro";
  return "";
}

GuardedSelection refused(int32_t code, std::string why, bool byGuard) {
  GuardedSelection out;
  out.code = code;
  out.refusal = std::move(why);
  out.refusedByGuard = byGuard;
  return out;
}

// Ends the selection's subtransaction (whatever it did is undone) and
// drops its prepared statement.
class SelectionScope {
 public:
  SelectionScope(Connection& db) : db_(db), name_(db.nextStatementName()) {
    db_.execute(std::string("SAVEPOINT ") + kSavepoint, "Preparando la selección de empleados");
  }
  ~SelectionScope() {
    db_.tryExecute(std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint);
    db_.tryExecute(std::string("RELEASE SAVEPOINT ") + kSavepoint);
    if (prepared_) db_.tryExecute("DEALLOCATE " + name_);
  }
  const std::string& name() const { return name_; }
  void markPrepared() { prepared_ = true; }

 private:
  Connection& db_;
  std::string name_;
  bool prepared_ = false;
};

GuardedSelection timePassed(const store::StoreLimits& limits) {
  return refused(
      kFilterRefused,
      "el filtro pasó el límite de tiempo de " + store::secondsText(limits.filterSeconds), true);
}

// What a chunk of rows takes in this process, near enough: its values and
// a little for each of them.
int64_t bytesHeld(const Result& chunk) {
  int64_t bytes = 0;
  for (int r = 0; r < chunk.rows(); ++r)
    for (int c = 0; c < chunk.columns(); ++c) bytes += PQgetlength(chunk.handle(), r, c) + 16;
  return bytes;
}

// Sets a setting for the savepoint where the server and the session allow
// it (an older server lacks hash_mem_multiplier; temp_file_limit needs a
// superuser or a grant), leaving the savepoint usable where they do not.
void trySetLocal(Connection& db, const std::string& name, const std::string& value) {
  db.execute("SAVEPOINT kvpl3_limite", "Limitando la selección de empleados");
  if (db.tryExecute("SET LOCAL " + name + " = " + value).ok()) {
    db.execute("RELEASE SAVEPOINT kvpl3_limite", "Limitando la selección de empleados");
    return;
  }
  db.execute("ROLLBACK TO SAVEPOINT kvpl3_limite", "Limitando la selección de empleados");
  db.execute("RELEASE SAVEPOINT kvpl3_limite", "Limitando la selección de empleados");
}

// The filter's bounds, for the savepoint only (its rollback restores the
// session's settings): its time, the memory of each sort or hash, and the
// temporary files, where the session may limit them (a superuser's, or one
// granted that setting).
void boundSelection(Connection& db, const store::StoreLimits& limits) {
  long millis = std::max(1L, static_cast<long>(limits.filterSeconds * 1000));
  db.execute("SET LOCAL statement_timeout = " + std::to_string(millis),
             "Limitando la selección de empleados");
  int64_t kilobytes = std::max<int64_t>(64, limits.filterMemoryBytes / 1024);
  db.execute(
      "SELECT set_config('work_mem', least(pg_catalog.pg_size_bytes("
      "pg_catalog.current_setting('work_mem')) / 1024, " +
          std::to_string(kilobytes) + ")::text || 'kB', true)",
      "Limitando la selección de empleados");
  trySetLocal(db, "hash_mem_multiplier", "1");
  trySetLocal(db, "temp_file_limit", std::to_string(kilobytes));
}

}  // namespace

GuardedSelection runEmployeeSelection(Connection& db, std::string_view statement,
                                      const store::StoreLimits& limits,
                                      const std::function<void(const Result&)>& rows) {
  const std::string text(statement);
  SelectionScope scope(db);
  Result prepared(PQprepare(db.handle(), scope.name().c_str(), text.c_str(), 0, nullptr),
                  db.handle());
  if (!prepared.ok()) {
    if (hasSecondStatement(text))
      return refused(kFilterRefused,
                     "el filtro solo puede ser una condición: tiene otra sentencia después", true);
    return refused(prepared.code(), prepared.message(), false);
  }
  scope.markPrepared();

  Result view = db.tryExecute("CREATE TEMPORARY VIEW kvpl3_filtro_vista AS " + text);
  if (!view.ok()) return refused(view.code(), view.message(), false);
  Result tree = db.tryExecute(
      "SELECT r.ev_action::text, r.ev_class::oid FROM pg_catalog.pg_rewrite r "
      "WHERE r.ev_class = 'pg_temp.kvpl3_filtro_vista'::regclass");
  if (!tree.ok() || tree.rows() != 1)
    return refused(tree.code(), "no se pudo revisar el filtro: " + tree.message(), false);
  QueryTreeFacts facts = readQueryTree(tree.text(0, 0));
  std::string beyond = reachBeyondEmp(db, facts, static_cast<uint32_t>(tree.whole(0, 1)));
  if (!beyond.empty()) return refused(kFilterRefused, beyond, true);

  db.execute("SET TRANSACTION READ ONLY", "Protegiendo la selección de empleados");
  boundSelection(db, limits);
  db.execute("SET LOCAL ROLE kvpl3_filtro", "Protegiendo la selección de empleados");

  // The rows come through a cursor, a chunk at a time, so that a selection
  // larger than the filter's memory is refused before this process holds
  // it (the bytes counted are those of the chunks as they arrive); the filter's time is its whole
  // time, over every chunk. The cursor is planned as the statement itself would be.
  auto failed = [&](const Result& result) {
    std::string state = result.sqlstate();
    if (state == "57014") return timePassed(limits);
    if (state == "53200" || state == "53400" || state == "54000" || state == "53100")
      return refused(kFilterRefused,
                     "el filtro pasó el límite de memoria de " +
                         store::megabytesText(limits.filterMemoryBytes) + ": " + result.message(),
                     true);
    if (state == "42501")
      return refused(kFilterRefused, "el filtro solo puede leer la tabla EMP: " + result.message(),
                     true);
    if (state == "25006")
      return refused(kFilterRefused, "el filtro no puede modificar datos: " + result.message(),
                     true);
    return refused(result.code(), result.message(), false);
  };
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.filterSeconds);
  db.execute("SET LOCAL cursor_tuple_fraction = 1", "Protegiendo la selección de empleados");
  // Through the extended protocol, as the check above: one statement only.
  const std::string declare = "DECLARE kvpl3_seleccion NO SCROLL CURSOR FOR " + text;
  Result declared(
      PQexecParams(db.handle(), declare.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0),
      db.handle());
  if (!declared.ok()) return failed(declared);
  GuardedSelection out;
  int64_t held = 0;
  for (;;) {
    double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return timePassed(limits);
    db.execute("SET LOCAL statement_timeout = " +
                   std::to_string(std::max(1L, static_cast<long>(left * 1000))),
               "Limitando la selección de empleados");
    Result chunk = db.tryExecute("FETCH FORWARD 1000 FROM kvpl3_seleccion");
    if (!chunk.ok()) return failed(chunk);
    if (chunk.rows() == 0) break;
    held += bytesHeld(chunk);
    if (held > limits.filterMemoryBytes)
      return refused(kFilterRefused,
                     "el filtro pasó el límite de memoria de " +
                         store::megabytesText(limits.filterMemoryBytes),
                     true);
    rows(chunk);
  }
  out.accepted = true;
  out.ordered = facts.topLevelOrder;
  return out;
}

}  // namespace kvpl3::postgres
