// Which employee a run was processing when it wrote each of its log lines.
// A traced employee's lines carry no banner of their own, so the run keeps,
// for each employee of its selection, the number of the first line written
// after the employee became the current one (lines are numbered from 1 in
// the order written). The employee's lines are those from its mark up to
// the next mark. The first mark, numbered 0, stands for the run's own lines
// before its first employee, and the end of the selection gets a mark of
// its own, so that the run's closing lines belong to nobody.
//
// The marks are kept with the run in KVPL3_BITACORA_EMP (CORRIDA, ORDEN,
// EMPLEADO, PRIMERA_LINEA), EMPLEADO NULL for the run's own lines. The table
// is created by the first run that stores marks, so a database of an
// earlier kvpl3 gets it then; its runs from before have no marks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/sql_session.h"

namespace kvpl3::store {

struct LogEmployee {
  std::optional<std::string> employee;  // nothing: the run's own lines
  int64_t firstLine = 1;
};

inline constexpr char kLogEmployeesTable[] = "KVPL3_BITACORA_EMP";
// Both engines take this spelling.
inline constexpr char kCreateLogEmployees[] =
    "CREATE TABLE KVPL3_BITACORA_EMP (\n"
    "  CORRIDA       BIGINT NOT NULL,\n"
    "  ORDEN         BIGINT NOT NULL,\n"
    "  EMPLEADO      TEXT,\n"
    "  PRIMERA_LINEA BIGINT NOT NULL,\n"
    "  PRIMARY KEY (CORRIDA, ORDEN)\n"
    ")";
inline constexpr char kIndexLogEmployees[] =
    "CREATE INDEX KVPL3_BITACORA_EMP_EMPLEADO ON KVPL3_BITACORA_EMP (CORRIDA, EMPLEADO)";

// The marks of a run as it goes: the run's data files call these.
class LogEmployeeMarks {
 public:
  // A line of the log was stored.
  void lineWritten() { ++lines_; }
  // The run moved to the employee (the code without trailing blanks).
  void nextEmployee(std::string employee) { marks_.push_back({std::move(employee), lines_ + 1}); }
  // The selection ended; later calls add nothing.
  void endOfSelection() {
    if (ended_) return;
    ended_ = true;
    marks_.push_back({std::nullopt, lines_ + 1});
  }
  const std::vector<LogEmployee>& marks() const { return marks_; }

 private:
  int64_t lines_ = 0;
  bool ended_ = false;
  std::vector<LogEmployee> marks_{{std::nullopt, 1}};
};

// Adds the run's marks to KVPL3_BITACORA_EMP (which must exist), inside
// the transaction that is open.
void storeLogEmployees(SqlSession& db, int64_t runId, const std::vector<LogEmployee>& marks);

// The ranges of line numbers [first, end) that the employee's marks cover
// in the run, in order; `end` is nothing for a range that runs to the last
// line. Empty when the employee is not in the run's selection.
struct LineRange {
  int64_t first = 1;
  std::optional<int64_t> end;
};
std::vector<LineRange> employeeLineRanges(SqlSession& db, int64_t runId,
                                          const std::string& employee);
// True when the run kept marks (the table must exist).
bool runHasLogEmployees(SqlSession& db, int64_t runId);

// Hands the run's lines of the ranges to `line`, a page at a time; returns
// how many were handed.
int64_t forEachLineIn(SqlSession& db, int64_t runId, const std::vector<LineRange>& ranges,
                      const std::function<void(const std::string&)>& line);

}  // namespace kvpl3::store
