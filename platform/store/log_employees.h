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
#include <string_view>
#include <vector>

#include "platform/store/sql_session.h"

namespace kvpl3::store {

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

// The marks of a run as it goes: the run's data files call these. A run of
// a million employees keeps a million marks until it is stored, so they are
// kept packed: the codes one after another in one text, and per mark its
// first line and where its code ends.
class LogEmployeeMarks {
 public:
  // A line of the log was stored.
  void lineWritten() { ++lines_; }
  // The run moved to the employee (the code without trailing blanks).
  void nextEmployee(std::string_view employee) {
    codes_.append(employee);
    marks_.push_back({lines_ + 1, codes_.size(), true});
  }
  // The selection ended; later calls add nothing.
  void endOfSelection() {
    if (ended_) return;
    ended_ = true;
    marks_.push_back({lines_ + 1, codes_.size(), false});
  }
  std::size_t size() const { return marks_.size(); }
  // The employee of mark k; nothing for the run's own lines.
  std::optional<std::string_view> employee(std::size_t k) const {
    if (!marks_[k].hasEmployee) return std::nullopt;
    std::size_t begin = k == 0 ? 0 : marks_[k - 1].codeEnd;
    return std::string_view(codes_).substr(begin, marks_[k].codeEnd - begin);
  }
  int64_t firstLine(std::size_t k) const { return marks_[k].firstLine; }

 private:
  struct Mark {
    int64_t firstLine;
    std::size_t codeEnd;  // where its code ends in codes_
    bool hasEmployee;
  };
  int64_t lines_ = 0;
  bool ended_ = false;
  std::string codes_;
  std::vector<Mark> marks_{{1, 0, false}};
};

// Adds the run's marks to KVPL3_BITACORA_EMP (which must exist), inside
// the transaction that is open.
void storeLogEmployees(SqlSession& db, int64_t runId, const LogEmployeeMarks& marks);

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
