// The host's data files over SQLite: the employee selection, the policy
// record, payroll types, employee variables and the log.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/sqlite/employee_filter.h"
#include "platform/sqlite/sqlite_run.h"
#include "platform/store/queries.h"
#include "run/core/values.h"

namespace kvpl3::sqlite {

namespace {

// Positions of the named columns in a "SELECT *" result (-1: not there).
class ColumnPositions {
 public:
  explicit ColumnPositions(const Statement& statement) : statement_(statement) {}
  int operator[](const char* name) const {
    for (int i = 0; i < statement_.columnCount(); ++i)
      if (strcasecmp(statement_.columnName(i).c_str(), name) == 0) return i;
    return -1;
  }

 private:
  const Statement& statement_;
};

std::string textAt(const Statement& s, int column) { return column < 0 ? "" : s.getText(column); }

// A selected row's values one after another: each text as its length in
// bytes and its bytes, then the two amounts.
void appendText(store::Spool& spool, const std::string& text) {
  uint32_t length = static_cast<uint32_t>(text.size());
  spool.append(&length, sizeof length);
  spool.append(text);
}

[[noreturn]] void selectionNotRead(const store::Spool& spool) {
  throw std::runtime_error("no se pudo leer la selección de empleados: " + spool.failure());
}

// Reads the selected rows' values back; a row that cannot be read ends the
// run with the reason, rather than cutting the selection short.
class SelectedReader : public store::RecordReader {
 public:
  SelectedReader(store::Spool& spool, std::size_t offset)
      : RecordReader(spool, offset, selectionNotRead) {}
};

double realAt(const Statement& s, int column) { return column < 0 ? 0.0 : s.getDouble(column); }

host::PolicyRecord policyFromRow(const Statement& s, const ColumnPositions& at) {
  auto wholeAt = [&](int column) { return column < 0 ? int64_t{0} : s.getInt(column); };
  return store::policyFromValues(textAt(s, at["CLASE_TIMP"]), wholeAt(at["N_VAR_TRAB"]),
                                 wholeAt(at["VRB_SLD"]), realAt(s, at["PRC_OBL"]),
                                 realAt(s, at["EXN_SEM"]));
}

// The runtime's error text for a failed operation, by SQLite's primary code.
std::string runtimeErrorText(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
      return "Registro duplicado o inválido";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "Archivo bloqueado";
    case SQLITE_FULL:
      return "Disco lleno";
    case SQLITE_READONLY:
      return "Archivo de solo lectura";
    case SQLITE_AUTH:
      return "Filtro rechazado";
    default:
      return "Error de archivo";
  }
}

}  // namespace

host::FileStatus SqliteRun::writeFailure(int rc, const char* fileName) const {
  return {db_.lastCode(), runtimeErrorText(rc), db_.lastMessage(), fileName};
}

bool SqliteRun::transactionLost() const { return sqlite3_get_autocommit(db_.handle()) != 0; }

host::FileStatus SqliteRun::lostTransaction(const char* fileName) const {
  return {SQLITE_ABORT, "Error de archivo",
          "la base de datos deshizo la transacción de la corrida; no se escribe nada más",
          fileName};
}

// The rows are read to the end when the query runs: the run's own updates
// of EMP cannot change which employees are visited or their order. A
// statement without an ORDER BY of its own visits the employees in the
// order they were added, whatever access path SQLite took.
host::FileStatus SqliteRun::selectEmployees(std::string_view statement) {
  host::FileStatus read = readSelection(statement);
  if (!read.ok() || hasOrderOfItsOwn(statement)) return read;
  return sortByAddition();
}

host::FileStatus SqliteRun::sortByAddition() {
  // A database made before the order was kept has the rows' own numbers.
  bool kept = false;
  {
    Statement table(
        db_, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'KVPL3_ORDEN_EMP'");
    kept = table.step();
  }
  auto byAddition = [](const SelectedRow& a, const SelectedRow& b) { return a.added < b.added; };
  if (kept && readAdditionOrder()) {
    for (SelectedRow& row : selected_)
      row.added = addedAs(SelectedReader(*selectedValues_, row.offset).text());
    additionOrder_.clear();
    std::stable_sort(selected_.begin(), selected_.end(), byAddition);
    return {};
  }
  sqlite3_stmt* prepared = nullptr;
  const char* sql = kept ? "SELECT ORDEN FROM KVPL3_ORDEN_EMP WHERE EMPLEADO = ?"
                         : "SELECT rowid FROM EMP WHERE EMPLEADO = ?";
  int rc = sqlite3_prepare_v2(db_.handle(), sql, -1, &prepared, nullptr);
  Statement place(db_, prepared);
  if (rc != SQLITE_OK) {
    clearSelection();
    return {sqlite3_extended_errcode(db_.handle()), "Error en la consulta", db_.lastMessage(),
            "EMP"};
  }
  for (SelectedRow& row : selected_) {
    place.reset().bind(1, SelectedReader(*selectedValues_, row.offset).text());
    rc = place.tryStep();
    if (rc == SQLITE_ROW)
      row.added = place.getInt(0);
    else if (rc == SQLITE_DONE)
      row.added = INT64_MAX;  // not in the order: after the others
    else {
      clearSelection();
      return {sqlite3_extended_errcode(db_.handle()), "Error en la consulta", db_.lastMessage(),
              "EMP"};
    }
  }
  std::stable_sort(selected_.begin(), selected_.end(), byAddition);
  return {};
}

// Each row keeps only its column texts and amounts, one after another in
// a spool, and becomes a record when it is visited, so a large selection
// takes little memory.
host::FileStatus SqliteRun::readSelection(std::string_view statement) {
  clearSelection();
  // The filter is the user's: it may take only so much time and memory.
  FilterBounds bounds(db_, limits_);
  auto passed = [&](const std::string& why) -> host::FileStatus {
    clearSelection();
    return {kFilterRefused, runtimeErrorText(SQLITE_AUTH),
            why + "; no se selecciona ningún empleado", "EMP"};
  };
  GuardedSelection selection = prepareEmployeeSelection(db_, statement);
  if (!selection.statement) {
    if (selection.refusedByGuard)
      return {kFilterRefused, runtimeErrorText(SQLITE_AUTH),
              selection.refusal + "; no se selecciona ningún empleado", "EMP"};
    if (std::string why = bounds.passedLimit(selection.code); !why.empty()) return passed(why);
    return {selection.code, "Error en la consulta", selection.refusal, "EMP"};
  }
  Statement& query = *selection.statement;
  ColumnPositions at(query);
  std::array<int, store::kTextColumns> textColumn;
  for (int c = 0; c < store::kTextColumns; ++c) textColumn[c] = at[store::kEmployeeTextColumns[c]];
  int porcRfteColumn = at["PORC_RFTE"], factPrestColumn = at["FACT_PREST"];
  for (;;) {
    int rc = query.tryStep();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      if (std::string why = bounds.passedLimit(rc); !why.empty()) return passed(why);
      clearSelection();
      return {sqlite3_extended_errcode(db_.handle()), "Error en la consulta", db_.lastMessage(),
              "EMP"};
    }
    store::Spool& values = *selectedValues_;
    selected_.push_back({values.size()});
    for (int column : textColumn) appendText(values, textAt(query, column));
    double porcRfte = realAt(query, porcRfteColumn), factPrest = realAt(query, factPrestColumn);
    values.append(&porcRfte, sizeof porcRfte);
    values.append(&factPrest, sizeof factPrest);
    // The rows kept count against the filter's memory too.
    if (static_cast<int64_t>(values.size() + selected_.size() * sizeof(SelectedRow)) >
        bounds.memoryLimit())
      return passed(bounds.memoryPassed());
  }
  if (!selectedValues_->failure().empty()) {
    std::string why = selectedValues_->failure();
    clearSelection();
    return {SQLITE_IOERR, "Error de archivo", why + "; no se selecciona ningún empleado", "EMP"};
  }
  return {};
}

void SqliteRun::clearSelection() {
  dropPaymentWindows();
  selected_.clear();
  selected_.shrink_to_fit();
  // Rows are visited in the order of addition, mostly near each other in
  // the spool: a small read block serves a few of them at a time.
  selectedValues_ = std::make_unique<store::Spool>(1 << 13);
  nextSelected_ = 0;
}

int32_t SqliteRun::nextEmployee(host::EmployeeRecord& emp) {
  if (nextSelected_ >= selected_.size()) {
    logMarks().endOfSelection();
    return kEndOfFile;
  }
  const SelectedRow& row = selected_[nextSelected_++];
  SelectedReader reader(*selectedValues_, row.offset);
  std::array<std::string, store::kTextColumns> values;
  for (std::string& value : values) value = reader.text();
  std::array<std::string_view, store::kTextColumns> texts;
  for (int c = 0; c < store::kTextColumns; ++c) texts[c] = values[c];
  double porcRfte = reader.amount();
  double factPrest = reader.amount();
  emp = store::employeeFromTexts(texts, porcRfte, factPrest);
  logMarks().nextEmployee(clip(emp.EMPLEADO));
  return 0;
}

// The codes the run asks the payments of the rows with: those of the
// records the rows become, from the row's first value.
std::vector<std::string> SqliteRun::windowCodes(std::size_t first, std::size_t end) {
  static_assert(store::kEmpleado == 0, "the code is the row's first value");
  std::vector<std::string> codes;
  codes.reserve(end - first);
  for (std::size_t r = first; r < end; ++r)
    codes.push_back(
        store::employeeCode(SelectedReader(*selectedValues_, selected_[r].offset).text()));
  return codes;
}

host::FileStatus SqliteRun::updateEmployee(const host::EmployeeRecord& emp) {
  if (transactionLost()) return lostTransaction("EMP");
  std::string code = clip(emp.EMPLEADO);
  updateEmployee_.reset()
      .bind(1, emp.PORC_RFTE)
      .bind(2, std::string_view(emp.Procedimto))
      .bind(3, code);
  int rc = updateEmployee_.tryStep();
  if (rc != SQLITE_DONE) return writeFailure(rc, "EMP");
  if (sqlite3_changes(db_.handle()) == 0)
    return store::notFound("EMP", "no hay empleado " + code + " en EMP");
  if (countsChanges_) {
    employeeOfEmp_->reset().bind(1, code);
    return countChange("EMP", code, &*employeeOfEmp_);
  }
  return {};
}

host::FileStatus SqliteRun::countChange(const char* table, const std::string& employee,
                                        Statement* stored) {
  // The key is the table's and the employee's, compared as codes are.
  addToCounter_->reset().bind(1, table).bind(2, employee);
  int rc = addToCounter_->tryStep();
  if (rc != SQLITE_DONE) return writeFailure(rc, table);
  if (sqlite3_changes(db_.handle()) > 0) return {};
  std::string code = employee;
  if (stored) {
    rc = stored->tryStep();
    if (rc == SQLITE_ROW)
      code = stored->getText(0);
    else if (rc != SQLITE_DONE)
      return writeFailure(rc, table);
    stored->reset();
  }
  newCounter_->reset().bind(1, table).bind(2, code);
  rc = newCounter_->tryStep();
  if (rc != SQLITE_DONE) return writeFailure(rc, table);
  return {};
}

host::FileStatus SqliteRun::selectPolicy(std::string_view statement) {
  policy_.reset();
  policyRead_ = false;
  sqlite3_stmt* prepared = nullptr;
  int rc = sqlite3_prepare_v2(db_.handle(), statement.data(), static_cast<int>(statement.size()),
                              &prepared, nullptr);
  Statement query(db_, prepared);
  if (rc != SQLITE_OK || !prepared)
    return {sqlite3_extended_errcode(db_.handle()), "Error en la consulta", db_.lastMessage(),
            "PRF"};
  if (!sqlite3_stmt_readonly(prepared))
    return {SQLITE_AUTH, "Consulta rechazada", "la consulta de parámetros solo puede leer", "PRF"};
  rc = query.tryStep();
  if (rc == SQLITE_ROW)
    policy_ = policyFromRow(query, ColumnPositions(query));
  else if (rc != SQLITE_DONE)
    return {sqlite3_extended_errcode(db_.handle()), "Error en la consulta", db_.lastMessage(),
            "PRF"};
  return {};
}

host::FileStatus SqliteRun::getEmployeeVariable(host::EmployeeVariableRecord& emv) {
  if (host::FileStatus ahead; variableFromWindow(emv, ahead)) return ahead;
  std::string employee = clip(emv.EMPLEADO), variable = clip(emv.VARIABLE);
  getVariable_.reset().bind(1, employee).bind(2, variable);
  if (!getVariable_.step())
    return store::notFound("EMV",
                           "no hay variable " + variable + " del empleado " + employee + " en EMV");
  emv.VALOR = getVariable_.getText(0);
  emv.COD_NOM = getVariable_.getText(1);
  getVariable_.reset();
  return {};
}

// An update changes the value only.
host::FileStatus SqliteRun::putEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  if (transactionLost()) return lostTransaction("EMV");
  std::string employee = clip(emv.EMPLEADO), variable = clip(emv.VARIABLE);
  noteVariableWritten(employee);
  putVariable_.reset().bind(1, std::string_view(emv.VALOR)).bind(2, employee).bind(3, variable);
  int rc = putVariable_.tryStep();
  if (rc != SQLITE_DONE) return writeFailure(rc, "EMV");
  if (sqlite3_changes(db_.handle()) == 0)
    return store::notFound("EMV",
                           "no hay variable " + variable + " del empleado " + employee + " en EMV");
  if (countsChanges_) {
    employeeOfEmv_->reset().bind(1, employee).bind(2, variable);
    return countChange("EMV", employee, &*employeeOfEmv_);
  }
  return {};
}

host::FileStatus SqliteRun::addEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  if (transactionLost()) return lostTransaction("EMV");
  std::string employee = clip(emv.EMPLEADO);
  noteVariableWritten(employee);
  addVariable_.reset()
      .bind(1, employee)
      .bind(2, clip(cutChars(emv.VARIABLE, 20)))
      .bind(3, std::string_view(emv.VALOR))
      .bind(4, clip(emv.COD_NOM));
  int rc = addVariable_.tryStep();
  if (rc != SQLITE_DONE) return writeFailure(rc, "EMV");
  if (countsChanges_) return countChange("EMV", employee, nullptr);
  return {};
}

// The line is cut at 1500 characters and kept without trailing blanks.
host::FileStatus SqliteRun::addLogLine(std::string_view line) {
  if (transactionLost()) return lostTransaction("RRU");
  std::string cut;
  std::string_view text = store::logLineText(line, cut);
  if (queueLines_) {
    queuedText_.append(text);
    queuedEnds_.push_back(queuedText_.size());
    logMarks().lineWritten();
    if (queuedEnds_.size() >= kQueuedLines || queuedText_.size() >= kQueuedBytes) {
      if (!writeQueuedLines())
        throw store::AttemptAbandoned("no se pudieron escribir las líneas del log en RRU: " +
                                      db_.lastMessage());
    }
    return {};
  }
  addLogLine_.reset().bind(1, runId_).bind(2, text);
  int rc = addLogLine_.tryStep();
  if (rc != SQLITE_DONE) return writeFailure(rc, "RRU");
  logMarks().lineWritten();
  return {};
}

void SqliteRun::queueLogLines() {
  if (!countsChanges_) return;
  std::string sql = "INSERT INTO RRU (CORRIDA, LINEA) VALUES ";
  for (std::size_t i = 0; i < kLinesPerInsert; ++i)
    sql += (i ? ", (?1, ?" : "(?1, ?") + std::to_string(i + 2) + ")";
  addLogLines_.emplace(db_, sql);
  queueLines_ = true;
}

// Whole groups of lines go as one insert of kLinesPerInsert rows, the rest
// one by one, in the order kept: RRU numbers them the same.
bool SqliteRun::writeQueuedLines() {
  std::size_t lines = queuedEnds_.size();
  auto lineAt = [&](std::size_t i) {
    std::size_t begin = i == 0 ? 0 : queuedEnds_[i - 1];
    return std::string_view(queuedText_).substr(begin, queuedEnds_[i] - begin);
  };
  bool written = true;
  if (!transactionLost()) {
    std::size_t next = 0;
    for (; written && addLogLines_ && lines - next >= kLinesPerInsert; next += kLinesPerInsert) {
      Statement& insert = addLogLines_->reset();
      insert.bind(1, runId_);
      for (std::size_t i = 0; i < kLinesPerInsert; ++i)
        insert.bindUnowned(static_cast<int>(i + 2), lineAt(next + i));
      written = insert.tryStep() == SQLITE_DONE;
      insert.reset();
    }
    for (; written && next < lines; ++next) {
      addLogLine_.reset().bind(1, runId_).bindUnowned(2, lineAt(next));
      written = addLogLine_.tryStep() == SQLITE_DONE;
      addLogLine_.reset();
    }
  }
  queuedText_.clear();
  queuedEnds_.clear();
  return written;
}

}  // namespace kvpl3::sqlite
