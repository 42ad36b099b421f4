/*
 * Keeps users, API tokens and audit rows in SQLite or PostgreSQL behind one small statement
 * interface that hands back each value as text or NULL. The location's prefix picks the engine,
 * and the constructor opens it and makes the tables before a public method can run. Those methods
 * pass a lambda to withConnection, which runs it again on a new connection when the server dropped
 * the old one. Account and token changes wrap their steps in a Transaction, so a refusal thrown
 * midway undoes them; reads and audit inserts are single statements.
 */
#include "cli/web/auth/account_store.h"

#include <sqlite3.h>

#include <unordered_map>
#include <utility>

#include "platform/sqlite/sqlite_db.h"
#include "platform/store/store.h"
#include "platform/store/timestamp.h"

#ifdef HAVE_KVPL3_POSTGRES
#include "platform/postgres/pg_db.h"
#endif

namespace kvpl3::web {

namespace {

// One value of a row as text; none for NULL.
using Cell = std::optional<std::string>;
using Cells = std::vector<Cell>;

bool isPostgresLocation(const std::string& location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

// The same tables on both engines; only the self-numbered key is spelled
// apart.
std::string tablesSql(const std::string& idColumn) {
  // Each statement has IF NOT EXISTS, so the script can run at every opening. UNIQUE on HASH means
  // a digest leads to at most one token, and the index serves the counts and deletions by user.
  return "CREATE TABLE IF NOT EXISTS KVPL3_USUARIOS (\n"
         "  NOMBRE   TEXT PRIMARY KEY,\n"
         "  ROL      TEXT NOT NULL,\n"
         "  CLAVE    TEXT NOT NULL,\n"
         "  CREADO   TEXT NOT NULL,\n"
         "  CAMBIADO TEXT NOT NULL\n"
         ");\n"
         "CREATE TABLE IF NOT EXISTS KVPL3_TOKENS (\n"
         "  ID       " +
         idColumn +
         ",\n"
         "  USUARIO  TEXT NOT NULL,\n"
         "  ETIQUETA TEXT NOT NULL,\n"
         "  HASH     TEXT NOT NULL UNIQUE,\n"
         "  CREADO   TEXT NOT NULL\n"
         ");\n"
         "CREATE INDEX IF NOT EXISTS KVPL3_TOKENS_USUARIO ON KVPL3_TOKENS (USUARIO);\n"
         "CREATE TABLE IF NOT EXISTS KVPL3_AUDITORIA (\n"
         "  ID        " +
         idColumn +
         ",\n"
         "  MOMENTO   TEXT NOT NULL,\n"
         "  USUARIO   TEXT NOT NULL,\n"
         "  DIRECCION TEXT NOT NULL,\n"
         "  ACCION    TEXT NOT NULL,\n"
         "  DETALLE   TEXT NOT NULL\n"
         ");\n";
}

// Reads columns by position, so each SELECT that feeds it must keep the order name, role, hash,
// created, changed and, optionally, the token count. A role that roleFromName does not know gives
// none.
std::optional<UserAccount> accountOf(const Cells& row) {
  std::optional<Role> role = roleFromName(row[1].value_or(""));
  if (!role) return std::nullopt;
  UserAccount account;
  account.name = row[0].value_or("");
  account.role = *role;
  account.passwordHash = row[2].value_or("");
  account.created = row[3].value_or("");
  account.changed = row[4].value_or("");
  if (row.size() > 5) account.tokens = std::stoll(row[5].value_or("0"));
  return account;
}

}  // namespace

// The statements of the accounts on one engine's connection. Placeholders
// are written '?'.
class AccountStore::Connection {
 public:
  virtual ~Connection() = default;
  // Returns the rows of a SELECT or of a RETURNING clause; a statement that yields none gives an
  // empty vector. The context is the text put on the error if it fails.
  virtual std::vector<Cells> query(const std::string& sql, const std::vector<std::string>& params,
                                   const std::string& context) = 0;
  virtual void execute(const std::string& script, const std::string& context) = 0;
  virtual void begin() = 0;
  // True when the connection is gone (the server ended it).
  virtual bool lost() const { return false; }
};

namespace {

class SqliteConnection : public AccountStore::Connection {
 public:
  explicit SqliteConnection(const std::string& path) : db_(path, sqlite::Access::kReadWrite) {}

  std::vector<Cells> query(const std::string& sql, const std::vector<std::string>& params,
                           const std::string& context) override {
    try {
      // Each statement is prepared once, on its first use.
      auto found = prepared_.find(sql);
      // Keyed by the SQL text, so callers keep values in params: a value written into the text
      // would make a new statement each time.
      if (found == prepared_.end())
        found = prepared_.emplace(sql, sqlite::Statement(db_, sql)).first;
      sqlite::Statement& statement = found->second;
      statement.reset();
      // SQLite numbers parameters from 1, so params[0] goes to index 1.
      for (std::size_t i = 0; i < params.size(); ++i)
        statement.bind(static_cast<int>(i + 1), params[i]);
      std::vector<Cells> rows;
      while (statement.step()) {
        Cells row;
        // NULL and the empty string stay apart here: the first becomes an empty Cell, the second a
        // Cell holding "".
        for (int c = 0; c < statement.columnCount(); ++c)
          row.push_back(statement.isNull(c) ? Cell() : Cell(statement.getText(c)));
        rows.push_back(std::move(row));
      }
      // A statement left unreset could keep its lock on the database after the rows are read.
      statement.reset();
      return rows;
    } catch (const store::StoreError& e) {
      // The failed statement stays in the map for its next use, so it is reset here too. If
      // preparing it was what failed, the map has no entry and there is nothing to reset.
      if (auto found = prepared_.find(sql); found != prepared_.end()) found->second.reset();
      throw store::StoreError(e.code(), e.databaseMessage(), context);
    }
  }

  void execute(const std::string& script, const std::string& context) override {
    db_.execute(script, context);
  }

  // IMMEDIATE takes the write lock at the start, so no other writer can slip in between a method's
  // check and its change, and the transaction never has to upgrade a read lock halfway.
  void begin() override { db_.execute("BEGIN IMMEDIATE", "Iniciando la transacción de usuarios"); }

 private:
  // Destroyed in reverse order: the statements before the connection.
  sqlite::Database db_;
  std::unordered_map<std::string, sqlite::Statement> prepared_;
};

#ifdef HAVE_KVPL3_POSTGRES
class PostgresConnection : public AccountStore::Connection {
 public:
  explicit PostgresConnection(const std::string& uri) : connection_(uri) {}

  std::vector<Cells> query(const std::string& sql, const std::vector<std::string>& params,
                           const std::string& context) override {
    postgres::Params values;
    for (const std::string& p : params) values.add(p);
    // Each statement is prepared once on the server, on its first use.
    auto found = prepared_.find(sql);
    if (found == prepared_.end())
      found = prepared_.emplace(sql, std::make_unique<postgres::Statement>(connection_, sql)).first;
    postgres::Result result = found->second->run(values);
    // The error is thrown before any row is read, and withConnection then asks lost() whether it
    // came from a dropped connection.
    if (!result.ok()) throw postgres::storeError(result, context);
    std::vector<Cells> rows;
    for (int r = 0; r < result.rows(); ++r) {
      Cells row;
      for (int c = 0; c < result.columns(); ++c)
        row.push_back(result.isNull(r, c) ? Cell() : Cell(result.text(r, c)));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void execute(const std::string& script, const std::string& context) override {
    connection_.execute(script, context);
  }

  void begin() override { connection_.execute("BEGIN", "Iniciando la transacción de usuarios"); }

  // PQstatus reports what libpq last learned and does not ask the server, so the answer is useful
  // after a statement has failed, not as a test beforehand.
  bool lost() const override { return PQstatus(connection_.handle()) != CONNECTION_OK; }

 private:
  // Declared before prepared_ so that it is destroyed after it, while the statements can still
  // refer to it.
  postgres::Connection connection_;
  std::unordered_map<std::string, std::unique_ptr<postgres::Statement>> prepared_;
};
#endif

std::unique_ptr<AccountStore::Connection> connect(const std::string& location) {
  if (isPostgresLocation(location)) {
#ifdef HAVE_KVPL3_POSTGRES
    return std::make_unique<PostgresConnection>(location);
#else
    // Stops here instead of going on to SQLite, which would take the URI for a file path.
    throw std::runtime_error("este kvpl3 se construyó sin PostgreSQL; no puede abrir la base");
#endif
  }
  return std::make_unique<SqliteConnection>(location);
}

// COMMIT when done, ROLLBACK when left by an exception.
class Transaction {
 public:
  // If begin throws, the object was never built, so its destructor does not run and no ROLLBACK is
  // sent.
  explicit Transaction(AccountStore::Connection& c) : c_(c) { c_.begin(); }
  ~Transaction() {
    if (open_) {
      // The destructor often runs while another exception is travelling; letting a second one out
      // would end the process.
      try {
        c_.execute("ROLLBACK", "Deshaciendo la transacción de usuarios");
      } catch (...) {
        // The connection is gone: the server rolled back already.
      }
    }
  }
  void commit() {
    c_.execute("COMMIT", "Guardando los cambios de usuarios");
    // Cleared only after COMMIT has succeeded, so a COMMIT that throws is still followed by a
    // ROLLBACK.
    open_ = false;
  }

 private:
  AccountStore::Connection& c_;
  bool open_ = true;
};

}  // namespace

// The constructor does all the work; the store is closed again at once.
void createAccountTables(const std::string& location) { AccountStore tables(location); }

AccountStore::AccountStore(const std::string& location)
    : location_(location), connection_(connect(location)) {
  createTables();
}

AccountStore::~AccountStore() = default;

// Work may run twice, so it must start from the beginning each time and keep nothing from the
// first attempt. An AccountError is not a StoreError and passes straight through without a retry.
template <class Work>
auto AccountStore::withConnection(Work&& work) {
  try {
    return work(*connection_);
  } catch (const store::StoreError&) {
    // SQLite connections always answer false, so their errors are rethrown at once, as are
    // PostgreSQL errors on a live connection.
    if (!connection_->lost()) throw;
  }
  // The new connection is opened before the old one is released: if opening fails, connection_
  // still holds the old one and a later call can try again. The prepared statements go with the
  // old object, since they belonged to the ended server session.
  connection_ = connect(location_);
  return work(*connection_);
}

void AccountStore::createTables() {
  bool postgres = isPostgresLocation(location_);
  std::string script = tablesSql(postgres ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                                          : "INTEGER PRIMARY KEY AUTOINCREMENT");
  // Two processes creating the tables at once on PostgreSQL may collide
  // on the catalog; the second attempt finds them made.
  try {
    connection_->execute(script, "Creando las tablas de usuarios");
  } catch (const store::StoreError&) {
    // Only PostgreSQL gets the second attempt; if that fails as well, its error leaves the
    // constructor.
    if (!postgres) throw;
    connection_->execute(script, "Creando las tablas de usuarios");
  }
}

std::optional<UserAccount> AccountStore::findUser(const std::string& name) {
  return withConnection([&](Connection& c) -> std::optional<UserAccount> {
    // The subquery counts the tokens per user, so a user without any still gives a row, with 0,
    // where a plain join would drop it.
    std::vector<Cells> rows = c.query(
        "SELECT NOMBRE, ROL, CLAVE, CREADO, CAMBIADO, (SELECT COUNT(*) FROM KVPL3_TOKENS t "
        "WHERE t.USUARIO = u.NOMBRE) FROM KVPL3_USUARIOS u WHERE NOMBRE = ?",
        {name}, "Leyendo el usuario");
    if (rows.empty()) return std::nullopt;
    return accountOf(rows.front());
  });
}

// Unlike findUser, which gives none for a row with an unknown role, this still returns an entry
// for it, with Role::kConsulta and an empty hash.
std::vector<UserAccount> AccountStore::users() {
  return withConnection([&](Connection& c) {
    std::vector<Cells> rows = c.query(
        "SELECT NOMBRE, ROL, CLAVE, CREADO, CAMBIADO, (SELECT COUNT(*) FROM KVPL3_TOKENS t "
        "WHERE t.USUARIO = u.NOMBRE) FROM KVPL3_USUARIOS u ORDER BY NOMBRE",
        {}, "Leyendo los usuarios");
    std::vector<UserAccount> accounts;
    for (const Cells& row : rows) {
      std::optional<UserAccount> account = accountOf(row);
      if (!account) {
        // A role the system does not know grants nothing; it is listed
        // as it is stored so that it can be mended.
        account =
            UserAccount{row[0].value_or(""), Role::kConsulta,     "",
                        row[3].value_or(""), row[4].value_or(""), std::stoll(row[5].value_or("0"))};
      }
      accounts.push_back(*account);
    }
    return accounts;
  });
}

void AccountStore::addUser(const std::string& name, Role role, const std::string& passwordHash) {
  withConnection([&](Connection& c) {
    Transaction transaction(c);
    // Checked first to give a clear refusal. On PostgreSQL two processes may both pass this check,
    // and the primary key on NOMBRE then turns the second insert away.
    if (!c.query("SELECT 1 FROM KVPL3_USUARIOS WHERE NOMBRE = ?", {name}, "Buscando el usuario")
             .empty())
      throw AccountError("el usuario '" + name + "' ya existe");
    // Taken once so that a new account has equal created and changed times.
    std::string now = store::currentTimestamp();
    c.query(
        "INSERT INTO KVPL3_USUARIOS (NOMBRE, ROL, CLAVE, CREADO, CAMBIADO) VALUES (?, ?, ?, ?, ?)",
        {name, roleName(role), passwordHash, now, now}, "Guardando el usuario");
    transaction.commit();
  });
}

// The new hash also ends the user's open sessions: Auth::session compares a digest of the stored
// hash with the one kept at sign-in.
void AccountStore::changePassword(const std::string& name, const std::string& passwordHash) {
  withConnection([&](Connection& c) {
    Transaction transaction(c);
    // RETURNING gives one row per updated user, so the same statement makes the change and shows
    // whether the name exists.
    std::vector<Cells> changed = c.query(
        "UPDATE KVPL3_USUARIOS SET CLAVE = ?, CAMBIADO = ? WHERE NOMBRE = ? RETURNING NOMBRE",
        {passwordHash, store::currentTimestamp(), name}, "Cambiando la clave");
    if (changed.empty()) throw AccountError("el usuario '" + name + "' no existe");
    transaction.commit();
  });
}

// Takes effect on the user's next request, because session and token lookups read the role from
// the table each time.
void AccountStore::changeRole(const std::string& name, Role role) {
  withConnection([&](Connection& c) {
    Transaction transaction(c);
    std::vector<Cells> changed =
        c.query("UPDATE KVPL3_USUARIOS SET ROL = ?, CAMBIADO = ? WHERE NOMBRE = ? RETURNING NOMBRE",
                {roleName(role), store::currentTimestamp(), name}, "Cambiando el rol");
    if (changed.empty()) throw AccountError("el usuario '" + name + "' no existe");
    transaction.commit();
  });
}

int64_t AccountStore::removeUser(const std::string& name) {
  return withConnection([&](Connection& c) {
    Transaction transaction(c);
    // The tokens go first, and one row comes back for each: three tokens give three rows and a
    // result of 3. If the user then proves not to exist, the exception rolls this deletion back.
    std::vector<Cells> tokens = c.query("DELETE FROM KVPL3_TOKENS WHERE USUARIO = ? RETURNING ID",
                                        {name}, "Quitando los tokens del usuario");
    std::vector<Cells> removed =
        c.query("DELETE FROM KVPL3_USUARIOS WHERE NOMBRE = ? RETURNING NOMBRE", {name},
                "Quitando el usuario");
    if (removed.empty()) throw AccountError("el usuario '" + name + "' no existe");
    transaction.commit();
    return static_cast<int64_t>(tokens.size());
  });
}

int64_t AccountStore::addToken(const std::string& user, const std::string& label,
                               const std::string& digest) {
  return withConnection([&](Connection& c) {
    Transaction transaction(c);
    if (c.query("SELECT 1 FROM KVPL3_USUARIOS WHERE NOMBRE = ?", {user}, "Buscando el usuario")
            .empty())
      throw AccountError("el usuario '" + user + "' no existe");
    std::vector<Cells> id = c.query(
        "INSERT INTO KVPL3_TOKENS (USUARIO, ETIQUETA, HASH, CREADO) VALUES (?, ?, ?, ?) RETURNING "
        "ID",
        {user, label, digest, store::currentTimestamp()}, "Guardando el token");
    transaction.commit();
    // A single-row INSERT returns exactly one row, so front() is valid here.
    return std::stoll(id.front()[0].value_or("0"));
  });
}

int64_t AccountStore::removeTokens(const std::string& user,
                                   const std::optional<std::string>& label) {
  return withConnection([&](Connection& c) {
    Transaction transaction(c);
    // Tells a missing user, which is refused, from an existing one without matching tokens, for
    // which the result is 0.
    if (c.query("SELECT 1 FROM KVPL3_USUARIOS WHERE NOMBRE = ?", {user}, "Buscando el usuario")
            .empty())
      throw AccountError("el usuario '" + user + "' no existe");
    // An absent label revokes all the user's tokens; a label that is present but empty matches
    // only tokens stored with an empty label.
    std::vector<Cells> removed =
        label ? c.query("DELETE FROM KVPL3_TOKENS WHERE USUARIO = ? AND ETIQUETA = ? RETURNING ID",
                        {user, *label}, "Revocando los tokens")
              : c.query("DELETE FROM KVPL3_TOKENS WHERE USUARIO = ? RETURNING ID", {user},
                        "Revocando los tokens");
    transaction.commit();
    return static_cast<int64_t>(removed.size());
  });
}

std::optional<Principal> AccountStore::tokenUser(const std::string& digest) {
  return withConnection([&](Connection& c) -> std::optional<Principal> {
    // The join gives no row for a token whose user is gone, so such a token lets nobody in.
    std::vector<Cells> rows = c.query(
        "SELECT u.NOMBRE, u.ROL FROM KVPL3_TOKENS t JOIN KVPL3_USUARIOS u ON u.NOMBRE = "
        "t.USUARIO WHERE t.HASH = ?",
        {digest}, "Buscando el token");
    if (rows.empty()) return std::nullopt;
    std::optional<Role> role = roleFromName(rows.front()[1].value_or(""));
    if (!role) return std::nullopt;
    // The CSRF text stays empty, and csrfMatches refuses an empty one; principals made from a
    // session carry false in the last place.
    return Principal{rows.front()[0].value_or(""), *role, "", true};
  });
}

// AuditWriter passes the moment at which the action happened, so a row written late, after
// retries, still bears the right time.
void AccountStore::audit(const std::string& user, const std::string& action,
                         const std::string& detail, const std::string& address,
                         const std::string& moment) {
  withConnection([&](Connection& c) {
    c.query(
        "INSERT INTO KVPL3_AUDITORIA (MOMENTO, USUARIO, DIRECCION, ACCION, DETALLE) VALUES "
        "(?, ?, ?, ?, ?)",
        {moment.empty() ? store::currentTimestamp() : moment, user, address, action, detail},
        "Escribiendo la auditoría");
  });
}

std::vector<AuditEntry> AccountStore::auditEntries(int64_t limit) {
  return withConnection([&](Connection& c) {
    // The inner query takes the newest rows and the outer one puts them back in order: with IDs 1
    // to 5 and a limit of 2 it picks 5 and 4, then returns 4 and 5. The limit is an integer, so
    // joining it to the SQL brings in no outside text.
    std::vector<Cells> rows = c.query(
        "SELECT ID, MOMENTO, USUARIO, DIRECCION, ACCION, DETALLE FROM (SELECT * FROM "
        "KVPL3_AUDITORIA ORDER BY ID DESC LIMIT " +
            std::to_string(limit) + ") latest ORDER BY ID",
        {}, "Leyendo la auditoría");
    std::vector<AuditEntry> entries;
    for (const Cells& row : rows)
      entries.push_back({std::stoll(row[0].value_or("0")), row[1].value_or(""), row[2].value_or(""),
                         row[3].value_or(""), row[4].value_or(""), row[5].value_or("")});
    return entries;
  });
}

}  // namespace kvpl3::web
