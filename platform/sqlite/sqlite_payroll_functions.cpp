// The host's payroll function library over SQLite: settings, accumulations
// of payments and absences, worker variables, tax parameters and the tax
// table.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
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
// Every absence row of an employee. (employee) -> (concept, kind, date, days)
constexpr char kAbsencesOfEmployee[] =
    "SELECT CONCEPTO, TIPO, FECHA, DIAS FROM AUSENCIAS WHERE EMPLEADO = ?";
// Every employee variable of an employee. (employee) -> (variable, value,
// payroll code)
constexpr char kEmployeeVariablesOfEmployee[] =
    "SELECT VARIABLE, VALOR, COD_NOM FROM EMV WHERE EMPLEADO = ?";
// The whole tax table.
constexpr char kAllTaxRows[] =
    "SELECT CLASE, DESDE, HASTA, TASA, RESTA_UVT, SUMA_UVT FROM TABLA_IMP";

// Codes compare as the store's code columns do: trailing blanks do not count.
std::string_view withoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The triggers and tables the schema makes, by type and name, with their
// text as SQLite keeps it: made once in a database in memory.
const std::map<std::pair<std::string, std::string>, std::string>& schemaObjects() {
  static const std::map<std::pair<std::string, std::string>, std::string> objects = [] {
    std::map<std::pair<std::string, std::string>, std::string> made;
    sqlite3* memory = nullptr;
    if (sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(memory, (sqliteSchema() + sqliteSupportObjects()).c_str(), nullptr, nullptr,
                     nullptr) == SQLITE_OK) {
      sqlite3_stmt* query = nullptr;
      if (sqlite3_prepare_v2(memory,
                             "SELECT type, name, sql FROM sqlite_schema "
                             "WHERE type IN ('trigger', 'table')",
                             -1, &query, nullptr) == SQLITE_OK)
        while (sqlite3_step(query) == SQLITE_ROW)
          made.emplace(
              std::pair{std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))),
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 1)))},
              reinterpret_cast<const char*>(sqlite3_column_text(query, 2)));
      sqlite3_finalize(query);
    }
    sqlite3_close(memory);
    return made;
  }();
  return objects;
}

const std::map<std::string, std::string>& schemaTriggers() {
  static const std::map<std::string, std::string> triggers = [] {
    std::map<std::string, std::string> made;
    for (const auto& [key, sql] : schemaObjects())
      if (key.first == "trigger") made.emplace(key.second, sql);
    return made;
  }();
  return triggers;
}

// True when the file's table is the one the schema makes, word for word
// (its columns' types and collations, STRICT), and no temporary object of
// the connection takes its name.
bool isSchemaTable(Database& db, const char* table) {
  auto own = schemaObjects().find({"table", table});
  if (own == schemaObjects().end()) return false;
  try {
    Statement stored(db, "SELECT sql FROM main.sqlite_schema WHERE type = 'table' AND name = ?");
    stored.bind(1, std::string_view(table));
    if (!stored.step() || stored.isNull(0) || stored.getText(0) != own->second) return false;
    stored.reset();
    Statement temporary(db, "SELECT 1 FROM sqlite_temp_schema WHERE name = ? COLLATE NOCASE");
    temporary.bind(1, std::string_view(table));
    return !temporary.step();
  } catch (const store::StoreError&) {
    return false;
  }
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
  endGathering();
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

namespace {

// A text column's bytes where SQLite holds them (empty for NULL), valid
// until the row's next step or reset.
std::string_view columnText(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(row, column))};
}

}  // namespace

// The columns are read in place, without a text of their own.
void SqliteRun::keepPayment(sqlite3_stmt* row, std::vector<Payment>& payments) {
  Payment& payment = payments.emplace_back();
  payment.conceptCode = withoutTrailingBlanks(columnText(row, 0));
  if (sqlite3_column_type(row, 1) != SQLITE_NULL)
    payment.day = dayNumberFromIso(columnText(row, 1));
  payment.hasAmount = sqlite3_column_type(row, 2) != SQLITE_NULL;
  if (payment.hasAmount) payment.amount = sqlite3_column_double(row, 2);
}

void SqliteRun::readPayments(const std::string& employee, std::vector<Payment>& payments) {
  if (paymentsFromWindow(employee, payments)) return;
  auto hold = holdConnection(paymentsOfEmployee_);
  paymentsOfEmployee_.reset().bind(1, employee);
  while (paymentsOfEmployee_.step()) keepPayment(paymentsOfEmployee_.handle(), payments);
}

// The second connection: read-only, its own statements, each window read
// in one read transaction. It never waits long for a lock (a checkpoint of
// another connection): a window it cannot read is read on the run's
// connection instead.
class SqliteRun::PaymentReader {
 public:
  // Absences and EMV rows are read too when asked for.
  static std::unique_ptr<PaymentReader> open(const char* path, bool absences, bool variables) {
    auto reader = std::make_unique<PaymentReader>();
    if (sqlite3_open_v2(path, &reader->db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
      return nullptr;
    sqlite3_extended_result_codes(reader->db_, 1);
    sqlite3_busy_timeout(reader->db_, 1000);
    // Each employee's rows are read once, from pages next to the last
    // ones: a small page cache serves them, and keeps the run's memory low.
    sqlite3_exec(reader->db_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    auto prepare = [&](const char* sql, sqlite3_stmt** statement) {
      return sqlite3_prepare_v2(reader->db_, sql, -1, statement, nullptr) == SQLITE_OK;
    };
    if (!prepare(store::sql::kPaymentsOfEmployee, &reader->payments_) ||
        !prepare(kWorkerVariablesOfEmployee, &reader->variables_) ||
        (absences && !prepare(kAbsencesOfEmployee, &reader->absences_)) ||
        (variables && !prepare(kEmployeeVariablesOfEmployee, &reader->employeeVariables_)))
      return nullptr;
    return reader;
  }
  PaymentReader() = default;
  ~PaymentReader() {
    sqlite3_finalize(employeeVariables_);
    sqlite3_finalize(absences_);
    sqlite3_finalize(variables_);
    sqlite3_finalize(payments_);
    sqlite3_close_v2(db_);
  }
  PaymentReader(const PaymentReader&) = delete;
  PaymentReader& operator=(const PaymentReader&) = delete;

  // Reads the window's rows; marks it failed when any read fails.
  void read(PaymentWindow& window) noexcept {
    try {
      window.failed = !readAll(window);
    } catch (...) {
      window.failed = true;
    }
    if (window.failed) {
      window.payments.clear();
      window.workerVariables.clear();
      window.absences.clear();
      window.employeeVariables.clear();
    }
    resetAll();
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  void resetAll() {
    for (sqlite3_stmt* statement : {payments_, variables_, absences_, employeeVariables_})
      if (statement) sqlite3_reset(statement);
  }

  // Binds the code to the statement, reset.
  static bool bindCode(sqlite3_stmt* statement, const std::string& code) {
    sqlite3_reset(statement);
    return sqlite3_bind_text(statement, 1, code.data(), static_cast<int>(code.size()),
                             SQLITE_STATIC) == SQLITE_OK;
  }

  // A text column holds a text, or NULL when it may.
  static bool isText(sqlite3_stmt* row, int column, bool nullable) {
    int type = sqlite3_column_type(row, column);
    return type == SQLITE_TEXT || (nullable && type == SQLITE_NULL);
  }

  bool readAbsences(const std::string& code, std::vector<Absence>& absences) {
    absences.clear();
    if (!bindCode(absences_, code)) return false;
    int rc;
    while ((rc = sqlite3_step(absences_)) == SQLITE_ROW) {
      // The comparisons made here are those of texts: any other value is
      // compared by the query instead.
      if (!isText(absences_, 0, false) || !isText(absences_, 1, true) ||
          !isText(absences_, 2, true))
        return false;
      Absence& absence = absences.emplace_back();
      absence.conceptCode = withoutTrailingBlanks(columnText(absences_, 0));
      absence.hasKind = sqlite3_column_type(absences_, 1) != SQLITE_NULL;
      absence.kind = withoutTrailingBlanks(columnText(absences_, 1));
      absence.hasDate = sqlite3_column_type(absences_, 2) != SQLITE_NULL;
      absence.date = columnText(absences_, 2);
      absence.hasDays = sqlite3_column_type(absences_, 3) != SQLITE_NULL;
      if (absence.hasDays) absence.days = sqlite3_column_double(absences_, 3);
    }
    return rc == SQLITE_DONE;
  }

  bool readEmployeeVariables(const std::string& code, std::vector<StoredVariable>& variables) {
    variables.clear();
    if (!bindCode(employeeVariables_, code)) return false;
    int rc;
    while ((rc = sqlite3_step(employeeVariables_)) == SQLITE_ROW) {
      if (!isText(employeeVariables_, 0, false)) return false;
      StoredVariable& variable = variables.emplace_back();
      variable.name = withoutTrailingBlanks(columnText(employeeVariables_, 0));
      variable.value = columnText(employeeVariables_, 1);
      variable.payrollCode = columnText(employeeVariables_, 2);
    }
    return rc == SQLITE_DONE;
  }

  bool readAll(PaymentWindow& window) {
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    for (const std::string& code : window.codes) {
      std::vector<Payment>& payments = window.payments[code];
      if (!payments.empty()) continue;  // a code selected twice
      if (!bindCode(payments_, code)) return false;
      int rc;
      while ((rc = sqlite3_step(payments_)) == SQLITE_ROW) keepPayment(payments_, payments);
      if (rc != SQLITE_DONE) return false;
      // A variable without a value reads as 0, as LEERVRBTRB's does.
      std::vector<std::pair<int64_t, double>>& variables = window.workerVariables[code];
      variables.clear();
      if (!bindCode(variables_, code)) return false;
      while ((rc = sqlite3_step(variables_)) == SQLITE_ROW)
        variables.emplace_back(sqlite3_column_int64(variables_, 0),
                               sqlite3_column_double(variables_, 1));
      if (rc != SQLITE_DONE) return false;
      if (absences_ && !readAbsences(code, window.absences[code])) return false;
      if (employeeVariables_ && !readEmployeeVariables(code, window.employeeVariables[code]))
        return false;
    }
    resetAll();
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* payments_ = nullptr;
  sqlite3_stmt* variables_ = nullptr;
  sqlite3_stmt* absences_ = nullptr;
  sqlite3_stmt* employeeVariables_ = nullptr;
};

// The worker reads the windows asked of it one after another on the
// second connection, and frees the rows of the windows the run is done
// with. The run waits for a window only when it gets there before the
// worker has read it.
class SqliteRun::WindowWorker {
 public:
  explicit WindowWorker(PaymentReader& reader) : reader_(reader), thread_([this] { work(); }) {}
  ~WindowWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    asked_.notify_all();
    thread_.join();
  }
  WindowWorker(const WindowWorker&) = delete;
  WindowWorker& operator=(const WindowWorker&) = delete;

  void ask(PaymentWindow& window) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(&window);
    }
    asked_.notify_all();
  }
  void retire(std::unique_ptr<PaymentWindow> window) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      retired_.push_back(std::move(window));
    }
    asked_.notify_all();
  }
  // Until the worker has read the window (asked before).
  void wait(const PaymentWindow& window) {
    std::unique_lock<std::mutex> lock(mutex_);
    read_.wait(lock, [&] { return window.ready; });
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      asked_.wait(lock, [&] { return stop_ || !queue_.empty() || !retired_.empty(); });
      if (stop_) return;
      std::vector<std::unique_ptr<PaymentWindow>> done = std::move(retired_);
      retired_.clear();
      PaymentWindow* next = queue_.empty() ? nullptr : queue_.front();
      lock.unlock();
      done.clear();
      if (next) reader_.read(*next);
      lock.lock();
      if (next) {
        queue_.pop_front();
        next->ready = true;
        read_.notify_all();
      }
    }
  }

  PaymentReader& reader_;
  std::mutex mutex_;
  std::condition_variable asked_, read_;
  std::deque<PaymentWindow*> queue_;
  std::vector<std::unique_ptr<PaymentWindow>> retired_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts when the rest is made
};

// The second connection sees what the run's would only when the file is
// in write-ahead-log mode (a reader of a file with a rollback journal
// would also hold up the run's writes), the run holds the write lock,
// nothing of the run's writes can change PAGOS or VARTRAB (no trigger but
// the schema's), and both are the file's own (no temporary object of the
// run's connection stands in for them). Absences are read there too when
// AUSENCIAS is the schema's own table (its codes compare without trailing
// blanks, its dates are texts), and EMV rows when EMV is: the values the
// file held when the run began, which are the run's until it writes them.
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
  absencesReadAhead_ = isSchemaTable(db_, "AUSENCIAS") && isSchemaTable(db_, "AGRUPACION");
  variablesReadAhead_ = isSchemaTable(db_, "EMV");
  paymentReader_ = PaymentReader::open(path, absencesReadAhead_, variablesReadAhead_);
  if (!paymentReader_) {
    absencesReadAhead_ = variablesReadAhead_ = false;
    return false;
  }
  paymentReaderUnavailable_ = false;
  return true;
}

const std::vector<SqliteRun::Absence>* SqliteRun::absencesAhead(const std::string& employee) {
  const PaymentWindow* window = currentWindow();
  if (!window || !absencesReadAhead_) return nullptr;
  auto found = window->absences.find(employee);
  return found == window->absences.end() ? nullptr : &found->second;
}

const std::vector<SqliteRun::StoredVariable>* SqliteRun::variablesAhead(
    const std::string& employee) {
  if (mayHaveWritten(employee)) return nullptr;
  const PaymentWindow* window = currentWindow();
  if (!window || !variablesReadAhead_) return nullptr;
  auto found = window->employeeVariables.find(employee);
  return found == window->employeeVariables.end() ? nullptr : &found->second;
}

// Two bits of a filter of fixed size for each employee written: a code
// found there may have been written (its rows are then read on the run's
// connection), one not found was not, so the filter stays small however
// many employees the run writes.
namespace {
constexpr std::size_t kWrittenBits = std::size_t{1} << 24;
std::pair<std::size_t, std::size_t> writtenBits(const std::string& employee) {
  uint64_t hash = std::hash<std::string>{}(employee);
  return {static_cast<std::size_t>(hash % kWrittenBits),
          static_cast<std::size_t>((hash >> 32) % kWrittenBits)};
}
}  // namespace

void SqliteRun::noteVariableWritten(const std::string& employee) {
  if (!readPaymentsAhead_ && !writerThread_) return;
  if (variablesWritten_.empty()) variablesWritten_.assign(kWrittenBits / 64, 0);
  auto [first, second] = writtenBits(employee);
  variablesWritten_[first / 64] |= uint64_t{1} << (first % 64);
  variablesWritten_[second / 64] |= uint64_t{1} << (second % 64);
}

bool SqliteRun::mayHaveWritten(const std::string& employee) const {
  if (variablesWritten_.empty()) return false;
  auto [first, second] = writtenBits(employee);
  return (variablesWritten_[first / 64] >> (first % 64) & 1) != 0 &&
         (variablesWritten_[second / 64] >> (second % 64) & 1) != 0;
}

bool SqliteRun::variableFromWindow(host::EmployeeVariableRecord& emv, host::FileStatus& status) {
  std::string employee = clip(emv.EMPLEADO);
  const std::vector<StoredVariable>* stored = variablesAhead(employee);
  if (!stored) return false;
  ++variableReadsAhead_;
  std::string variable = clip(emv.VARIABLE);
  for (const StoredVariable& row : *stored)
    if (row.name == variable) {
      emv.VALOR = row.value;
      emv.COD_NOM = row.payrollCode;
      status = {};
      return true;
    }
  status = store::notFound("EMV",
                           "no hay variable " + variable + " del empleado " + employee + " en EMV");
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
    if (!pendingWindows_.empty() && holds(*pendingWindows_.front())) {
      pendingWindows_.front()->worker->wait(*pendingWindows_.front());
      // The rows of the window done are freed on the worker's thread.
      windowWorker_->retire(std::make_unique<PaymentWindow>(std::move(paymentWindow_)));
      paymentWindow_ = std::move(*pendingWindows_.front());
      pendingWindows_.pop_front();
    } else {
      dropPendingWindows();
      if (!openPaymentReader()) return nullptr;
      paymentWindow_ = PaymentWindow{};
      paymentWindow_.first = current;
      paymentWindow_.end = std::min(current + kPaymentWindow, selected_.size());
      paymentWindow_.codes = windowCodes(paymentWindow_.first, paymentWindow_.end);
      paymentReader_->read(paymentWindow_);
    }
    if (!paymentWindow_.failed) ++paymentWindowsRead_;
    askNextWindows();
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

// Keeps kWindowsAhead windows asked of the worker past the current one.
void SqliteRun::askNextWindows() {
  if (!windowWorker_ && !workerUnavailable_) {
    try {
      windowWorker_ = std::make_unique<WindowWorker>(*paymentReader_);
    } catch (const std::system_error&) {
      workerUnavailable_ = true;  // no thread: each window is read when the run gets there
    }
  }
  if (!windowWorker_) return;
  if (!secondWorkerTried_) {
    secondWorkerTried_ = true;
    openSecondWorker();
  }
  std::size_t ahead = secondWorker_ ? 2 * kWindowsAhead : kWindowsAhead;
  while (pendingWindows_.size() < ahead) {
    std::size_t first = pendingWindows_.empty() ? paymentWindow_.end : pendingWindows_.back()->end;
    if (first >= selected_.size()) return;
    auto next = std::make_unique<PaymentWindow>();
    next->first = first;
    next->end = std::min(first + kPaymentWindow, selected_.size());
    next->codes = windowCodes(next->first, next->end);
    // Each worker reads every other window, the first of the run's
    // windows' successors on the first worker.
    bool second = secondWorker_ && (next->first / kPaymentWindow) % 2 == 1;
    next->worker = second ? secondWorker_.get() : windowWorker_.get();
    if (second) ++secondReaderWindows_;
    next->worker->ask(*next);
    pendingWindows_.push_back(std::move(next));
  }
}

// A second worker, with a read-only connection of its own, is started
// where the machine has a processor for each of the run's threads (the
// calculation, the writer and two readers); without one, or when the
// connection cannot be opened, the first worker reads every window.
void SqliteRun::openSecondWorker() {
  if (std::thread::hardware_concurrency() < secondReaderProcessors) return;
  const char* path = sqlite3_db_filename(db_.handle(), "main");
  if (!path || !*path) return;
  if (!secondReader_)
    secondReader_ = PaymentReader::open(path, absencesReadAhead_, variablesReadAhead_);
  if (!secondReader_) return;
  try {
    secondWorker_ = std::make_unique<WindowWorker>(*secondReader_);
  } catch (const std::system_error&) {
    secondReader_.reset();
  }
}

// The windows asked are dropped once their workers have read them.
void SqliteRun::dropPendingWindows() {
  for (const std::unique_ptr<PaymentWindow>& window : pendingWindows_)
    window->worker->wait(*window);
  pendingWindows_.clear();
}

void SqliteRun::dropPaymentWindows() {
  secondWorker_.reset();
  secondWorkerTried_ = false;
  windowWorker_.reset();
  pendingWindows_.clear();
  paymentWindow_ = PaymentWindow{};
}

// A selection of many of the employees takes the order of every employee
// in one pass, rather than one look-up each. The table is the schema's own
// (codes compared without trailing blanks, each code once), so a code's
// order is the one its look-up would find.
bool SqliteRun::readAdditionOrder() {
  additionOrder_.clear();
  if (selected_.size() < kOrderReadWhole || !isSchemaTable(db_, "KVPL3_ORDEN_EMP")) return false;
  try {
    // Not for a table far larger than the selection, nor one whose codes
    // would take much memory.
    Statement last(db_, "SELECT max(ORDEN) FROM KVPL3_ORDEN_EMP");
    if (!last.step() || last.isNull(0) ||
        last.getInt(0) / 4 > static_cast<int64_t>(selected_.size()) ||
        last.getInt(0) > kOrderReadWholeAtMost)
      return false;
    last.reset();
    Statement rows(db_, "SELECT EMPLEADO, ORDEN FROM KVPL3_ORDEN_EMP");
    int rc;
    additionOrder_.reserve(selected_.size());
    while ((rc = rows.tryStep()) == SQLITE_ROW)
      additionOrder_.emplace(withoutTrailingBlanks(rows.getText(0)), rows.getInt(1));
    if (rc == SQLITE_DONE) return true;
  } catch (const store::StoreError&) {
  }
  additionOrder_.clear();
  return false;
}

int64_t SqliteRun::addedAs(const std::string& employee) const {
  auto found = additionOrder_.find(std::string(withoutTrailingBlanks(employee)));
  return found == additionOrder_.end() ? INT64_MAX : found->second;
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
  std::string employee = clip(emp_.EMPLEADO);
  if (const std::vector<Absence>* absences = absencesAhead(employee)) {
    ++absenceSumsAhead_;
    return sumAbsenceDays(*absences, groupCode, fromDay, toDay, clip(absenceKind));
  }
  auto hold = holdConnection(absenceDays_);
  absenceDays_.reset()
      .bind(1, employee)
      .bind(2, clip(absenceKind))
      .bind(3, store::firstDate(fromDay))
      .bind(4, store::lastDate(toDay))
      .bind(5, groupCode);
  return sumDatedAmounts(absenceDays_);
}

// The comparisons of the query: codes without trailing blanks, dates as
// texts byte by byte, then only stated days on real dates.
double SqliteRun::sumAbsenceDays(const std::vector<Absence>& absences, const std::string& groupCode,
                                 int32_t fromDay, int32_t toDay, const std::string& kind) {
  const std::vector<std::string>& concepts = conceptsOfGroup(groupCode);
  std::string first = store::firstDate(fromDay), last = store::lastDate(toDay);
  store::ExactSum sum;
  for (const Absence& absence : absences) {
    if (!absence.hasKind || absence.kind != kind || !absence.hasDate || !absence.hasDays) continue;
    if (absence.date < first || absence.date > last) continue;
    if (std::find(concepts.begin(), concepts.end(), absence.conceptCode) == concepts.end())
      continue;
    if (store::isRealDate(absence.date)) sum.add(absence.days);
  }
  return sum.value();
}

// The run may keep the tax table while it holds the write lock (no other
// connection changes it), no trigger but the schema's can write it, and
// the table is the schema's own: DESDE always a number, HASTA a number or
// NULL, classes compared without trailing blanks.
const std::unordered_map<std::string, SqliteRun::TaxClass>* SqliteRun::taxTable() {
  if (taxTableUnavailable_) return nullptr;
  if (sqlite3_txn_state(db_.handle(), "main") != SQLITE_TXN_WRITE) {
    taxTableUnavailable_ = true;
    taxTable_.reset();
    return nullptr;
  }
  if (!taxTable_ && !readTaxTable()) {
    taxTableUnavailable_ = true;
    taxTable_.reset();
    return nullptr;
  }
  return &*taxTable_;
}

bool SqliteRun::readTaxTable() {
  auto hold = holdConnection();
  if (!onlySchemaTriggers_ || !isSchemaTable(db_, "TABLA_IMP")) return false;
  std::unordered_map<std::string, TaxClass> table;
  try {
    Statement rows(db_, kAllTaxRows);
    int rc;
    while ((rc = rows.tryStep()) == SQLITE_ROW) {
      sqlite3_stmt* row = rows.handle();
      if (sqlite3_column_type(row, 0) != SQLITE_TEXT ||
          sqlite3_column_type(row, 1) != SQLITE_FLOAT ||
          (sqlite3_column_type(row, 2) != SQLITE_FLOAT &&
           sqlite3_column_type(row, 2) != SQLITE_NULL))
        return false;
      TaxRow taxRow;
      taxRow.from = sqlite3_column_double(row, 1);
      taxRow.hasTo = sqlite3_column_type(row, 2) != SQLITE_NULL;
      if (taxRow.hasTo) taxRow.to = sqlite3_column_double(row, 2);
      taxRow.rate = sqlite3_column_double(row, 3);
      taxRow.subtractUvt = sqlite3_column_double(row, 4);
      taxRow.addUvt = sqlite3_column_double(row, 5);
      table[std::string(withoutTrailingBlanks(rows.getText(0)))].rows.push_back(taxRow);
    }
    if (rc != SQLITE_DONE) return false;
  } catch (const store::StoreError&) {
    return false;
  }
  for (auto& [taxClass, rows] : table) {
    std::sort(rows.rows.begin(), rows.rows.end(),
              [](const TaxRow& a, const TaxRow& b) { return a.from < b.from; });
    for (std::size_t r = 1; r < rows.rows.size(); ++r)
      if (rows.rows[r - 1].from == rows.rows[r].from) rows.sameFrom = true;
  }
  taxTable_ = std::move(table);
  return true;
}

// The class's row with DESDE < base <= HASTA (no HASTA: no upper end), the
// one of the lowest DESDE. Without a row the TIM record keeps what it held.
uint8_t SqliteRun::O_TABIMP(std::string_view taxClass, double baseUvt) {
  std::string classCode = clip(taxClass);
  if (const auto* table = taxTable()) {
    auto found = table->find(classCode);
    if (found == table->end()) {
      ++taxRowsKept_;
      return 0;
    }
    if (!found->second.sameFrom) {
      ++taxRowsKept_;
      // A base that is no number (bound, it would be NULL) matches no row.
      for (const TaxRow& row : found->second.rows) {
        if (!(row.from < baseUvt)) break;
        if (row.hasTo && !(baseUvt <= row.to)) continue;
        tim_.TASA = row.rate;
        tim_.RESTA_UVT = row.subtractUvt;
        tim_.SUMA_UVT = row.addUvt;
        return 1;
      }
      return 0;
    }
  }
  auto hold = holdConnection(taxRow_);
  taxRow_.reset().bind(1, classCode).bind(2, baseUvt).bind(3, baseUvt);
  if (!taxRow_.step()) return 0;
  tim_.TASA = taxRow_.getDouble(0);
  tim_.RESTA_UVT = taxRow_.getDouble(1);
  tim_.SUMA_UVT = taxRow_.getDouble(2);
  taxRow_.reset();
  return 1;
}

}  // namespace kvpl3::sqlite
