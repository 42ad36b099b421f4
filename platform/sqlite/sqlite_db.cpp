#include "platform/sqlite/sqlite_db.h"

#include "platform/sqlite/sqlite_memory.h"
#include "platform/sqlite/sqlite_wal_buffer.h"
#include "platform/store/limits.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <type_traits>

#include <unistd.h>

namespace kvpl3::sqlite {

namespace {

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A path as a file: URI, with the characters that mean something in a URI
// written as %XX.
std::string fileUri(const std::string& path) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri;
}

// True when the user may write the file and its folder (a read-only disk
// or folder, or a read-only file, says no).
bool canWrite(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  return ::access(path.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
}

bool isWaitCode(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

}  // namespace

Database::Database(const std::string& path, bool create)
    : Database(path, create ? Access::kCreate : Access::kReadWrite) {}

Database::Database(const std::string& path, Access access) : path_(path), access_(access) {
  if (access != Access::kCreate && !std::filesystem::exists(path))
    throw store::StoreError(SQLITE_CANTOPEN, "el archivo no existe",
                            "Base de datos " + path + " (créela con kvpl3 init)");
  if (access == Access::kReadOnly && canWrite(path)) {
    // Where the user may write, the connection is opened as any other and
    // refuses every write itself: the last connection to close then tidies
    // the write-ahead log's files away as usual, so reading leaves the
    // folder as it was. Nothing changes the file's journal mode.
    open(Access::kReadWrite);
    setLockWait(lockWaitSeconds_);
    execute("PRAGMA query_only = 1", "Abriendo para leer la base de datos " + path);
    return;
  }
  open(access);
  setLockWait(lockWaitSeconds_);
  if (access == Access::kReadOnly) {
    // A database in write-ahead-log mode needs its shared-memory file to be
    // read; in a folder where that file cannot be made, a file without a
    // log of pending writes beside it is read as it is on disk (nobody can
    // be writing it there).
    int rc = sqlite3_exec(db_, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
    std::error_code error;
    auto pendingLog = std::filesystem::file_size(path + "-wal", error);
    bool noPendingWrites = error || pendingLog == 0;
    if (rc != SQLITE_OK && noPendingWrites &&
        ((rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_READONLY)) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
      std::string uri = fileUri(path) + "?immutable=1";
      rc = sqlite3_open_v2(uri.c_str(), &db_, flags, nullptr);
      if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw store::StoreError(rc, message, "No se pudo abrir para leer la base de datos " + path);
      }
      sqlite3_extended_result_codes(db_, 1);
      setLockWait(lockWaitSeconds_);
    }
    return;
  }
  // Readers keep seeing the last committed state while a run writes.
  execute("PRAGMA journal_mode=WAL", "Modo de registro de " + path);
}

void Database::open(Access access) {
  int flags = SQLITE_OPEN_NOMUTEX;
  if (access == Access::kReadOnly)
    flags |= SQLITE_OPEN_READONLY;
  else
    flags |= SQLITE_OPEN_READWRITE;
  if (access == Access::kCreate) flags |= SQLITE_OPEN_CREATE;
  // The first connection of the process initializes SQLite: its memory is
  // counted by the program's allocator from then on.
  prepareMemory();
  // A connection that may write goes through the layer that can gather
  // its log's writes during a run (sqlite_wal_buffer.h); it passes every
  // other call through.
  const char* vfs = access == Access::kReadOnly ? nullptr : walBufferVfs();
  int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, vfs);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw store::StoreError(rc, message, "No se pudo abrir la base de datos " + path_);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::setLockWait(double seconds) {
  lockWaitSeconds_ = seconds;
  sqlite3_busy_handler(db_, &Database::onBusy, this);
}

// Waits in growing steps until the lock is free or the wait is over. A
// wait that lasts (half a second, or half the wait allowed when that is
// shorter) tells the user, once, what the command waits for; the lock
// another connection holds for an instant (a checkpoint, opening the log)
// is waited for without a word.
int Database::onBusy(void* self, int attempts) {
  Database& db = *static_cast<Database*>(self);
  double now = secondsNow();
  if (attempts == 0) {
    db.waitStarted_ = now;
    db.waitTold_ = false;
  }
  double silent = std::min(kSilentWaitSeconds, db.lockWaitSeconds_ / 2);
  if (!db.waitTold_ && now - db.waitStarted_ >= silent) {
    db.waitTold_ = true;
    store::noticeWait("esperando a que otro comando o corrida libere la base de datos " + db.path_ +
                      " (hasta " + store::secondsText(db.lockWaitSeconds_) + ")");
  }
  double left = db.waitStarted_ + db.lockWaitSeconds_ - now;
  if (left <= 0) return 0;
  static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  int step = kSteps[std::min<int>(attempts, static_cast<int>(std::size(kSteps)) - 1)];
  int millis = std::max(1, std::min(step, static_cast<int>(left * 1000) + 1));
  sqlite3_sleep(millis);
  return 1;
}

// The text of what the command was doing; a wait that ran out says what it
// waited for and how long.
static std::string contextFor(const Database& db, int code, const std::string& context) {
  if (!isWaitCode(code)) return context;
  return "Se esperó " + store::secondsText(db.lockWait()) +
         " a que otro comando o corrida liberara la base de datos " + db.path() + " (" + context +
         ")";
}

void Database::execute(const std::string& sql, const std::string& context) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  int code = sqlite3_extended_errcode(db_);
  noteFailure();
  throw store::StoreError(code, text, contextFor(*this, code, context));
}

void Database::fail(int code, const std::string& context) const {
  (void)code;
  throw store::StoreError(lastCode(), lastMessage(), contextFor(*this, lastCode(), context));
}

void Database::transactionStarted() {
  inTransaction_ = true;
  firstFailureCode_ = 0;
  firstFailure_.clear();
}

bool Database::transactionLost() const {
  return inTransaction_ && sqlite3_get_autocommit(db_) != 0;
}

// Only the failure after which the transaction is gone is kept: a filter
// that was stopped or a refused write before it did not end anything.
void Database::noteFailure() {
  refusedAfterLoss_ = false;
  if (!inTransaction_ || firstFailureCode_ != 0 || sqlite3_get_autocommit(db_) == 0) return;
  firstFailureCode_ = sqlite3_extended_errcode(db_);
  firstFailure_ = sqlite3_errmsg(db_);
}

int Database::refuseAfterLoss() {
  refusedAfterLoss_ = true;
  return SQLITE_ABORT;
}

int Database::lastCode() const {
  if (refusedAfterLoss_) return firstFailureCode_ ? firstFailureCode_ : SQLITE_ABORT;
  return sqlite3_extended_errcode(db_);
}

std::string Database::lastMessage() const {
  if (refusedAfterLoss_)
    return "la base de datos deshizo la transacción después de un error" +
           (firstFailure_.empty() ? std::string() : ": " + firstFailure_);
  return sqlite3_errmsg(db_);
}

// The program's statements are its own: a failure names what is missing
// (the database's text says which table or column) and never shows the
// statement.
static std::string preparingContext(const Database& db) {
  std::string message = db.lastMessage();
  if (message.starts_with("no such table") || message.starts_with("no such column"))
    return "A la base de datos " + db.path() + " le falta parte del esquema de kvpl3";
  return "Preparando una consulta de kvpl3 en " + db.path();
}

Statement::Statement(Database& db, std::string_view sql) : db_(&db) {
  int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) db.fail(rc, preparingContext(db));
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
  if (rc != SQLITE_OK) db_->fail(rc, "Pasando un valor a una consulta de kvpl3 en " + db_->path());
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_->fail(rc, "Pasando un valor a una consulta de kvpl3 en " + db_->path());
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  int rc =
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_->fail(rc, "Pasando un valor a una consulta de kvpl3 en " + db_->path());
  return *this;
}

Statement& Statement::bindUnowned(int index, std::string_view text) {
  int rc =
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) db_->fail(rc, "Pasando un valor a una consulta de kvpl3 en " + db_->path());
  return *this;
}

Statement& Statement::bindNull(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_->fail(rc, "Pasando un valor a una consulta de kvpl3 en " + db_->path());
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

int Statement::tryStep() {
  db_->clearRefusal();
  if (db_->transactionLost() && !sqlite3_stmt_readonly(stmt_)) return db_->refuseAfterLoss();
  int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) db_->noteFailure();
  return rc;
}

bool Statement::step() {
  int rc = tryStep();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_->fail(rc, "Ejecutando una consulta de kvpl3 en " + db_->path());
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
  db_.transactionStarted();
  active_ = true;
}

Transaction::~Transaction() {
  if (active_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  db_.transactionEnded();
}

// SQLite may have ended the transaction itself after an error (a full
// disk): that error, not the commit's "no transaction is active", is what
// went wrong, and nothing was kept.
void Transaction::commit() {
  if (db_.transactionLost()) {
    active_ = false;
    db_.transactionEnded();
    throw store::StoreError(
        db_.firstFailureCode() ? db_.firstFailureCode() : SQLITE_ABORT,
        db_.firstFailure().empty() ? "la transacción ya no estaba abierta" : db_.firstFailure(),
        "La base de datos " + db_.path() +
            " deshizo la transacción después de un error; no se guardó nada");
  }
  db_.execute("COMMIT", "Confirmando la transacción en " + db_.path());
  active_ = false;
  db_.transactionEnded();
}

// A transaction that SQLite already ended has nothing left to undo.
void Transaction::rollback() {
  if (!active_) return;
  active_ = false;
  bool lost = db_.transactionLost();
  db_.transactionEnded();
  if (lost) return;
  db_.execute("ROLLBACK", "Deshaciendo la transacción en " + db_.path());
}

}  // namespace kvpl3::sqlite
