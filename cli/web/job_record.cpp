#include "cli/web/job_record.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <variant>

#include "platform/sqlite/sqlite_db.h"
#include "platform/store/rows.h"
#include "platform/store/store.h"
#include "platform/store/timestamp.h"

#ifdef HAVE_KVPL3_POSTGRES
#include "platform/postgres/pg_db.h"
#endif

namespace kvpl3::web {

namespace {

using Cell = std::optional<std::string>;
using Cells = std::vector<Cell>;
using Params = std::vector<store::Value>;

bool isPostgresLocation(const std::string& location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string tableSql(const std::string& idColumn) {
  return "CREATE TABLE IF NOT EXISTS KVPL3_TRABAJOS_WEB (\n"
         "  ID            " +
         idColumn +
         ",\n"
         "  USUARIO       TEXT NOT NULL,\n"
         "  PARAMETROS    TEXT NOT NULL,\n"
         "  ESTADO        TEXT NOT NULL,\n"
         "  CORRIDA       BIGINT,\n"
         "  RESULTADO     TEXT NOT NULL DEFAULT '',\n"
         "  ESTADO_SALIDA INTEGER,\n"
         "  MOTIVO        TEXT NOT NULL DEFAULT '',\n"
         "  CREADO        TEXT NOT NULL,\n"
         "  INICIO        TEXT NOT NULL DEFAULT '',\n"
         "  FIN           TEXT NOT NULL DEFAULT ''\n"
         ");\n";
}

}  // namespace

// One engine's connection; statements are written with '?' placeholders.
class JobRecord::Connection {
 public:
  virtual ~Connection() = default;
  virtual std::vector<Cells> query(const std::string& sql, const Params& params,
                                   const std::string& context) = 0;
  // Runs the statement; returns the new row's ID when it added one.
  virtual int64_t insert(const std::string& sql, const Params& params,
                         const std::string& context) = 0;
  // Takes the record for this process alone, for as long as the
  // connection lives; false when another process holds it.
  virtual bool takeForThisServer() = 0;
};

namespace {

class SqliteConnection : public JobRecord::Connection {
 public:
  explicit SqliteConnection(const std::string& path) : db_(path, true) {
    db_.execute("PRAGMA journal_mode=WAL", "Preparando el registro de trabajos " + path);
    // The record is written briefly; a reader of the file waits its turn.
    db_.setLockWait(30);
    db_.execute(tableSql("INTEGER PRIMARY KEY AUTOINCREMENT"),
                "Creando la tabla KVPL3_TRABAJOS_WEB en " + path);
  }

  std::vector<Cells> query(const std::string& sql, const Params& params,
                           const std::string& context) override {
    try {
      sqlite::Statement statement(db_, sql);
      for (std::size_t i = 0; i < params.size(); ++i)
        statement.bind(static_cast<int>(i + 1), params[i]);
      std::vector<Cells> rows;
      while (statement.step()) {
        Cells row;
        for (int c = 0; c < statement.columnCount(); ++c)
          row.push_back(statement.isNull(c) ? Cell() : Cell(statement.getText(c)));
        rows.push_back(std::move(row));
      }
      return rows;
    } catch (const store::StoreError& e) {
      throw store::StoreError(e.code(), e.databaseMessage(), context);
    }
  }

  int64_t insert(const std::string& sql, const Params& params,
                 const std::string& context) override {
    query(sql, params, context);
    return sqlite3_last_insert_rowid(db_.handle());
  }

  // A lock on the file of its own kind (flock), which SQLite's own locks
  // do not touch; the system drops it when the process ends, however.
  bool takeForThisServer() override {
    lockFd_ = ::open(db_.path().c_str(), O_RDONLY | O_CLOEXEC);
    return lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
  }

  ~SqliteConnection() override {
    if (lockFd_ >= 0) ::close(lockFd_);
  }

 private:
  sqlite::Database db_;
  int lockFd_ = -1;
};

#ifdef HAVE_KVPL3_POSTGRES
class PostgresConnection : public JobRecord::Connection {
 public:
  explicit PostgresConnection(const std::string& uri) : connection_(uri) {
    connection_.execute(tableSql("BIGSERIAL PRIMARY KEY"), "Creando la tabla KVPL3_TRABAJOS_WEB");
  }

  std::vector<Cells> query(const std::string& sql, const Params& params,
                           const std::string& context) override {
    postgres::Params values;
    for (const store::Value& p : params) values.add(p);
    postgres::Result result = connection_.query(sql, values);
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

  int64_t insert(const std::string& sql, const Params& params,
                 const std::string& context) override {
    std::vector<Cells> rows = query(sql + " RETURNING ID", params, context);
    return rows.empty() || !rows[0][0] ? 0 : std::stoll(*rows[0][0]);
  }

  // A session-level advisory lock: the server drops it when the
  // connection ends, however.
  bool takeForThisServer() override {
    std::vector<Cells> rows =
        query("SELECT pg_try_advisory_lock(" + std::to_string(kServerLockKey) + ")", {},
              "Reservando el registro de trabajos");
    return !rows.empty() && rows[0][0] && (*rows[0][0] == "t" || *rows[0][0] == "true");
  }

  static constexpr int64_t kServerLockKey = 0x4B56504C33574542;  // "KVPL3WEB"

 private:
  postgres::Connection connection_;
};
#endif

}  // namespace

JobRecord::JobRecord(const std::string& location) {
  if (isPostgresLocation(location)) {
#ifdef HAVE_KVPL3_POSTGRES
    where_ = "KVPL3_TRABAJOS_WEB";
    connection_ = std::make_unique<PostgresConnection>(location);
#else
    throw std::runtime_error("este kvpl3 se construyó sin PostgreSQL; no puede abrir la base");
#endif
  } else {
    where_ = location + "-trabajos.db";
    connection_ = std::make_unique<SqliteConnection>(where_);
  }
  // Two servers on one database would each keep a queue of their own and
  // take the store's run lock from each other.
  if (!connection_->takeForThisServer())
    throw std::runtime_error(
        "otro kvpl3 servir ya atiende esta base de datos; deténgalo antes de empezar otro");
}

JobRecord::~JobRecord() = default;

int64_t JobRecord::add(const std::string& user, const std::string& parameters) {
  std::lock_guard lock(mutex_);
  return connection_->insert(
      "INSERT INTO KVPL3_TRABAJOS_WEB (USUARIO, PARAMETROS, ESTADO, CREADO) VALUES (?, ?, "
      "'en_cola', ?)",
      {user, parameters, store::currentTimestamp()}, "Registrando el trabajo");
}

void JobRecord::started(int64_t id) {
  std::lock_guard lock(mutex_);
  connection_->query("UPDATE KVPL3_TRABAJOS_WEB SET ESTADO = 'en_curso', INICIO = ? WHERE ID = ?",
                     {store::currentTimestamp(), id}, "Registrando el inicio del trabajo");
}

void JobRecord::finished(int64_t id, const std::string& state, std::optional<int64_t> runId,
                         const std::string& outcome, std::optional<int> exitStatus,
                         const std::string& reason) {
  std::lock_guard lock(mutex_);
  // A missing run number or status is written as the text "" and read back
  // as NULL through NULLIF, so that no empty value reaches the database.
  connection_->query(
      "UPDATE KVPL3_TRABAJOS_WEB SET ESTADO = ?, CORRIDA = CAST(NULLIF(?, '') AS BIGINT), "
      "RESULTADO = ?, ESTADO_SALIDA = CAST(NULLIF(?, '') AS INTEGER), MOTIVO = ?, FIN = ? WHERE "
      "ID = ?",
      {state, runId ? std::to_string(*runId) : std::string(), outcome,
       exitStatus ? std::to_string(*exitStatus) : std::string(), reason, store::currentTimestamp(),
       id},
      "Registrando el final del trabajo");
}

int64_t JobRecord::failUnfinished(const std::string& reason) {
  std::lock_guard lock(mutex_);
  std::vector<Cells> rows = connection_->query(
      "SELECT COUNT(*) FROM KVPL3_TRABAJOS_WEB WHERE ESTADO IN ('en_cola', 'en_curso')", {},
      "Leyendo los trabajos sin terminar");
  connection_->query(
      "UPDATE KVPL3_TRABAJOS_WEB SET ESTADO = 'fallido', MOTIVO = ?, FIN = ? WHERE ESTADO IN "
      "('en_cola', 'en_curso')",
      {reason, store::currentTimestamp()}, "Marcando los trabajos sin terminar");
  return rows.empty() || !rows[0][0] ? 0 : std::stoll(*rows[0][0]);
}

std::vector<JobRow> JobRecord::latest(int64_t limit) {
  std::lock_guard lock(mutex_);
  std::vector<JobRow> jobs;
  for (const Cells& row : connection_->query(
           "SELECT ID, USUARIO, PARAMETROS, ESTADO, CORRIDA, RESULTADO, ESTADO_SALIDA, MOTIVO, "
           "CREADO, INICIO, FIN FROM KVPL3_TRABAJOS_WEB ORDER BY ID DESC LIMIT ?",
           {limit}, "Leyendo los trabajos")) {
    JobRow job;
    job.id = std::stoll(row[0].value_or("0"));
    job.user = row[1].value_or("");
    job.parameters = row[2].value_or("");
    job.state = row[3].value_or("");
    if (row[4]) job.runId = std::stoll(*row[4]);
    job.outcome = row[5].value_or("");
    if (row[6]) job.exitStatus = std::stoi(*row[6]);
    job.reason = row[7].value_or("");
    job.created = row[8].value_or("");
    job.started = row[9].value_or("");
    job.ended = row[10].value_or("");
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace kvpl3::web
