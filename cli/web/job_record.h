// The web service's own record of the runs it was asked for: one row per
// job in KVPL3_TRABAJOS_WEB (who asked, with which parameters, its state,
// the run number once there is one, how it ended and when), written on a
// connection of its own in autocommit, outside the runs' transactions, so
// that it tells what became of a job even when its run was rolled back.
//
// On PostgreSQL the table is in the payroll database. On SQLite it is in a
// file of its own next to it (the database's name followed by
// "-trabajos.db"): a run holds the payroll file's write lock until it ends,
// and the record must be written while runs go on.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvpl3::web {

class TableConnection;

// A job's row as the record keeps it.
struct JobRow {
  int64_t id = 0;
  std::string user;
  std::string parameters;  // JSON text
  std::string state;       // en_cola | en_curso | terminado | fallido
  std::optional<int64_t> runId;
  std::string outcome;
  std::optional<int> exitStatus;
  std::string reason;
  std::string created, started, ended;  // "YYYY-MM-DD HH:MM:SS"
};

class JobRecord {
 public:
  // Opens (creating the table when missing) the record of the database.
  // Throws std::runtime_error (Spanish) when it cannot be used.
  explicit JobRecord(const std::string& dbLocation);
  ~JobRecord();
  JobRecord(const JobRecord&) = delete;
  JobRecord& operator=(const JobRecord&) = delete;

  // Where the record is kept, as it may be shown.
  const std::string& where() const { return where_; }

  // A new job, queued; returns its number.
  int64_t add(const std::string& user, const std::string& parameters);
  void started(int64_t id);
  void finished(int64_t id, const std::string& state, std::optional<int64_t> runId,
                const std::string& outcome, std::optional<int> exitStatus,
                const std::string& reason);
  // Jobs a server that stopped without finishing them left queued or
  // running are marked failed with the reason; returns how many.
  int64_t failUnfinished(const std::string& reason);
  // The latest jobs, newest first.
  std::vector<JobRow> latest(int64_t limit);

 private:
  std::mutex mutex_;
  std::string where_;
  std::unique_ptr<TableConnection> connection_;
  // The file lock that keeps the SQLite record to this server.
  int lockFd_ = -1;
};

}  // namespace kvpl3::web
