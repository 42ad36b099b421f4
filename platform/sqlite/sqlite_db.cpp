#include "platform/sqlite/sqlite_db.h"

#include <filesystem>
#include <type_traits>

namespace kvpl3::sqlite {

Database::Database(const std::string& path, bool create) : path_(path) {
  if (!create && !std::filesystem::exists(path))
    throw store::StoreError(SQLITE_CANTOPEN, "el archivo no existe",
                            "Base de datos " + path + " (créela con kvpl3 init)");
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw store::StoreError(rc, message, "No se pudo abrir la base de datos " + path);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  // Readers keep seeing the last committed state while a run writes.
  execute("PRAGMA journal_mode=WAL", "Modo de registro de " + path);
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::execute(const std::string& sql, const std::string& context) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  throw store::StoreError(sqlite3_extended_errcode(db_), text, context);
}

void Database::fail(int code, const std::string& context) const {
  (void)code;
  throw store::StoreError(sqlite3_extended_errcode(db_), lastMessage(), context);
}

std::string Database::lastMessage() const { return sqlite3_errmsg(db_); }

Statement::Statement(Database& db, std::string_view sql) : db_(&db) {
  int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) db.fail(rc, "Preparando " + std::string(sql));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement& Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_->fail(rc, std::string("Enlazando un valor de ") + sql());
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_->fail(rc, std::string("Enlazando un valor de ") + sql());
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  int rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_->fail(rc, std::string("Enlazando un valor de ") + sql());
  return *this;
}

Statement& Statement::bindNull(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_->fail(rc, std::string("Enlazando un valor de ") + sql());
  return *this;
}

Statement& Statement::bind(int index, const store::Value& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          bindNull(index);
        else
          bind(index, v);
      },
      value);
  return *this;
}

int Statement::tryStep() { return sqlite3_step(stmt_); }

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_->fail(rc, std::string("Ejecutando ") + sql());
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

double Statement::getDouble(int column) const { return sqlite3_column_double(stmt_, column); }

int64_t Statement::getInt(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::getText(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

Transaction::Transaction(Database& db) : db_(db) {
  db_.execute("BEGIN IMMEDIATE", "Iniciando una transacción en " + db_.path());
  active_ = true;
}

Transaction::~Transaction() {
  if (active_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.execute("COMMIT", "Confirmando la transacción en " + db_.path());
  active_ = false;
}

void Transaction::rollback() {
  if (!active_) return;
  active_ = false;
  db_.execute("ROLLBACK", "Deshaciendo la transacción en " + db_.path());
}

}  // namespace kvpl3::sqlite
