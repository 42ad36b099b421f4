#include "cli/web/job_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "cli/web/table_connection.h"
#include "platform/store/timestamp.h"

namespace kvpl3::web {

namespace {

constexpr int64_t kServerLockKey = 0x4B56504C33574542;  // "KVPL3WEB"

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

// Takes the record for this process alone, for as long as the connection
// lives; false when another process holds it. A session-level advisory
// lock: the server drops it when the connection ends, however.
bool takePostgresForThisServer(TableConnection& connection) {
  std::vector<Cells> rows =
      connection.query("SELECT pg_try_advisory_lock(" + std::to_string(kServerLockKey) + ")", {},
                       "Reservando el registro de trabajos");
  return !rows.empty() && rows[0][0] && (*rows[0][0] == "t" || *rows[0][0] == "true");
}

}  // namespace

JobRecord::JobRecord(const std::string& location) {
  bool taken = false;
  if (isPostgresLocation(location)) {
    where_ = "KVPL3_TRABAJOS_WEB";
    connection_ = connectPostgres(location, Statements::kEachUse);
    connection_->execute(tableSql("BIGSERIAL PRIMARY KEY"), "Creando la tabla KVPL3_TRABAJOS_WEB");
    taken = takePostgresForThisServer(*connection_);
  } else {
    where_ = location + "-trabajos.db";
    auto sqlite = std::make_unique<SqliteTableConnection>(where_, sqlite::Access::kCreate,
                                                          Statements::kEachUse);
    sqlite->execute("PRAGMA journal_mode=WAL", "Preparando el registro de trabajos " + where_);
    // The record is written briefly; a reader of the file waits its turn.
    sqlite->database().setLockWait(30);
    sqlite->execute(tableSql("INTEGER PRIMARY KEY AUTOINCREMENT"),
                    "Creando la tabla KVPL3_TRABAJOS_WEB en " + where_);
    connection_ = std::move(sqlite);
    // A lock on the file of its own kind (flock), which SQLite's own locks
    // do not touch; the system drops it when the process ends, however.
    lockFd_ = ::open(where_.c_str(), O_RDONLY | O_CLOEXEC);
    taken = lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
  }
  // Two servers on one database would each keep a queue of their own and
  // take the store's run lock from each other.
  if (!taken) {
    if (lockFd_ >= 0) ::close(lockFd_);
    throw std::runtime_error(
        "otro kvpl3 servir ya atiende esta base de datos; deténgalo antes de empezar otro");
  }
}

JobRecord::~JobRecord() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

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
