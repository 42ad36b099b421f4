// The host's payroll function library over SQLite: settings, accumulations
// of payments and absences, worker variables, tax parameters and the tax
// table.
#include <algorithm>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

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

// Every worker variable of an employee. (employee) -> (number, value)
constexpr char kWorkerVariablesOfEmployee[] =
    "SELECT NUMERO, VALOR FROM VARTRAB WHERE EMPLEADO = ?";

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
  onlySchemaTriggers_ = true;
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
  stopWriter();
  dropPaymentWindows();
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
  auto hold = holdConnection(setting_);
  setting_.reset().bind(1, conceptCode).bind(2, key);
  if (!setting_.step()) return "";
  std::string value = setting_.getText(0);
  setting_.reset();
  return store::settingText(std::move(value));
}

std::vector<std::string> SqliteRun::readGroupConcepts(const std::string& groupCode) {
  std::vector<std::string> concepts;
  auto hold = holdConnection(conceptsOfGroup_);
  conceptsOfGroup_.reset().bind(1, groupCode);
  while (conceptsOfGroup_.step())
    concepts.emplace_back(withoutTrailingBlanks(conceptsOfGroup_.getText(0)));
  return concepts;
}

// The columns are read in place, without a text of their own.
void SqliteRun::keepPayment(sqlite3_stmt* row, std::vector<Payment>& payments) {
  auto textAt = [row](int column) {
    const unsigned char* text = sqlite3_column_text(row, column);
    if (!text) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  };
  Payment& payment = payments.emplace_back();
  payment.conceptCode = withoutTrailingBlanks(textAt(0));
  if (sqlite3_column_type(row, 1) != SQLITE_NULL) payment.day = dayNumberFromIso(textAt(1));
  payment.hasAmount = sqlite3_column_type(row, 2) != SQLITE_NULL;
  if (payment.hasAmount) payment.amount = sqlite3_column_double(row, 2);
}

void SqliteRun::readPayments(const std::string& employee, std::vector<Payment>& payments) {
  if (paymentsFromWindow(employee, payments)) return;
  auto hold = holdConnection(paymentsOfEmployee_);
  paymentsOfEmployee_.reset().bind(1, employee);
  while (paymentsOfEmployee_.step()) keepPayment(paymentsOfEmployee_.handle(), payments);
}

// The second connection: read-only, its own statement, each window read
// in one read transaction. It never waits long for a lock (a checkpoint of
// another connection): a window it cannot read is read on the run's
// connection instead.
class SqliteRun::PaymentReader {
 public:
  static std::unique_ptr<PaymentReader> open(const char* path) {
    auto reader = std::make_unique<PaymentReader>();
    if (sqlite3_open_v2(path, &reader->db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
      return nullptr;
    sqlite3_extended_result_codes(reader->db_, 1);
    sqlite3_busy_timeout(reader->db_, 1000);
    // Each employee's rows are read once, from pages next to the last
    // ones: a small page cache serves them, and keeps the run's memory low.
    sqlite3_exec(reader->db_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v2(reader->db_, store::sql::kPaymentsOfEmployee, -1, &reader->payments_,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(reader->db_, kWorkerVariablesOfEmployee, -1, &reader->variables_,
                           nullptr) != SQLITE_OK)
      return nullptr;
    return reader;
  }
  PaymentReader() = default;
  ~PaymentReader() {
    sqlite3_finalize(variables_);
    sqlite3_finalize(payments_);
    sqlite3_close_v2(db_);
  }
  PaymentReader(const PaymentReader&) = delete;
  PaymentReader& operator=(const PaymentReader&) = delete;

  // Reads the window's payments; marks it failed when any read fails.
  void read(PaymentWindow& window) noexcept {
    try {
      window.failed = !readAll(window);
    } catch (...) {
      window.failed = true;
    }
    if (window.failed) {
      window.payments.clear();
      window.workerVariables.clear();
    }
    sqlite3_reset(payments_);
    sqlite3_reset(variables_);
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  bool readAll(PaymentWindow& window) {
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    for (const std::string& code : window.codes) {
      std::vector<Payment>& payments = window.payments[code];
      if (!payments.empty()) continue;  // a code selected twice
      sqlite3_reset(payments_);
      if (sqlite3_bind_text(payments_, 1, code.data(), static_cast<int>(code.size()),
                            SQLITE_STATIC) != SQLITE_OK)
        return false;
      int rc;
      while ((rc = sqlite3_step(payments_)) == SQLITE_ROW) keepPayment(payments_, payments);
      if (rc != SQLITE_DONE) return false;
      // A variable without a value reads as 0, as LEERVRBTRB's does.
      std::vector<std::pair<int64_t, double>>& variables = window.workerVariables[code];
      sqlite3_reset(variables_);
      if (sqlite3_bind_text(variables_, 1, code.data(), static_cast<int>(code.size()),
                            SQLITE_STATIC) != SQLITE_OK)
        return false;
      while ((rc = sqlite3_step(variables_)) == SQLITE_ROW)
        variables.emplace_back(sqlite3_column_int64(variables_, 0),
                               sqlite3_column_double(variables_, 1));
      if (rc != SQLITE_DONE) return false;
    }
    sqlite3_reset(payments_);
    sqlite3_reset(variables_);
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* payments_ = nullptr;
  sqlite3_stmt* variables_ = nullptr;
};

// The second connection sees what the run's would only when the file is
// in write-ahead-log mode (a reader of a file with a rollback journal
// would also hold up the run's writes), the run holds the write lock,
// nothing of the run's writes can change PAGOS or VARTRAB (no trigger but
// the schema's), and both are the file's own (no temporary object of the
// run's connection stands in for them).
bool SqliteRun::openPaymentReader() {
  if (paymentReader_) return true;
  if (paymentReaderUnavailable_) return false;
  paymentReaderUnavailable_ = true;
  if (!onlySchemaTriggers_) return false;
  auto hold = holdConnection();
  const char* path = sqlite3_db_filename(db_.handle(), "main");
  if (!path || !*path) return false;
  try {
    Statement mode(db_, "PRAGMA main.journal_mode");
    if (!mode.step() || mode.getText(0) != "wal") return false;
    mode.reset();
    Statement temporary(
        db_, "SELECT 1 FROM sqlite_temp_schema WHERE name IN ('PAGOS', 'VARTRAB') COLLATE NOCASE");
    if (temporary.step()) return false;
  } catch (const store::StoreError&) {
    return false;
  }
  paymentReader_ = PaymentReader::open(path);
  if (!paymentReader_) return false;
  paymentReaderUnavailable_ = false;
  return true;
}

const SqliteRun::PaymentWindow* SqliteRun::currentWindow() {
  if (!readPaymentsAhead_ || paymentReaderUnavailable_ || nextSelected_ == 0) return nullptr;
  // Without the write lock (the database ended the run's transaction)
  // another connection may have changed PAGOS since the window was read.
  if (writerThread_ ? !connection_.writing()
                    : sqlite3_txn_state(db_.handle(), "main") != SQLITE_TXN_WRITE)
    return nullptr;
  std::size_t current = nextSelected_ - 1;
  auto holds = [current](const PaymentWindow& window) {
    return window.first <= current && current < window.end;
  };
  if (!holds(paymentWindow_)) {
    if (nextPaymentWindow_) {
      paymentWorker_.join();
      if (holds(*nextPaymentWindow_)) paymentWindow_ = std::move(*nextPaymentWindow_);
      nextPaymentWindow_.reset();
    }
    if (!holds(paymentWindow_)) {
      if (!openPaymentReader()) return nullptr;
      paymentWindow_ = PaymentWindow{};
      paymentWindow_.first = current;
      paymentWindow_.end = std::min(current + kPaymentWindow, selected_.size());
      paymentWindow_.codes = windowCodes(paymentWindow_.first, paymentWindow_.end);
      paymentReader_->read(paymentWindow_);
    }
    if (!paymentWindow_.failed) ++paymentWindowsRead_;
    if (paymentWindow_.end < selected_.size()) readNextPaymentWindow(paymentWindow_.end);
  }
  return paymentWindow_.failed ? nullptr : &paymentWindow_;
}

bool SqliteRun::paymentsFromWindow(const std::string& employee, std::vector<Payment>& payments) {
  if (!currentWindow()) return false;
  auto found = paymentWindow_.payments.find(employee);
  if (found == paymentWindow_.payments.end()) return false;
  // Taken once: the same code asked again later is read again.
  payments = std::move(found->second);
  paymentWindow_.payments.erase(found);
  return true;
}

void SqliteRun::readNextPaymentWindow(std::size_t first) {
  auto next = std::make_unique<PaymentWindow>();
  next->first = first;
  next->end = std::min(first + kPaymentWindow, selected_.size());
  next->codes = windowCodes(next->first, next->end);
  PaymentWindow* window = next.get();
  PaymentReader* reader = paymentReader_.get();
  try {
    paymentWorker_ = std::thread([reader, window] { reader->read(*window); });
  } catch (const std::system_error&) {
    return;  // no thread: the window is read when the run gets there
  }
  nextPaymentWindow_ = std::move(next);
}

void SqliteRun::dropPaymentWindows() {
  if (paymentWorker_.joinable()) paymentWorker_.join();
  nextPaymentWindow_.reset();
  paymentWindow_ = PaymentWindow{};
}

std::string SqliteRun::readTaxParameter(const std::string& name, int64_t year) {
  auto hold = holdConnection(taxParameter_);
  taxParameter_.reset().bind(1, name).bind(2, year);
  if (!taxParameter_.step() || taxParameter_.isNull(0)) return "0";
  std::string text = store::taxParameterText(taxParameter_.getDouble(0));
  taxParameter_.reset();
  return text;
}

std::optional<std::string> SqliteRun::readPayrollType(const std::string& key) {
  auto hold = holdConnection(payrollType_);
  payrollType_.reset().bind(1, key);
  if (!payrollType_.step()) return std::nullopt;
  std::string name = payrollType_.getText(1);
  payrollType_.reset();
  return name;
}

double SqliteRun::LEERVRBTRB(uint8_t variableNumber) {
  std::string employee = clip(emp_.EMPLEADO);
  if (const PaymentWindow* window = currentWindow()) {
    auto found = window->workerVariables.find(employee);
    if (found != window->workerVariables.end()) {
      for (const auto& [number, value] : found->second)
        if (number == variableNumber) return value;
      return 0;
    }
  }
  auto hold = holdConnection(workerVariable_);
  workerVariable_.reset().bind(1, employee).bind(2, int64_t{variableNumber});
  if (!workerVariable_.step()) return 0;
  double value = workerVariable_.getDouble(0);
  workerVariable_.reset();
  return value;
}

double SqliteRun::O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                           std::string_view absenceKind, uint8_t) {
  std::string groupCode = clip(group);
  if (groupCode.empty()) return 0;
  auto hold = holdConnection(absenceDays_);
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
  auto hold = holdConnection(taxRow_);
  taxRow_.reset().bind(1, clip(taxClass)).bind(2, baseUvt).bind(3, baseUvt);
  if (!taxRow_.step()) return 0;
  tim_.TASA = taxRow_.getDouble(0);
  tim_.RESTA_UVT = taxRow_.getDouble(1);
  tim_.SUMA_UVT = taxRow_.getDouble(2);
  taxRow_.reset();
  return 1;
}

}  // namespace kvpl3::sqlite
