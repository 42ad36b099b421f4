#include "platform/store/store.h"

#include "platform/store/schema.h"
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

std::optional<ExportedRun> Store::exportedRun(int64_t runId) {
  return readExportedRun(session(), runId);
}

}  // namespace kvpl3::store
