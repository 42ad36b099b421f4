// The host's payroll function library over SQLite: settings, accumulations
// of payments and absences, worker variables, tax parameters and the tax
// table.
#include <cstdio>

#include "platform/sqlite/sqlite_run.h"
#include "platform/store/exact_sum.h"
#include "platform/store/queries.h"
#include "run/values.h"

namespace kvpl3::sqlite {

namespace {

// Range ends as ISO texts. A first day below 1 puts no lower limit (any
// real date qualifies); a last day below 1 admits no date at all. Rows
// without a date never qualify.
std::string firstDate(int32_t day) { return day >= 1 ? isoFromDayNumber(day) : "0000-00-00"; }
std::string lastDate(int32_t day) { return day >= 1 ? isoFromDayNumber(day) : ""; }

}  // namespace

SqliteRun::SqliteRun(Database& db, int64_t runId, host::EmployeeRecord& emp,
                     host::TaxTableRecord& tim)
    : db_(db),
      runId_(runId),
      emp_(emp),
      tim_(tim),
      updateEmployee_(db, store::sql::kUpdateEmployee),
      payrollType_(db, store::sql::kPayrollType),
      getVariable_(db, store::sql::kGetVariable),
      putVariable_(db, store::sql::kPutVariable),
      addVariable_(db, store::sql::kAddVariable),
      addLogLine_(db, store::sql::kAddLogLine),
      setting_(db, store::sql::kSetting),
      paidInGroup_(db, store::sql::kPaidInGroup),
      absenceDays_(db, store::sql::kAbsenceDays),
      workerVariable_(db, store::sql::kWorkerVariable),
      taxParameter_(db, store::sql::kTaxParameter),
      taxRow_(db, store::sql::kTaxRow) {}

// The sum of the first column over the rows, independent of their order.
double SqliteRun::sumFirstColumn(Statement& statement) {
  store::ExactSum sum;
  while (statement.step())
    if (!statement.isNull(0)) sum.add(statement.getDouble(0));
  return sum.value();
}

// The value stored for the concept and the key (the key exactly as
// written, letter case included); an ISO date comes back as its day
// number. The kinds and the flag do not take part in the look-up.
std::string SqliteRun::VARCPTGEN(std::string_view key, std::string_view, std::string_view,
                                 std::string_view conceptCode, std::optional<uint8_t>) {
  setting_.reset().bind(1, clip(conceptCode)).bind(2, key);
  if (!setting_.step()) return "";
  std::string value = setting_.getText(0);
  setting_.reset();
  if (looksLikeIsoDate(value)) return std::to_string(dayNumberFromIso(value));
  return value;
}

double SqliteRun::O_SALPRO(std::string_view, std::string_view, std::string_view employee,
                           std::string_view group, int32_t fromDay, int32_t toDay, int32_t) {
  std::string groupCode = clip(group);
  if (groupCode.empty()) return 0;
  paidInGroup_.reset()
      .bind(1, clip(employee))
      .bind(2, firstDate(fromDay))
      .bind(3, lastDate(toDay))
      .bind(4, groupCode);
  return sumFirstColumn(paidInGroup_);
}

std::string SqliteRun::LEERESSO_P(std::string_view name, std::string_view year, int32_t,
                                  int32_t) {
  taxParameter_.reset().bind(1, clip(name)).bind(2, int64_t{wholeFromText(year)});
  if (!taxParameter_.step() || taxParameter_.isNull(0)) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", taxParameter_.getDouble(0));
  taxParameter_.reset();
  return text;
}

double SqliteRun::LEERVRBTRB(uint8_t variableNumber) {
  workerVariable_.reset().bind(1, clip(emp_.EMPLEADO)).bind(2, int64_t{variableNumber});
  if (!workerVariable_.step()) return 0;
  double value = workerVariable_.getDouble(0);
  workerVariable_.reset();
  return value;
}

double SqliteRun::O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                           std::string_view absenceKind, uint8_t) {
  std::string groupCode = clip(group);
  if (groupCode.empty()) return 0;
  absenceDays_.reset()
      .bind(1, clip(emp_.EMPLEADO))
      .bind(2, clip(absenceKind))
      .bind(3, firstDate(fromDay))
      .bind(4, lastDate(toDay))
      .bind(5, groupCode);
  return sumFirstColumn(absenceDays_);
}

// The class's row with DESDE < base <= HASTA (no HASTA: no upper end).
// Without a row the TIM record keeps what it held.
uint8_t SqliteRun::O_TABIMP(std::string_view taxClass, double baseUvt) {
  taxRow_.reset().bind(1, clip(taxClass)).bind(2, baseUvt).bind(3, baseUvt);
  if (!taxRow_.step()) return 0;
  tim_.TASA = taxRow_.getDouble(0);
  tim_.RESTA_UVT = taxRow_.getDouble(1);
  tim_.SUMA_UVT = taxRow_.getDouble(2);
  taxRow_.reset();
  return 1;
}

// A string literal of SQL: in quotes, each quote inside doubled.
std::string SqliteRun::FNSQLFMT(std::string_view value) {
  std::string literal = "'";
  for (char c : value) {
    if (c == '\'') literal += '\'';
    literal += c;
  }
  return literal + "'";
}

}  // namespace kvpl3::sqlite
