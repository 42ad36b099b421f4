// The SQLite store: one database file, one connection, one run at a time.
// The file is kept in write-ahead-log mode, so other connections keep
// reading the last committed state while a run writes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/sqlite/sqlite_db.h"
#include "platform/sqlite/sqlite_engine.h"
#include "platform/sqlite/sqlite_run.h"
#include "platform/store/store_core.h"

namespace kvpl3::sqlite {

class SqliteStore : public store::StoreCore {
 public:
  SqliteStore(const std::string& path, bool createIfMissing);
  SqliteStore(const std::string& path, Access access);

  std::unique_ptr<store::TableImport> beginImport(std::string_view table,
                                                  const std::vector<std::string>& columns,
                                                  const store::ImportOptions& options) override;

  Database& database() { return db_; }

 protected:
  void addRows(const store::TableRows& rows) override;

  std::unique_ptr<store::StoreRun> newRun(int64_t runId, host::EmployeeRecord& emp,
                                          host::TaxTableRecord& tim, bool queueWrites) override;
  void applyLimits(store::StoreRun& run, const store::StoreLimits& limits) override;
  // A web run keeps its log lines and writes them many an insert
  // (SqliteRun::queueLogLines).
  bool queuesWrites() const override { return true; }
  void sendQueuedWrites(store::StoreRun& run) override;
  std::vector<SchemaScript> schemaScripts() const override;
  const CatalogQueries& catalogQueries() const override;

 private:
  // The engine's connection (the store core owns the engine).
  Database& db_;
};

// The schema script spelled for SQLite, and its spellings.
std::string sqliteSchema();
const std::map<std::string, std::string>& sqliteSpellings();
// The objects the store adds to the schema (the order of the employees).
std::string sqliteSupportObjects();

}  // namespace kvpl3::sqlite
