#include "platform/sqlite/employee_filter.h"

#include "platform/sqlite/sqlite_memory.h"

#include <algorithm>

#include <strings.h>
#include <cctype>
#include <chrono>
#include <cstring>
#include <limits>

namespace kvpl3::sqlite {

namespace {

// SQLite's own plain functions: scalar functions of their arguments (text,
// numbers, dates, JSON values) and the ordinary aggregates. Anything else
// (load_extension, fts3_tokenizer, a function of an extension or of the
// program) reaches beyond a condition on EMP and is refused.
constexpr const char* kPlainFunctions[] = {
    // core scalar functions
    "abs",
    "char",
    "coalesce",
    "concat",
    "concat_ws",
    "format",
    "glob",
    "hex",
    "ifnull",
    "iif",
    "instr",
    "length",
    "like",
    "likelihood",
    "likely",
    "lower",
    "ltrim",
    "max",
    "min",
    "nullif",
    "octet_length",
    "printf",
    "quote",
    "random",
    "randomblob",
    "replace",
    "round",
    "rtrim",
    "sign",
    "soundex",
    "substr",
    "substring",
    "trim",
    "typeof",
    "unhex",
    "unicode",
    "unistr",
    "unlikely",
    "upper",
    "zeroblob",
    // dates and times
    "date",
    "time",
    "datetime",
    "julianday",
    "unixepoch",
    "strftime",
    "timediff",
    "current_date",
    "current_time",
    "current_timestamp",
    // mathematics
    "acos",
    "acosh",
    "asin",
    "asinh",
    "atan",
    "atan2",
    "atanh",
    "ceil",
    "ceiling",
    "cos",
    "cosh",
    "degrees",
    "exp",
    "floor",
    "ln",
    "log",
    "log10",
    "log2",
    "mod",
    "pi",
    "pow",
    "power",
    "radians",
    "sin",
    "sinh",
    "sqrt",
    "tan",
    "tanh",
    "trunc",
    // JSON values
    "json",
    "json_array",
    "json_array_length",
    "json_extract",
    "json_insert",
    "json_object",
    "json_patch",
    "json_quote",
    "json_remove",
    "json_replace",
    "json_set",
    "json_type",
    "json_valid",
    "->",
    "->>",
    // aggregates
    "avg",
    "count",
    "group_concat",
    "string_agg",
    "sum",
    "total",
};

bool isPlainFunction(const char* name) {
  if (!name) return false;
  for (const char* plain : kPlainFunctions)
    if (strcasecmp(name, plain) == 0) return true;
  return false;
}

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Guard {
  std::string reason;       // the first refusal
  std::string schemaWrite;  // a write to the schema table, reported only
                            // when nothing more telling was refused

  int refuse(std::string why) {
    if (reason.empty()) reason = std::move(why);
    return SQLITE_DENY;
  }
  std::string why() const { return reason.empty() ? schemaWrite : reason; }
};

bool isSchemaTable(const char* table) {
  return table &&
         (strcasecmp(table, "sqlite_master") == 0 || strcasecmp(table, "sqlite_schema") == 0 ||
          strcasecmp(table, "sqlite_temp_master") == 0);
}

// Allows what a condition on EMP needs: the SELECT itself, reads of EMP's
// columns in the main database, and plain functions.
int authorize(void* data, int action, const char* arg1, const char* arg2, const char* dbName,
              const char*) {
  Guard& guard = *static_cast<Guard*>(data);
  switch (action) {
    case SQLITE_SELECT:
      return SQLITE_OK;
    case SQLITE_READ:
      // A count of rows reads the table without a column, and SQLite then
      // names no database.
      if (arg1 && strcasecmp(arg1, "EMP") == 0 &&
          ((dbName && strcmp(dbName, "main") == 0) || (!dbName && arg2 && *arg2 == '\0')))
        return SQLITE_OK;
      return guard.refuse("el filtro solo puede leer la tabla EMP y lee " +
                          std::string(arg1 ? arg1 : "otra tabla"));
    case SQLITE_FUNCTION:
      if (!isPlainFunction(arg2))
        return guard.refuse("la función " + std::string(arg2) + " no está permitida en un filtro");
      return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      // A table-valued function (pragma_table_info, ...) declares its
      // columns through the schema table before it is read.
      if (isSchemaTable(arg1)) {
        guard.schemaWrite =
            "el filtro solo puede leer la tabla EMP y usa una función de tabla o el esquema";
        return SQLITE_DENY;
      }
      return guard.refuse("el filtro no puede modificar datos");
    case SQLITE_PRAGMA:
      return guard.refuse("el filtro no puede usar PRAGMA");
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return guard.refuse("el filtro no puede adjuntar bases de datos");
    case SQLITE_RECURSIVE:
      return guard.refuse("el filtro no puede usar consultas recursivas");
    default:
      return guard.refuse("el filtro solo puede ser una condición sobre las columnas de EMP");
  }
}

bool onlyCommentsOrBlanks(Database& db, const char* tail) {
  while (*tail == ' ' || *tail == '\t' || *tail == '\n' || *tail == '\r') ++tail;
  if (*tail == '\0') return true;
  sqlite3_stmt* next = nullptr;
  // With the guard still installed nothing of a further statement can run
  // here; a further statement (or an error) means the text is refused.
  int rc = sqlite3_prepare_v2(db.handle(), tail, -1, &next, nullptr);
  bool empty = rc == SQLITE_OK && next == nullptr;
  sqlite3_finalize(next);
  return empty;
}

GuardedSelection refused(int code, std::string why, bool byGuard) {
  GuardedSelection out;
  out.code = code;
  out.refusal = std::move(why);
  out.refusedByGuard = byGuard;
  return out;
}

}  // namespace

GuardedSelection prepareEmployeeSelection(Database& db, std::string_view statement) {
  Guard guard;
  sqlite3_set_authorizer(db.handle(), authorize, &guard);
  sqlite3_stmt* prepared = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), statement.data(), static_cast<int>(statement.size()),
                              &prepared, &tail);
  std::string message = db.lastMessage();
  int code = sqlite3_extended_errcode(db.handle());
  bool single = rc != SQLITE_OK || !prepared ||
                onlyCommentsOrBlanks(
                    db, std::string(tail, statement.data() + statement.size() - tail).c_str());
  sqlite3_set_authorizer(db.handle(), nullptr, nullptr);

  if (rc != SQLITE_OK) {
    if (!guard.why().empty()) return refused(SQLITE_AUTH, guard.why(), true);
    return refused(code, message, false);
  }
  Statement owned(db, prepared);
  if (!prepared) return refused(SQLITE_MISUSE, "la consulta está vacía", true);
  if (!single)
    return refused(SQLITE_AUTH,
                   "el filtro solo puede ser una condición: tiene otra sentencia después", true);
  if (!sqlite3_stmt_readonly(prepared))
    return refused(SQLITE_AUTH, "el filtro no puede modificar datos", true);
  GuardedSelection out;
  out.statement.emplace(std::move(owned));
  return out;
}

bool hasOrderOfItsOwn(std::string_view sql) {
  int depth = 0;
  bool afterOrder = false;  // the previous word at depth 0 was ORDER
  std::size_t i = 0;
  auto skipTo = [&](char close) {
    // A quote inside is written twice, which reads as a close and a reopen.
    for (++i; i < sql.size() && sql[i] != close; ++i) {
    }
    ++i;
  };
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      skipTo(c);
      afterOrder = false;
    } else if (c == '[') {
      skipTo(']');
      afterOrder = false;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '(') {
      ++depth;
      ++i;
      afterOrder = false;
    } else if (c == ')') {
      --depth;
      ++i;
      afterOrder = false;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80) {
      std::size_t start = i;
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' ||
                                sql[i] == '$' || static_cast<unsigned char>(sql[i]) >= 0x80))
        ++i;
      std::string_view word = sql.substr(start, i - start);
      if (depth == 0) {
        if (afterOrder && word.size() == 2 && strncasecmp(word.data(), "BY", 2) == 0) return true;
        afterOrder = word.size() == 5 && strncasecmp(word.data(), "ORDER", 5) == 0;
      }
    } else {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') afterOrder = false;
      ++i;
    }
  }
  return false;
}

FilterBounds::FilterBounds(Database& db, const store::StoreLimits& limits)
    : db_(db), limits_(limits), deadline_(secondsNow() + limits.filterSeconds) {
  sqlite3_progress_handler(db_.handle(), 1000, &FilterBounds::onProgress, this);
  int64_t longest = std::min<int64_t>(limits.filterMemoryBytes, std::numeric_limits<int>::max());
  previousLength_ = sqlite3_limit(db_.handle(), SQLITE_LIMIT_LENGTH, static_cast<int>(longest));
  // Memory running out makes SQLite undo the run's whole transaction, so
  // the limit that refuses a filter is the length of a text or blob (which
  // fails the statement only); the heap limit is a backstop well above it
  // against a process that grows without end, and passing it fails the run.
  previousHeapLimit_ = hardHeapLimit(-1);
  int64_t heap = memoryUsed() + 4 * limits.filterMemoryBytes + (int64_t{32} << 20);
  if (previousHeapLimit_ <= 0 || heap < previousHeapLimit_) hardHeapLimit(heap);
}

FilterBounds::~FilterBounds() {
  sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
  sqlite3_limit(db_.handle(), SQLITE_LIMIT_LENGTH, previousLength_);
  hardHeapLimit(previousHeapLimit_);
  // What the filter made SQLite take is given back now, not at the end of
  // the run.
  sqlite3_db_release_memory(db_.handle());
}

int FilterBounds::onProgress(void* self) {
  FilterBounds& bounds = *static_cast<FilterBounds*>(self);
  if (secondsNow() < bounds.deadline_) return 0;
  bounds.timeUp_ = true;
  return 1;
}

std::string FilterBounds::passedLimit(int code) const {
  switch (code & 0xff) {
    case SQLITE_INTERRUPT:
      if (timeUp_)
        return "el filtro pasó el límite de tiempo de " + store::secondsText(limits_.filterSeconds);
      return "";
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
      return memoryPassed();
    default:
      return "";
  }
}

std::string FilterBounds::memoryPassed() const {
  return "el filtro pasó el límite de memoria de " +
         store::megabytesText(limits_.filterMemoryBytes);
}

}  // namespace kvpl3::sqlite
