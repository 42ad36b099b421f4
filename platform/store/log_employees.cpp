/*
 * Stores the marks that tie a run's log lines to its employees, and reads them back to find one
 * employee's lines. storeLogEmployees writes each mark under its index as ORDEN;
 * employeeLineRanges pairs consecutive marks into line ranges, and forEachLineIn turns those into
 * rows of RRU. The pairing relies on ORDEN having no gaps within a run.
 */
#include "platform/store/log_employees.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kvpl3::store {

namespace {

constexpr char kAddMark[] =
    "INSERT INTO KVPL3_BITACORA_EMP (CORRIDA, ORDEN, EMPLEADO, PRIMERA_LINEA) VALUES (?, ?, ?, ?)";
// LogEmployeeMarks starts out holding mark 0, so this row exists even for a stored run that
// selected nobody.
constexpr char kRunMarked[] = "SELECT 1 FROM KVPL3_BITACORA_EMP WHERE CORRIDA = ? AND ORDEN = 0";
// Each mark of the employee with the first line of the mark after it.
constexpr char kEmployeeRanges[] =
    "SELECT B.PRIMERA_LINEA, N.PRIMERA_LINEA FROM KVPL3_BITACORA_EMP B LEFT JOIN "
    "KVPL3_BITACORA_EMP N ON N.CORRIDA = B.CORRIDA AND N.ORDEN = B.ORDEN + 1 WHERE B.CORRIDA = ? "
    "AND B.EMPLEADO = ? ORDER BY B.ORDEN";
constexpr char kFirstLineAt[] =
    "SELECT ID, LINEA FROM RRU WHERE CORRIDA = ? ORDER BY ID LIMIT ? OFFSET ?";
constexpr char kLinesAfter[] =
    "SELECT ID, LINEA FROM RRU WHERE CORRIDA = ? AND ID > ? ORDER BY ID LIMIT ?";
constexpr int64_t kPage = 1000;

// Marks go in groups of rows per statement, so that a large selection
// takes few round trips to a database server.
constexpr std::size_t kMarksPerStatement = 200;

const char* addMarks() {
  static const std::string sql = [] {
    std::string text =
        "INSERT INTO KVPL3_BITACORA_EMP (CORRIDA, ORDEN, EMPLEADO, PRIMERA_LINEA) VALUES ";
    for (std::size_t i = 0; i < kMarksPerStatement; ++i)
      text += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
    return text;
  }();
  return sql.c_str();
}

}  // namespace

void storeLogEmployees(SqlSession& db, int64_t runId, const LogEmployeeMarks& marks) {
  const char* context = "Guardando los empleados del log";
  auto employeeValue = [&](std::size_t k) {
    std::optional<std::string_view> employee = marks.employee(k);
    return employee ? Value(std::string(*employee)) : Value();
  };
  std::vector<Value> group;
  std::size_t i = 0;
  // Full groups share one prepared text and the rest go singly: 450 marks take two statements of
  // 200 and then 50 of one row.
  for (; i + kMarksPerStatement <= marks.size(); i += kMarksPerStatement) {
    group.clear();
    for (std::size_t k = i; k < i + kMarksPerStatement; ++k)
      group.insert(group.end(),
                   {runId, static_cast<int64_t>(k), employeeValue(k), marks.firstLine(k)});
    db.query(addMarks(), group, context);
  }
  for (; i < marks.size(); ++i)
    db.query(kAddMark, {runId, static_cast<int64_t>(i), employeeValue(i), marks.firstLine(i)},
             context);
}

bool runHasLogEmployees(SqlSession& db, int64_t runId) {
  return !db.query(kRunMarked, {runId}, "Leyendo los empleados del log").empty();
}

std::vector<LineRange> employeeLineRanges(SqlSession& db, int64_t runId,
                                          const std::string& employee) {
  std::vector<LineRange> ranges;
  for (const Row& row :
       db.query(kEmployeeRanges, {runId, employee}, "Leyendo los empleados del log")) {
    // The second column is NULL when no mark follows, which leaves the range open to the last
    // line.
    LineRange range{wholeOf(row[0]), std::nullopt};
    if (!isNull(row[1])) range.end = wholeOf(row[1]);
    ranges.push_back(range);
  }
  return ranges;
}

int64_t forEachLineIn(SqlSession& db, int64_t runId, const std::vector<LineRange>& ranges,
                      const std::function<void(const std::string&)>& line) {
  int64_t handed = 0;
  for (const LineRange& range : ranges) {
    int64_t left = range.end ? *range.end - range.first : std::numeric_limits<int64_t>::max();
    // Two marks with the same first line give an empty range, as for an employee who wrote
    // nothing.
    if (left <= 0) continue;
    // Line numbers are positions in ID order, not IDs, so the start is found by offset: range [5,
    // 8) skips 4 rows and takes 3. Later pages continue from the last ID read, which avoids
    // counting past the skipped rows again.
    std::vector<Row> page =
        db.query(kFirstLineAt, {runId, std::min(left, kPage), range.first - 1}, "Leyendo RRU");
    while (!page.empty()) {
      for (const Row& row : page) line(textOf(row[1]));
      handed += static_cast<int64_t>(page.size());
      left -= static_cast<int64_t>(page.size());
      // A short page means the run has no more lines, which is what ends an open range; a bounded
      // one of 2500 lines stops after pages of 1000, 1000 and 500.
      if (left <= 0 || static_cast<int64_t>(page.size()) < kPage) break;
      int64_t last = wholeOf(page.back()[0]);
      page = db.query(kLinesAfter, {runId, last, std::min(left, kPage)}, "Leyendo RRU");
    }
  }
  return handed;
}

}  // namespace kvpl3::store
