/*
 * Implements the store operations that need nothing engine-specific beyond the protected virtual
 * methods. Plain reads send shared SQL through session() and convert the rows; demo data, inserted
 * rows and settings are written inside inTransaction, while applying and reverting a run go
 * through inRunLock. The run history methods mostly forward to free functions that take the
 * session. The database check first collects what it needs into one CheckData, and only then looks
 * for problems and warnings in it.
 */
#include "platform/store/store.h"

#include <set>

#include "platform/store/check.h"
#include "platform/store/demo_payroll.h"
#include "platform/store/log_employees.h"
#include "platform/store/queries.h"
#include "platform/store/schema.h"
#include "platform/store/sql_session.h"
#include "platform/store/store_run.h"
#include "platform/store/timestamp.h"
#include "run/core/values.h"

namespace kvpl3::store {

std::vector<std::string> Store::missingTables() {
  std::vector<std::string> missing;
  for (const TableInfo& table : schemaTables())
    if (!hasTable(table.name)) missing.push_back(table.name);
  return missing;
}

std::vector<std::string> Store::missingColumns() {
  static const std::set<std::string> kHistory = {"CORRIDAS",       "RRU",     "RESULTADOS",
                                                 "RESULTADOS_EMV", "CAMBIOS", "CORRIDAS_CAMBIOS"};
  std::vector<std::string> missing;
  for (const TableInfo& table : schemaTables()) {
    // A history table that is absent altogether is skipped here, since missingTables already names
    // it; otherwise each of its columns would be listed as well.
    if (kHistory.count(table.name) == 0 || !hasTable(table.name)) continue;
    std::set<std::string> present;
    // Both sides are put in upper case before comparing, because engines differ in the case they
    // report: PostgreSQL folds unquoted names to lower case.
    for (const std::string& name : columnsOf(table.name)) present.insert(upper(name));
    for (const ColumnInfo& column : table.columns)
      if (present.count(upper(column.name)) == 0) missing.push_back(table.name + "." + column.name);
  }
  return missing;
}

ApplyReport Store::applyRun(int64_t runId, const std::string& user) {
  ApplyReport report;
  // The work returns nothing to inRunLock, so the report leaves through the captured variable. The
  // timestamp is taken inside the work, after any wait for the lock, not when the call was made.
  // If the work throws, the transaction is rolled back and no report is returned.
  inRunLock([&] { report = applySimulation(session(), runId, user, currentTimestamp()); });
  return report;
}

RevertReport Store::revertRun(int64_t runId, const std::string& user, bool force) {
  RevertReport report;
  // The store:: prefix is needed: inside the class the plain name finds this method, not the free
  // function that does the work. The same holds for the other forwarding methods that share a name
  // with their function.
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

StoredExport Store::storedExport(int64_t runId) { return store::storedExport(session(), runId); }

std::string Store::exportPiece(int64_t runId, const StoredExport& stored, std::size_t index) {
  return store::exportPiece(session(), runId, stored, index);
}

std::string Store::forEachExportPiece(int64_t runId,
                                      const std::function<void(const std::string&)>& piece) {
  return store::forEachExportPiece(session(), runId, piece);
}

std::optional<ExportedRun> Store::exportedRun(int64_t runId) {
  return readExportedRun(session(), runId);
}

std::optional<std::vector<std::string>> Store::employeesSelectedBy(std::string_view) {
  return std::nullopt;
}

std::optional<int64_t> Store::lastRunId() {
  std::vector<Row> rows = session().query(sql::kLastRun, {}, "Leyendo CORRIDAS");
  // No row and a single NULL both mean that there is no run to report.
  if (rows.empty() || isNull(rows[0][0])) return std::nullopt;
  return wholeOf(rows[0][0]);
}

std::vector<std::string> Store::logLines(int64_t runId) {
  std::vector<std::string> lines;
  for (const Row& row : session().query(sql::kLogLines, {runId}, "Leyendo RRU"))
    lines.push_back(textOf(row[0]));
  return lines;
}

int64_t Store::forEachLogLine(int64_t runId, const std::function<void(const std::string&)>& line,
                              std::string_view employee) {
  // The refusals go from general to specific, so the message names the first cause that applies:
  // no such run, no record of employees, employee not selected. An employee code that is empty
  // after clipping is no filter at all and goes to the two-argument overload, which an engine may
  // override.
  std::string code = clip(employee);
  if (code.empty()) return forEachLogLine(runId, line);
  const std::string run = "la corrida " + std::to_string(runId);
  if (session().query(sql::kRunRow, {runId}, "Leyendo CORRIDAS").empty())
    throw LogByEmployeeRefused(run + " no existe");
  // The table is looked for first, and the short circuit keeps runHasLogEmployees from querying a
  // database that lacks it.
  if (!hasTable(kLogEmployeesTable) || !runHasLogEmployees(session(), runId))
    throw LogByEmployeeRefused(
        run + " no guardó qué empleado escribió cada línea del log (es de una versión anterior " +
        "de kvpl3); vea su log completo sin --empleado");
  std::vector<LineRange> ranges = employeeLineRanges(session(), runId, code);
  // Only an empty list of ranges is refused. An employee who was selected but wrote nothing is a
  // valid case that returns 0, so employeeLineRanges must not give an empty list for it.
  if (ranges.empty())
    throw LogByEmployeeRefused("el empleado " + code + " no está en " + run +
                               " (la corrida no lo seleccionó)");
  return forEachLineIn(session(), runId, ranges, line);
}

std::vector<std::string> Store::settingConcepts() {
  std::vector<std::string> concepts;
  for (const Row& row : session().query(sql::kSettingConcepts, {}, "Leyendo POLITICA"))
    concepts.push_back(textOf(row[0]));
  return concepts;
}

void Store::loadSystemValues(host::SystemValuesRecord& vsy) {
  std::vector<Row> rows = session().query(sql::kSystemValues, {}, "Leyendo VSY");
  if (rows.empty()) {
    vsy = noSystemValues();
    return;
  }
  const Row& row = rows[0];
  // The values are taken by position, four numbers and then a text, so the column order of
  // kSystemValues and the parameters of systemValuesFromRow must change together.
  vsy = systemValuesFromRow(realOf(row[0]), realOf(row[1]), realOf(row[2]), realOf(row[3]),
                            textOf(row[4]));
}

void Store::loadDemo() {
  // One transaction spans all the tables, so a refused row leaves no partly loaded demo.
  inTransaction("loadDemo", [&] {
    for (const TableRows& rows : demoPayroll()) addRows(rows);
  });
}

void Store::insertRows(const TableRows& rows) {
  inTransaction("insertRows", [&] { addRows(rows); });
}

void Store::setSetting(std::string_view conceptCode, std::string_view key, std::string_view value) {
  inTransaction("setSetting", [&] {
    // Only the concept code is clipped; the key and the value are stored exactly as given, which
    // matters because the run compares keys exactly.
    session().query(sql::kSetSetting, {clip(conceptCode), std::string(key), std::string(value)},
                    "Guardando la política");
  });
}

CheckFindings Store::review(const CheckRequest& request) {
  SqlSession& db = session();
  auto read = [&](const char* sql, const std::vector<Value>& params = {}) {
    return db.query(sql, params, "Revisando la base de datos");
  };
  CheckData data;
  for (const Row& row : read(sql::kAllSettings))
    data.settings.push_back({textOf(row[0]), textOf(row[1]), textOf(row[2])});
  for (const Row& row : read(sql::kAllGroups)) data.groups.push_back(textOf(row[0]));
  for (const Row& row : read(sql::kGroupConcepts))
    data.groupConcepts.emplace_back(textOf(row[0]), textOf(row[1]));
  // A missing row and a NULL value both give nullopt, which keeps an absent UVT distinct from one
  // stored as 0.
  auto uvtOf = [&](int64_t year) -> std::optional<double> {
    std::vector<Row> uvt = read(sql::kTaxParameter, {std::string("UVT"), year});
    if (uvt.empty() || isNull(uvt[0][0])) return std::nullopt;
    return realOf(uvt[0][0]);
  };
  // The year before is read too: for 2026 the checks receive the UVT of 2026 and of 2025.
  const int64_t year = wholeFromText(request.year);
  data.uvtOfYear = uvtOf(year);
  data.uvtOfPreviousYear = uvtOf(year - 1);
  std::vector<Row> policy = read(sql::kPolicyClass);
  if (!policy.empty()) data.policyClass = textOf(policy[0][0]);
  for (const Row& row : read(sql::kEmployeesWithoutType))
    data.employeesWithoutType.emplace_back(textOf(row[0]), textOf(row[1]));
  for (const Row& row : read(sql::kTaxTableRows)) {
    TaxTableBand band{textOf(row[0]), realOf(row[1]), std::nullopt};
    // A NULL upper limit leaves `to` without a value, so the checks can tell such a band from one
    // that ends at a number.
    if (!isNull(row[2])) band.to = realOf(row[2]);
    data.taxBands.push_back(band);
  }
  for (const Row& row : read(sql::kPercentsAbove100))
    data.percentsAbove100.emplace_back(textOf(row[0]), realOf(row[1]));
  for (const Row& row : read(sql::kStoredDates))
    data.storedDates.emplace_back(textOf(row[0]), textOf(row[1]));
  for (const TextColumnQuery& column : storedTextQueries())
    for (const Row& row : read(column.sql.c_str()))
      data.storedTexts.push_back({column.table, column.column, textOf(row[0])});
  // Queries by period need both dates. With only one given they are skipped and add no entry to
  // data.counted, which differs from an entry whose total is 0.
  const bool period = !request.from.empty() && !request.to.empty();
  for (const CountedQuery& query : countedQueries()) {
    if (query.period && !period) continue;
    CountedCodes counted{query.kind, query.table, {}, 0};
    std::vector<Value> params;
    // The start is bound before the end, and the same values serve both the query of codes and its
    // count, so the two must take their placeholders in this order.
    if (query.period) params = {request.from, request.to};
    for (const Row& row : read(query.sql.c_str(), params))
      counted.codes.emplace_back(textOf(row[0]), wholeOf(row[1]));
    std::vector<Row> total = read(query.count.c_str(), params);
    if (!total.empty()) counted.total = wholeOf(total[0][0]);
    data.counted.push_back(std::move(counted));
  }
  CheckFindings found;
  found.findings = findProblems(data, request);
  for (const CheckFinding& finding : found.findings) found.problems.push_back(finding.line());
  for (CheckFinding& finding : findWarnings(data, request)) {
    // The line is built before the move, which may leave the finding's message empty. Appending
    // here, after the problems are in place, keeps found.findings with problems first.
    found.warnings.push_back(finding.line());
    found.findings.push_back(std::move(finding));
  }
  return found;
}

}  // namespace kvpl3::store
