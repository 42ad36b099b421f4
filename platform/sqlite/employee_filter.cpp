#include "platform/sqlite/employee_filter.h"

#include <cstring>
#include <strings.h>

namespace kvpl3::sqlite {

namespace {

// Functions that reach outside a plain condition.
bool isForbiddenFunction(const char* name) {
  return name && strcasecmp(name, "load_extension") == 0;
}

struct Guard {
  std::string reason;          // the first refusal
  std::string schemaWrite;     // a write to the schema table, reported only
                               // when nothing more telling was refused

  int refuse(std::string why) {
    if (reason.empty()) reason = std::move(why);
    return SQLITE_DENY;
  }
  std::string why() const { return reason.empty() ? schemaWrite : reason; }
};

bool isSchemaTable(const char* table) {
  return table && (strcasecmp(table, "sqlite_master") == 0 ||
                   strcasecmp(table, "sqlite_schema") == 0 ||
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
      if (arg1 && strcasecmp(arg1, "EMP") == 0 && dbName && strcmp(dbName, "main") == 0)
        return SQLITE_OK;
      return guard.refuse("el filtro solo puede leer la tabla EMP y lee " +
                          std::string(arg1 ? arg1 : "otra tabla"));
    case SQLITE_FUNCTION:
      if (isForbiddenFunction(arg2))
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
                onlyCommentsOrBlanks(db, std::string(tail, statement.data() + statement.size() - tail).c_str());
  sqlite3_set_authorizer(db.handle(), nullptr, nullptr);

  if (rc != SQLITE_OK) {
    if (!guard.why().empty()) return refused(SQLITE_AUTH, guard.why(), true);
    return refused(code, message, false);
  }
  Statement owned(db, prepared);
  if (!prepared) return refused(SQLITE_MISUSE, "la consulta está vacía", true);
  if (!single)
    return refused(SQLITE_AUTH, "el filtro solo puede ser una condición: tiene otra sentencia después", true);
  if (!sqlite3_stmt_readonly(prepared))
    return refused(SQLITE_AUTH, "el filtro no puede modificar datos", true);
  GuardedSelection out;
  out.statement.emplace(std::move(owned));
  return out;
}

}  // namespace kvpl3::sqlite
