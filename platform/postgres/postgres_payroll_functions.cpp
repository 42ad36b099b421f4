// The host's payroll function library over PostgreSQL: settings,
// accumulations of payments and absences, worker variables, tax parameters
// and the tax table.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/postgres/postgres_run.h"
#include "platform/store/exact_sum.h"
#include "platform/store/queries.h"
#include "run/core/values.h"

namespace kvpl3::postgres {

namespace {

// The whole tax table, for the look-ups of a run.
constexpr char kAllTaxRows[] =
    "SELECT CLASE, DESDE, HASTA, TASA, RESTA_UVT, SUMA_UVT FROM TABLA_IMP ORDER BY CLASE, DESDE";

// The employee variables of several employees at once (the run writes
// them: what it writes is kept with them, see variablesInWindow).
constexpr char kEmployeeVariablesOfEmployees[] =
    "SELECT EMPLEADO, VARIABLE, VALOR, COD_NOM FROM EMV WHERE EMPLEADO = ANY (?::bpchar[])";

// The server's order of double precision values: NaN equals NaN and is
// above every other value; the rest compare as numbers.
bool serverLess(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Several log lines of a run at once, in their order.
constexpr char kAddLogLines[] =
    "INSERT INTO RRU (CORRIDA, LINEA) SELECT ?::bigint, LINEA FROM unnest(?::text[]) "
    "WITH ORDINALITY AS L(LINEA, N) ORDER BY N";

// kLogLinesAStatement log lines of a run at once, as the rows of one
// VALUES list in their order: each line a parameter of its own, read as
// text is, and no array to take apart.
std::string addLogLineRows() {
  std::string sql = "INSERT INTO RRU (CORRIDA, LINEA) VALUES ";
  for (std::size_t i = 0; i < PostgresRun::kLogLinesAStatement; ++i)
    sql += (i > 0 ? ",($1::bigint,$" : "($1::bigint,$") + std::to_string(i + 2) + ")";
  return sql;
}

// Several employee updates and several worker-variable adds at once, the
// values of each column as an array (the adds in their order).
constexpr char kUpdateEmployees[] =
    "UPDATE EMP SET PORC_RFTE = U.P, PROCEDIMTO = U.C FROM unnest(?::float8[], ?::bpchar[], "
    "?::bpchar[]) AS U(P, C, E) WHERE EMP.EMPLEADO = U.E COLLATE \"C\"";
constexpr char kAddVariables[] =
    "INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR, COD_NOM) SELECT E, V, X, C FROM "
    "unnest(?::bpchar[], ?::bpchar[], ?::text[], ?::bpchar[]) WITH ORDINALITY AS A(E, V, X, C, N) "
    "ORDER BY N";

// A read of the payroll functions that fails is a failure of the database
// itself (the functions have no status to report it through).
Result mustRead(const Statement& statement, const Params& params, const char* what) {
  return statement.mustRun(params, what);
}

}  // namespace

PostgresRun::PostgresRun(Connection& db, int64_t runId, host::EmployeeRecord& emp,
                         host::TaxTableRecord& tim)
    : StoreRun(runId, emp, tim),
      db_(db),
      updateEmployee_(db, store::sql::kUpdateEmployee),
      payrollType_(db, store::sql::kPayrollType),
      // EMV grows while the run fills it: its statements are planned for
      // the table as it is at each execution (statistics taken while it
      // was small, such as those of an ANALYZE of a fresh database, would
      // make a plan kept for the whole run read all of it each time).
      getVariable_(db, store::sql::kGetVariable, Statement::Planning::kEachRun),
      putVariable_(db, store::sql::kPutVariable, Statement::Planning::kEachRun),
      addVariable_(db, store::sql::kAddVariable),
      addLogLine_(db, store::sql::kAddLogLine),
      setting_(db, store::sql::kSetting),
      paymentsOfEmployee_(db, store::sql::kPaymentsOfEmployee),
      conceptsOfGroup_(db, store::sql::kConceptsOfGroup),
      absenceDays_(db, store::sql::kAbsenceDays),
      workerVariable_(db, store::sql::kWorkerVariable),
      taxParameter_(db, store::sql::kTaxParameter),
      allTaxRows_(db, kAllTaxRows),
      employeeOrder_(db, "SELECT EMPLEADO, ORDEN FROM KVPL3_ORDEN_EMP"),
      paymentsOfEmployees_(db, store::sql::kPaymentsOfEmployees),
      absencesOfEmployees_(db, store::sql::kAbsencesOfEmployees),
      workerVariablesOfEmployees_(db, store::sql::kWorkerVariablesOfEmployees),
      employeeVariablesOfEmployees_(db, kEmployeeVariablesOfEmployees,
                                    Statement::Planning::kEachRun),
      addLogLines_(db, kAddLogLines),
      // Planned for the tables as they are, as the statements over EMV.
      updateEmployees_(db, kUpdateEmployees, Statement::Planning::kEachRun),
      addVariables_(db, kAddVariables, Statement::Planning::kEachRun),
      addLogLineRows_(db, addLogLineRows()) {}

namespace {

// How many employees of the selection one window reads.
constexpr std::size_t kAheadEmployees = 500;

// The codes as an array value of the server: each in double quotes, a
// quote or a backslash inside escaped.
std::string arrayValue(const std::vector<std::string>& codes) {
  std::string value = "{";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) value += ',';
    value += '"';
    for (char c : codes[i]) {
      if (c == '"' || c == '\\') value += '\\';
      value += c;
    }
    value += '"';
  }
  return value + "}";
}

}  // namespace

const PostgresRun::Ahead* PostgresRun::ahead(const std::string& employee) {
  if (nextSelected_ == 0 || nextSelected_ > selected_.size()) return nullptr;
  std::size_t current = nextSelected_ - 1;
  if (selectedCode(current) != employee) return nullptr;
  if (current < aheadEnd_ && aheadEnd_ - current <= kAheadEmployees) return &ahead_;
  std::size_t end = std::min(selected_.size(), current + kAheadEmployees);
  if (!takeNextWindow(current, end)) {
    settle();
    readWindow(current, end);
  }
  aheadEnd_ = end;
  readNextWindow();
  return &ahead_;
}

std::vector<std::string> PostgresRun::windowCodes(std::size_t first, std::size_t end) const {
  std::vector<std::string> codes;
  for (std::size_t i = first; i < end; ++i) codes.push_back(selectedCode(i));
  return codes;
}

// One payment row from its concept, date and amount, read from `first`
// on.
PostgresRun::Payment PostgresRun::paymentAt(const Result& rows, int r, int first) {
  Payment payment;
  payment.conceptCode = clip(rows.view(r, first));
  if (!rows.isNull(r, first + 1)) payment.day = dayNumberFromIso(rows.view(r, first + 1));
  payment.hasAmount = !rows.isNull(r, first + 2);
  if (payment.hasAmount) payment.amount = rows.real(r, first + 2);
  return payment;
}

namespace {

// The rows of one employee come one after another (the index gives them
// so): the entry of the previous row is taken again without a look-up
// while the code stays the same.
template <class Rows>
class EntryOfCode {
 public:
  explicit EntryOfCode(std::unordered_map<std::string, Rows>& entries) : entries_(entries) {}
  Rows& operator()(std::string_view code) {
    code = clipped(code);
    if (!entry_ || code != code_) {
      entry_ = &entries_[std::string(code)];
      code_ = code;
    }
    return *entry_;
  }

 private:
  std::unordered_map<std::string, Rows>& entries_;
  Rows* entry_ = nullptr;
  std::string_view code_;
};

}  // namespace

void PostgresRun::keepPayments(const Result& rows, Ahead& into) {
  EntryOfCode entry(into.payments);
  for (int r = 0; r < rows.rows(); ++r) entry(rows.view(r, 0)).push_back(paymentAt(rows, r, 1));
}

void PostgresRun::keepAbsences(const Result& rows, Ahead& into) {
  EntryOfCode entry(into.absences);
  for (int r = 0; r < rows.rows(); ++r) {
    Absence absence;
    absence.conceptCode = clip(rows.view(r, 1));
    if (!rows.isNull(r, 2)) absence.kind = clip(rows.view(r, 2));
    if (!rows.isNull(r, 3)) absence.date = rows.text(r, 3);
    if (!rows.isNull(r, 4)) absence.days = rows.real(r, 4);
    entry(rows.view(r, 0)).push_back(std::move(absence));
  }
}

void PostgresRun::keepWorkerVariables(const Result& rows, Ahead& into) {
  EntryOfCode entry(into.workerVariables);
  for (int r = 0; r < rows.rows(); ++r)
    entry(rows.view(r, 0)).emplace_back(rows.whole(r, 1), rows.real(r, 2));
}

void PostgresRun::keepEmployeeVariables(const Result& rows, Ahead& into) {
  EntryOfCode entry(into.employeeVariables);
  for (int r = 0; r < rows.rows(); ++r)
    entry(rows.view(r, 0)).push_back({clip(rows.view(r, 1)), rows.text(r, 2), rows.text(r, 3)});
}

void PostgresRun::readWindow(std::size_t first, std::size_t end) {
  ahead_ = Ahead{};
  std::vector<std::string> codes = windowCodes(first, end);
  for (const std::string& code : codes) {
    // Every employee of the window has an entry, rows or none.
    ahead_.payments[code];
    ahead_.absences[code];
    ahead_.workerVariables[code];
    ahead_.employeeVariables[code];
  }
  Params window = Params().add(arrayValue(codes));
  keepPayments(mustRead(paymentsOfEmployees_, window, "Leyendo PAGOS"), ahead_);
  keepAbsences(mustRead(absencesOfEmployees_, window, "Leyendo AUSENCIAS"), ahead_);
  keepWorkerVariables(mustRead(workerVariablesOfEmployees_, window, "Leyendo VARTRAB"), ahead_);
  keepEmployeeVariables(mustRead(employeeVariablesOfEmployees_, window, "Leyendo EMV"), ahead_);
}

// The reading session only reads, and does not wait long for a lock: a
// read it cannot make is made on the run's connection instead. Its reads
// take the rows of a few hundred employees by the index that starts with
// the employee, whatever the statistics say: those of EMV are often those
// of the empty table (an ANALYZE after kvpl3 init), by which every row
// would match, so that the server read the whole of EMV, which the run
// fills as it goes, for every window. Nor does it compile any of them
// (JIT): a read of one window never repays it.
namespace {

Connection& readingOnly(Connection& db) {
  db.execute(
      "SET default_transaction_read_only = on; SET lock_timeout = 200; "
      "SET enable_seqscan = off; SET jit = off",
      "Preparando la sesión de lectura en " + db.location());
  return db;
}

}  // namespace

PostgresRun::Reader::Reader(const Connection& run)
    : db(Connection::SameDatabase{}, run),
      payments(readingOnly(db), store::sql::kPaymentsOfEmployees),
      absences(db, store::sql::kAbsencesOfEmployees),
      workerVariables(db, store::sql::kWorkerVariablesOfEmployees),
      // Planned for EMV as it is at each read, as on the run's connection.
      employeeVariables(db, kEmployeeVariablesOfEmployees, Statement::Planning::kEachRun) {}

void PostgresRun::readNextWindow() {
  if (!queueWrites_ || abandoned_ || readerUnavailable_ || aheadEnd_ >= selected_.size()) return;
  dropNextWindow();
  auto next = std::make_unique<NextWindow>();
  while (readers_.size() < next->parts.size()) {
    try {
      readers_.push_back(std::make_unique<Reader>(db_));
    } catch (const store::StoreError&) {
      // No more sessions (the server's connections are taken, say): the
      // windows are read on the run's connection, one after another.
      readers_.clear();
      readerUnavailable_ = true;
      return;
    }
  }
  next->first = aheadEnd_;
  next->end = std::min(selected_.size(), aheadEnd_ + kAheadEmployees);
  std::vector<std::string> codes = windowCodes(next->first, next->end);
  // Kept before the readers start, so that the run waits for them
  // whatever happens next.
  nextWindow_ = std::move(next);
  const std::size_t parts = nextWindow_->parts.size();
  for (std::size_t part = 0; part < parts; ++part) {
    std::vector<std::string> slice(codes.begin() + part * codes.size() / parts,
                                   codes.begin() + (part + 1) * codes.size() / parts);
    NextWindow::Part& target = nextWindow_->parts[part];
    for (const std::string& code : slice) {
      // Every employee of the window has an entry, rows or none.
      target.rows.payments[code];
      target.rows.absences[code];
      target.rows.workerVariables[code];
      target.rows.employeeVariables[code];
    }
    Reader* reader = readers_[part].get();
    target.worker = std::thread([&target, reader, window = arrayValue(slice)] {
      try {
        Params values = Params().add(window);
        Result payments = reader->payments.run(values);
        Result absences = reader->absences.run(values);
        Result variables = reader->workerVariables.run(values);
        Result employeeVariables = reader->employeeVariables.run(values);
        if (!payments.ok() || !absences.ok() || !variables.ok() || !employeeVariables.ok()) {
          target.failed = true;
          return;
        }
        keepPayments(payments, target.rows);
        keepAbsences(absences, target.rows);
        keepWorkerVariables(variables, target.rows);
        keepEmployeeVariables(employeeVariables, target.rows);
      } catch (...) {
        target.failed = true;
      }
    });
  }
}

void PostgresRun::joinReaders() {
  if (!nextWindow_) return;
  for (NextWindow::Part& part : nextWindow_->parts)
    if (part.worker.joinable()) part.worker.join();
}

bool PostgresRun::takeNextWindow(std::size_t first, std::size_t end) {
  if (!nextWindow_) return false;
  NextWindow& next = *nextWindow_;
  joinReaders();
  bool failed = false;
  for (const NextWindow::Part& part : next.parts) failed = failed || part.failed;
  if (next.first != first || next.end != end || failed) {
    dropNextWindow();
    return false;
  }
  // The answers of the writes sent so far that have come: a refusal ends
  // the attempt here, as at any other read, and the run does not wait for
  // the others.
  collectArrived();
  ahead_ = std::move(next.parts[0].rows);
  for (std::size_t part = 1; part < next.parts.size(); ++part) {
    // An employee selected twice may be in two parts, with the same rows.
    Ahead& rows = next.parts[part].rows;
    ahead_.payments.merge(rows.payments);
    ahead_.absences.merge(rows.absences);
    ahead_.workerVariables.merge(rows.workerVariables);
    ahead_.employeeVariables.merge(rows.employeeVariables);
  }
  // The run's own EMV writes, which the other sessions do not see.
  for (auto& [employee, variables] : ahead_.employeeVariables) {
    auto writes = variableWrites_.find(employee);
    if (writes == variableWrites_.end()) continue;
    for (const VariableWrite& write : writes->second) {
      if (write.add) {
        variables.push_back({write.name, write.value, write.payrollCode});
        continue;
      }
      for (Variable& stored : variables)
        if (stored.name == write.name) stored.value = write.value;
    }
  }
  nextWindow_.reset();
  return true;
}

void PostgresRun::dropNextWindow() {
  joinReaders();
  nextWindow_.reset();
}

void PostgresRun::noteVariableWrite(const std::string& employee, VariableWrite write) {
  if (!queueWrites_) return;
  if (variablesInWindow(employee) && selectedTwice_.count(employee) == 0) return;
  variableWrites_[employee].push_back(std::move(write));
}

std::vector<PostgresRun::Variable>* PostgresRun::variablesInWindow(const std::string& employee) {
  auto found = ahead_.employeeVariables.find(employee);
  return found == ahead_.employeeVariables.end() ? nullptr : &found->second;
}

// The sum of the first column over the rows, independent of their order.
// The amounts of the rows (amount, ISO date) whose date is a real calendar
// date: the text range of the query lets through a date such as
// "2026-02-30", which is no day at all.
double PostgresRun::sumDatedAmounts(const Result& result) {
  store::ExactSum sum;
  for (int r = 0; r < result.rows(); ++r)
    if (!result.isNull(r, 0) && !result.isNull(r, 1) && store::isRealDate(result.text(r, 1)))
      sum.add(result.real(r, 0));
  return sum.value();
}

// The value stored for the concept and the key (the key exactly as
// written, letter case included); an ISO date comes back as its day
// number. The kinds and the flag do not take part in the look-up.
std::string PostgresRun::readSetting(const std::string& conceptCode, std::string_view key) {
  settle();
  Result row = mustRead(setting_, Params().add(conceptCode).add(key), "Leyendo POLITICA");
  if (row.rows() == 0) return "";
  return store::settingText(row.text(0, 0));
}

std::vector<std::string> PostgresRun::readGroupConcepts(const std::string& groupCode) {
  settle();
  Result rows = mustRead(conceptsOfGroup_, Params().add(groupCode), "Leyendo AGRUPACION");
  std::vector<std::string> concepts;
  for (int r = 0; r < rows.rows(); ++r) concepts.push_back(clip(rows.text(r, 0)));
  return concepts;
}

void PostgresRun::readPayments(const std::string& employee, std::vector<Payment>& payments) {
  if (const Ahead* rows = ahead(employee)) {
    payments = rows->payments.at(employee);
    return;
  }
  settle();
  Result rows = mustRead(paymentsOfEmployee_, Params().add(employee), "Leyendo PAGOS");
  payments.reserve(static_cast<std::size_t>(rows.rows()));
  for (int r = 0; r < rows.rows(); ++r) {
    payments.push_back(paymentAt(rows, r, 0));
  }
}

std::string PostgresRun::readTaxParameter(const std::string& name, int64_t year) {
  settle();
  Result row = mustRead(taxParameter_, Params().add(name).add(year), "Leyendo PARAM_TRIB");
  if (row.rows() == 0 || row.isNull(0, 0)) return "0";
  return store::taxParameterText(row.real(0, 0));
}

std::optional<std::string> PostgresRun::readPayrollType(const std::string& key) {
  settle();
  Result row = payrollType_.mustRun(Params().add(key), "Leyendo TNM");
  if (row.rows() == 0) return std::nullopt;
  return row.text(0, 1);
}

// The current employee's variables come with those of the next employees.
double PostgresRun::LEERVRBTRB(uint8_t variableNumber) {
  std::string employee = clip(emp_.EMPLEADO);
  if (const Ahead* rows = ahead(employee)) {
    for (const auto& [number, value] : rows->workerVariables.at(employee))
      if (number == variableNumber) return value;
    return 0;
  }
  settle();
  Result row = mustRead(workerVariable_, Params().add(employee).add(int64_t{variableNumber}),
                        "Leyendo VARTRAB");
  if (row.rows() == 0) return 0;
  return row.real(0, 0);
}

double PostgresRun::O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                             std::string_view absenceKind, uint8_t) {
  std::string groupCode = clip(group);
  if (groupCode.empty()) return 0;
  std::string employee = clip(emp_.EMPLEADO);
  if (const Ahead* rows = ahead(employee)) {
    // The comparisons of the query: codes without trailing blanks, dates
    // as texts byte by byte, then only real dates and stated days.
    const std::vector<std::string>& concepts = conceptsOfGroup(groupCode);
    std::string kind = clip(absenceKind), first = store::firstDate(fromDay),
                last = store::lastDate(toDay);
    store::ExactSum sum;
    for (const Absence& absence : rows->absences.at(employee)) {
      if (!absence.kind || *absence.kind != kind || !absence.date || !absence.days) continue;
      if (*absence.date < first || *absence.date > last) continue;
      if (std::find(concepts.begin(), concepts.end(), absence.conceptCode) == concepts.end())
        continue;
      if (store::isRealDate(*absence.date)) sum.add(*absence.days);
    }
    return sum.value();
  }
  settle();
  return sumDatedAmounts(mustRead(absenceDays_,
                                  Params()
                                      .add(clip(emp_.EMPLEADO))
                                      .add(clip(absenceKind))
                                      .add(store::firstDate(fromDay))
                                      .add(store::lastDate(toDay))
                                      .add(groupCode),
                                  "Leyendo AUSENCIAS"));
}

// The class's row with DESDE < base <= HASTA (no HASTA: no upper end), the
// lowest DESDE when rows overlap. Without a row the TIM record keeps what
// it held. The run never writes the table: it is read once, and each
// look-up compares as the server would (codes without trailing blanks,
// numbers in the server's order).
uint8_t PostgresRun::O_TABIMP(std::string_view taxClass, double baseUvt) {
  if (!taxRows_) {
    settle();
    Result rows = mustRead(allTaxRows_, Params(), "Leyendo TABLA_IMP");
    taxRows_.emplace();
    for (int r = 0; r < rows.rows(); ++r) {
      TaxRow row;
      row.from = rows.real(r, 1);
      if (!rows.isNull(r, 2)) row.to = rows.real(r, 2);
      row.rate = rows.real(r, 3);
      row.subtractUvt = rows.real(r, 4);
      row.addUvt = rows.real(r, 5);
      (*taxRows_)[clip(rows.text(r, 0))].push_back(row);
    }
    // The server's sort put the classes in order; each class's rows keep
    // it, and the first match is the one of the lowest DESDE.
    for (auto& [taxClassCode, classRows] : *taxRows_)
      std::stable_sort(classRows.begin(), classRows.end(),
                       [](const TaxRow& a, const TaxRow& b) { return serverLess(a.from, b.from); });
  }
  auto found = taxRows_->find(clip(taxClass));
  if (found == taxRows_->end()) return 0;
  for (const TaxRow& row : found->second) {
    if (!serverLess(row.from, baseUvt)) continue;
    if (row.to && serverLess(*row.to, baseUvt)) continue;
    tim_.TASA = row.rate;
    tim_.RESTA_UVT = row.subtractUvt;
    tim_.SUMA_UVT = row.addUvt;
    return 1;
  }
  return 0;
}

}  // namespace kvpl3::postgres
