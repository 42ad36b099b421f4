#include "platform/store/store.h"

#include "platform/store/queries.h"
#include "platform/store/schema.h"
#include "platform/store/sql_session.h"
#include "platform/store/timestamp.h"

namespace kvpl3::store {

std::vector<std::string> Store::missingTables() {
  std::vector<std::string> missing;
  for (const TableInfo& table : schemaTables())
    if (!hasTable(table.name)) missing.push_back(table.name);
  return missing;
}

ApplyReport Store::applyRun(int64_t runId, const std::string& user) {
  ApplyReport report;
  inRunLock([&] { report = applySimulation(session(), runId, user, currentTimestamp()); });
  return report;
}

RevertReport Store::revertRun(int64_t runId, const std::string& user, bool force) {
  RevertReport report;
  inRunLock([&] { report = store::revertRun(session(), runId, user, force, currentTimestamp()); });
  return report;
}

std::vector<RunListing> Store::listRuns(const std::string& fromDate, const std::string& user) {
  return store::listRuns(session(), fromDate, user);
}

std::vector<ResultListing> Store::runResults(int64_t runId, const std::string& employee) {
  return listResults(session(), runId, employee);
}

std::pair<std::string, std::string> Store::runExport(int64_t runId) {
  return store::runExport(session(), runId);
}

std::optional<int64_t> Store::lastRunId() {
  std::vector<Row> rows = session().query(sql::kLastRun, {}, "Leyendo CORRIDAS");
  if (rows.empty() || isNull(rows[0][0])) return std::nullopt;
  return wholeOf(rows[0][0]);
}

std::vector<std::string> Store::logLines(int64_t runId) {
  std::vector<std::string> lines;
  for (const Row& row : session().query(sql::kLogLines, {runId}, "Leyendo RRU"))
    lines.push_back(textOf(row[0]));
  return lines;
}

std::vector<std::string> Store::settingConcepts() {
  std::vector<std::string> concepts;
  for (const Row& row : session().query(sql::kSettingConcepts, {}, "Leyendo POLITICA"))
    concepts.push_back(textOf(row[0]));
  return concepts;
}

}  // namespace kvpl3::store
