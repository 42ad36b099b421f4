// The host's payroll function library over SQLite: settings, accumulations
// of payments and absences, worker variables, tax parameters and the tax
// table.
#include <algorithm>
#include <map>

#include "platform/sqlite/sqlite_run.h"
#include "platform/sqlite/sqlite_store.h"
#include "platform/store/exact_sum.h"
#include "platform/store/queries.h"
#include "run/core/values.h"

namespace kvpl3::sqlite {

namespace {

// The absence accumulation of the shared SQL, spelled as a join that starts
// from the group's concepts: each concept is one range of the employee's
// index, and no list of the group is built on every call. A group holds each
// concept once (its key), so the rows are the same.
// (employee, kind, first ISO date, last ISO date, group) -> (days, date)
constexpr char kAbsenceDaysByConcept[] =
    "SELECT S.DIAS, S.FECHA FROM AGRUPACION A CROSS JOIN AUSENCIAS S "
    "WHERE A.GRUPO = ?5 AND S.EMPLEADO = ?1 AND S.CONCEPTO = A.CONCEPTO AND S.TIPO = ?2 "
    "AND S.FECHA >= ?3 AND S.FECHA <= ?4";

// Codes compare as the store's code columns do: trailing blanks do not count.
std::string_view withoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The triggers the schema makes, by name, with their text as SQLite keeps
// it: made once in a database in memory.
const std::map<std::string, std::string>& schemaTriggers() {
  static const std::map<std::string, std::string> triggers = [] {
    std::map<std::string, std::string> made;
    sqlite3* memory = nullptr;
    if (sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(memory, (sqliteSchema() + sqliteSupportObjects()).c_str(), nullptr, nullptr,
                     nullptr) == SQLITE_OK) {
      sqlite3_stmt* query = nullptr;
      if (sqlite3_prepare_v2(memory, "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger'",
                             -1, &query, nullptr) == SQLITE_OK)
        while (sqlite3_step(query) == SQLITE_ROW)
          made.emplace(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
      sqlite3_finalize(query);
    }
    sqlite3_close(memory);
    return made;
  }();
  return triggers;
}

// True when every trigger of the database is one the schema makes, word
// for word, and the three that count the run's changes are there; no
// temporary trigger either.
bool onlySchemaTriggers(Database& db) {
  const std::map<std::string, std::string>& own = schemaTriggers();
  for (const char* counting : {"EMP_CAMBIO", "EMV_CAMBIO_ALTA", "EMV_CAMBIO"})
    if (own.count(counting) == 0) return false;
  Statement triggers(db,
                     "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' UNION ALL "
                     "SELECT name, sql FROM sqlite_temp_schema WHERE type = 'trigger'");
  int counted = 0;
  while (triggers.step()) {
    auto found = own.find(triggers.getText(0));
    if (found == own.end() || found->second != triggers.getText(1)) return false;
    if (found->first == "EMP_CAMBIO" || found->first == "EMV_CAMBIO_ALTA" ||
        found->first == "EMV_CAMBIO")
      ++counted;
  }
  return counted == 3;
}

}  // namespace

SqliteRun::SqliteRun(Database& db, int64_t runId, host::EmployeeRecord& emp,
                     host::TaxTableRecord& tim)
    : StoreRun(runId, emp, tim),
      db_(db),
      updateEmployee_(db, store::sql::kUpdateEmployee),
      payrollType_(db, store::sql::kPayrollType),
      getVariable_(db, store::sql::kGetVariable),
      putVariable_(db, store::sql::kPutVariable),
      addVariable_(db, store::sql::kAddVariable),
      addLogLine_(db, store::sql::kAddLogLine),
      setting_(db, store::sql::kSetting),
      paymentsOfEmployee_(db, store::sql::kPaymentsOfEmployee),
      conceptsOfGroup_(db, store::sql::kConceptsOfGroup),
      absenceDays_(db, kAbsenceDaysByConcept),
      workerVariable_(db, store::sql::kWorkerVariable),
      taxParameter_(db, store::sql::kTaxParameter),
      taxRow_(db, store::sql::kTaxRow) {
  if (!onlySchemaTriggers(db)) return;
  addToCounter_.emplace(db, "UPDATE CAMBIOS SET N = N + 1 WHERE TABLA = ? AND EMPLEADO = ?");
  newCounter_.emplace(db, "INSERT INTO CAMBIOS (TABLA, EMPLEADO, N) VALUES (?, ?, 1)");
  employeeOfEmp_.emplace(db, "SELECT EMPLEADO FROM EMP WHERE EMPLEADO = ?");
  employeeOfEmv_.emplace(db, "SELECT EMPLEADO FROM EMV WHERE EMPLEADO = ? AND VARIABLE = ?");
  // A connection whose triggers are already off counts nothing.
  int on = 0;
  if (sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &on) != SQLITE_OK ||
      on == 0 ||
      sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &on) != SQLITE_OK)
    return;
  countsChanges_ = true;
}

SqliteRun::~SqliteRun() {
  if (countsChanges_) sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

// The sum of the first column over the rows, independent of their order.
// The amounts of the rows (amount, ISO date) whose date is a real calendar
// date: the text range of the query lets through a date such as
// "2026-02-30", which is no day at all.
double SqliteRun::sumDatedAmounts(Statement& statement) {
  store::ExactSum sum;
  while (statement.step())
    if (!statement.isNull(0) && !statement.isNull(1) && store::isRealDate(statement.getText(1)))
      sum.add(statement.getDouble(0));
  return sum.value();
}

// The value stored for the concept and the key (the key exactly as
// written, letter case included); an ISO date comes back as its day
// number. The kinds and the flag do not take part in the look-up.
std::string SqliteRun::readSetting(const std::string& conceptCode, std::string_view key) {
  setting_.reset().bind(1, conceptCode).bind(2, key);
  if (!setting_.step()) return "";
  std::string value = setting_.getText(0);
  setting_.reset();
  return store::settingText(std::move(value));
}

std::vector<std::string> SqliteRun::readGroupConcepts(const std::string& groupCode) {
  std::vector<std::string> concepts;
  conceptsOfGroup_.reset().bind(1, groupCode);
  while (conceptsOfGroup_.step())
    concepts.emplace_back(withoutTrailingBlanks(conceptsOfGroup_.getText(0)));
  return concepts;
}

// The columns are read in place, without a text of their own.
void SqliteRun::readPayments(const std::string& employee, std::vector<Payment>& payments) {
  paymentsOfEmployee_.reset().bind(1, employee);
  sqlite3_stmt* row = paymentsOfEmployee_.handle();
  auto textAt = [row](int column) {
    const unsigned char* text = sqlite3_column_text(row, column);
    if (!text) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  };
  while (paymentsOfEmployee_.step()) {
    Payment& payment = payments.emplace_back();
    payment.conceptCode = withoutTrailingBlanks(textAt(0));
    if (sqlite3_column_type(row, 1) != SQLITE_NULL) payment.day = dayNumberFromIso(textAt(1));
    payment.hasAmount = sqlite3_column_type(row, 2) != SQLITE_NULL;
    if (payment.hasAmount) payment.amount = sqlite3_column_double(row, 2);
  }
}

std::string SqliteRun::readTaxParameter(const std::string& name, int64_t year) {
  taxParameter_.reset().bind(1, name).bind(2, year);
  if (!taxParameter_.step() || taxParameter_.isNull(0)) return "0";
  std::string text = store::taxParameterText(taxParameter_.getDouble(0));
  taxParameter_.reset();
  return text;
}

std::optional<std::string> SqliteRun::readPayrollType(const std::string& key) {
  payrollType_.reset().bind(1, key);
  if (!payrollType_.step()) return std::nullopt;
  std::string name = payrollType_.getText(1);
  payrollType_.reset();
  return name;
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
      .bind(3, store::firstDate(fromDay))
      .bind(4, store::lastDate(toDay))
      .bind(5, groupCode);
  return sumDatedAmounts(absenceDays_);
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

}  // namespace kvpl3::sqlite
