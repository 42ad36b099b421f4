// The PostgreSQL store: one connection to one database on a server, one
// run at a time. Other connections keep seeing the last committed state
// while a run writes (the server's ordinary READ COMMITTED isolation), and
// runs of the same database wait for each other.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/postgres/pg_db.h"
#include "platform/postgres/postgres_engine.h"
#include "platform/postgres/postgres_run.h"
#include "platform/store/store_core.h"

namespace kvpl3::postgres {

class PostgresStore : public store::StoreCore {
 public:
  explicit PostgresStore(const std::string& uri);
  // With forReading, every transaction of the session is read-only.
  PostgresStore(const std::string& uri, bool forReading);

  std::optional<std::vector<std::string>> employeesSelectedBy(std::string_view statement) override;

  std::unique_ptr<store::TableImport> beginImport(std::string_view table,
                                                  const std::vector<std::string>& columns,
                                                  const store::ImportOptions& options) override;

  Connection& connection() { return db_; }

 protected:
  void addRows(const store::TableRows& rows) override;

  std::unique_ptr<store::StoreRun> newRun(int64_t runId, host::EmployeeRecord& emp,
                                          host::TaxTableRecord& tim, bool queueWrites) override;
  void applyLimits(store::StoreRun& run, const store::StoreLimits& limits) override;
  std::vector<SchemaScript> schemaScripts() const override;
  const CatalogQueries& catalogQueries() const override;
  bool queuesWrites() const override { return true; }
  void sendQueuedWrites(store::StoreRun& run) override;
  // Adds the table of the log's employees before a shared run begins,
  // when it is missing.
  void prepareSharedRun() override;
  // Puts the cheaper change counters in place on a database made before
  // them, when it can have the tables for an instant.
  void prepareRun() override;

 private:
  // The engine's connection (the store core owns the engine).
  Connection& db_;
};

// The schema script spelled for PostgreSQL, and the objects the store adds
// to it (the filter's role, the order of the employees).
std::string postgresSchema();
const std::map<std::string, std::string>& postgresSpellings();
std::string postgresSupportObjects();

}  // namespace kvpl3::postgres
