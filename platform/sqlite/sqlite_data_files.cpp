// The host's data files over SQLite: the employee selection, the policy
// record, payroll types, employee variables and the log.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "platform/sqlite/employee_filter.h"
#include "platform/sqlite/sqlite_run.h"
#include "platform/sqlite/sqlite_wal_buffer.h"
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
  awaitAllWrites();
  auto hold = holdConnection();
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
  if (writerThread_) {
    QueuedWrite write;
    write.kind = QueuedWrite::kEmployee;
    write.percent = emp.PORC_RFTE;
    write.value = emp.Procedimto;
    write.employee = clip(emp.EMPLEADO);
    keepWrite(std::move(write));
    return {};
  }
  if (transactionLost()) return lostTransaction("EMP");
  return writeEmployee(emp.PORC_RFTE, emp.Procedimto, clip(emp.EMPLEADO));
}

host::FileStatus SqliteRun::writeEmployee(double percent, std::string_view procedure,
                                          const std::string& code) {
  updateEmployee_.reset().bind(1, percent).bind(2, procedure).bind(3, code);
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
  // The user's query may read anything the run writes.
  awaitAllWrites();
  auto hold = holdConnection();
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
  Statement* read = &getVariable_;
  if (writerThread_) {
    if (ownVariable_ && !mayHaveWritten(employee)) {
      read = &*ownVariable_;
    } else {
      auto kept = variableWrites_.find(employee);
      if (kept != variableWrites_.end()) awaitWrites(kept->second);
    }
  }
  auto hold = holdConnection(*read);
  read->reset().bind(1, employee).bind(2, variable);
  if (!read->step())
    return store::notFound("EMV",
                           "no hay variable " + variable + " del empleado " + employee + " en EMV");
  emv.VALOR = read->getText(0);
  emv.COD_NOM = read->getText(1);
  read->reset();
  return {};
}

// An update changes the value only.
host::FileStatus SqliteRun::putEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  noteVariableWritten(clip(emv.EMPLEADO));
  if (writerThread_) {
    QueuedWrite write;
    write.kind = QueuedWrite::kVariable;
    write.value = emv.VALOR;
    write.employee = clip(emv.EMPLEADO);
    write.name = clip(emv.VARIABLE);
    keepWrite(std::move(write));
    return {};
  }
  if (transactionLost()) return lostTransaction("EMV");
  return writeVariable(emv.VALOR, clip(emv.EMPLEADO), clip(emv.VARIABLE));
}

host::FileStatus SqliteRun::writeVariable(std::string_view value, const std::string& employee,
                                          const std::string& variable) {
  putVariable_.reset().bind(1, value).bind(2, employee).bind(3, variable);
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
  noteVariableWritten(clip(emv.EMPLEADO));
  if (writerThread_) {
    QueuedWrite write;
    write.kind = QueuedWrite::kNewVariable;
    write.employee = clip(emv.EMPLEADO);
    write.name = clip(cutChars(emv.VARIABLE, 20));
    write.value = emv.VALOR;
    write.payrollCode = clip(emv.COD_NOM);
    keepWrite(std::move(write));
    return {};
  }
  if (transactionLost()) return lostTransaction("EMV");
  return writeNewVariable(clip(emv.EMPLEADO), clip(cutChars(emv.VARIABLE, 20)), emv.VALOR,
                          clip(emv.COD_NOM));
}

host::FileStatus SqliteRun::writeNewVariable(const std::string& employee,
                                             const std::string& variable, std::string_view value,
                                             const std::string& payrollCode) {
  addVariable_.reset().bind(1, employee).bind(2, variable).bind(3, value).bind(4, payrollCode);
  int rc = addVariable_.tryStep();
  if (rc != SQLITE_DONE) return writeFailure(rc, "EMV");
  if (countsChanges_) return countChange("EMV", employee, nullptr);
  return {};
}

// The line is cut at 1500 characters and kept without trailing blanks.
host::FileStatus SqliteRun::addLogLine(std::string_view line) {
  std::string cut;
  std::string_view text = store::logLineText(line, cut);
  if (writerThread_) {
    queuedText_.append(text);
    queuedEnds_.push_back(queuedText_.size());
    logMarks().lineWritten();
    if (queuedEnds_.size() >= kQueuedLines || queuedText_.size() >= kQueuedBytes) {
      keepQueuedLines();
      handOverBatch();
    }
    return {};
  }
  if (transactionLost()) return lostTransaction("RRU");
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

// An insert of many rows under the run's savepoint would first copy every
// page it changes that existed before it (the last leaves of RRU and of its
// index, and the pages above them) into a statement journal, so that it
// could undo itself alone; under the run's savepoint that journal is a file,
// and the copies came to several writes of the file per insert. Such an
// insert never needs to undo itself alone: one that fails (a full disk,
// memory running out, a constraint someone added to RRU) ends the attempt,
// which is undone back to its savepoint whatever the insert left behind.
// OR FAIL needs no statement journal. A full disk or memory running out
// then ends the run's transaction, as it does for an insert of one line.
void SqliteRun::queueLogLines() {
  if (!countsChanges_) return;
  std::string sql = "INSERT OR FAIL INTO RRU (CORRIDA, LINEA) VALUES ";
  for (std::size_t i = 0; i < kLinesPerInsert; ++i)
    sql += (i ? ", (?1, ?" : "(?1, ?") + std::to_string(i + 2) + ")";
  addLogLines_.emplace(db_, sql);
  queueLines_ = true;
}

// Whole groups of lines go as one insert of kLinesPerInsert rows, the rest
// one by one, in the order kept: RRU numbers them the same.
bool SqliteRun::writeQueuedLines() {
  bool written = transactionLost() || insertLines(queuedText_, queuedEnds_, false);
  queuedText_.clear();
  queuedEnds_.clear();
  return written;
}

bool SqliteRun::insertLines(std::string_view text, const std::vector<std::size_t>& ends,
                            bool holdEach) {
  std::size_t lines = ends.size();
  auto lineAt = [&](std::size_t i) {
    std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return text.substr(begin, ends[i] - begin);
  };
  bool written = true;
  std::size_t next = 0;
  for (; written && addLogLines_ && lines - next >= kLinesPerInsert; next += kLinesPerInsert) {
    ConnectionHold hold;
    if (holdEach) hold = writerHold();
    Statement& insert = addLogLines_->reset();
    insert.bind(1, runId_);
    for (std::size_t i = 0; i < kLinesPerInsert; ++i)
      insert.bindUnowned(static_cast<int>(i + 2), lineAt(next + i));
    written = insert.tryStep() == SQLITE_DONE;
    insert.reset();
  }
  ConnectionHold hold;
  if (holdEach && next < lines) hold = writerHold();
  for (; written && next < lines; ++next) {
    addLogLine_.reset().bind(1, runId_).bindUnowned(2, lineAt(next));
    written = addLogLine_.tryStep() == SQLITE_DONE;
    addLogLine_.reset();
  }
  return written;
}

// ------------------------------------------------------- the writer thread --

void SqliteRun::writeOnOwnThread() {
  if (!queueLines_ || !countsChanges_) return;
  {
    Statement temporary(db_, "SELECT 1 FROM sqlite_temp_schema");
    if (temporary.step()) return;
  }
  connection_.watch(db_.handle());
  prepareResultInserts();
  gatherLogWrites();
  try {
    writer_ = std::thread([this] { writerLoop(); });
  } catch (const std::system_error&) {
    for (ResultInsert& insert : resultInserts_) insert.many.reset();
    endGathering();
    return;  // no thread: the writes are made at once
  }
  writerThread_ = true;
  readOnOwnConnection();
}

// The commit's own statements (sql::kAddResult, sql::kAddResultVariable)
// with many rows. OR FAIL, as for the log lines: a results table has no
// trigger, and an insert that fails ends the attempt, so it needs no
// statement journal to undo itself alone.
void SqliteRun::prepareResultInserts() {
  const char* singles[] = {store::sql::kAddResult, store::sql::kAddResultVariable};
  const int most = sqlite3_limit(db_.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  for (std::size_t t = 0; t < resultInserts_.size(); ++t) {
    std::string_view single = singles[t];
    const std::size_t values = single.rfind(" VALUES (");
    const auto columns = static_cast<std::size_t>(std::count(single.begin(), single.end(), '?'));
    bool made = values != std::string_view::npos && single.starts_with("INSERT INTO ") &&
                columns * kResultRowsPerInsert <= static_cast<std::size_t>(std::max(most, 0));
    if (made) {
      std::string sql = "INSERT OR FAIL INTO ";
      sql += single.substr(12, values + 8 - 12);
      const std::string_view tuple = single.substr(values + 8);
      for (std::size_t r = 0; r < kResultRowsPerInsert; ++r) (sql += r ? ", " : "") += tuple;
      try {
        resultInserts_[t].many.emplace(db_, sql);
      } catch (const store::StoreError&) {
        made = false;  // a results table the statement does not fit
      }
    }
    if (!made) {
      // Every row is written at the commit.
      for (ResultInsert& insert : resultInserts_) insert.many.reset();
      return;
    }
  }
}

void SqliteRun::keepResultRow(int64_t order, store::EmployeeOutcome outcome) {
  ResultInsert& insert = resultInserts_[0];
  insert.pending.add(order, std::move(outcome));
  keepResultRows(insert);
}

void SqliteRun::keepResultRow(int64_t order, store::VariableWrite write) {
  ResultInsert& insert = resultInserts_[1];
  insert.pending.table = store::ResultTable::kVariables;
  insert.pending.add(order, std::move(write));
  keepResultRows(insert);
}

// A whole insert's rows are kept as one write, and handed over at once:
// the rows take more memory than the other writes.
void SqliteRun::keepResultRows(ResultInsert& insert) {
  if (insert.pending.size() < kResultRowsPerInsert) return;
  QueuedWrite write;
  write.kind = QueuedWrite::kResultRows;
  write.results = std::move(insert.pending);
  insert.pending.clear();
  keepWrite(std::move(write));
  handOverBatch();
}

std::vector<store::Row> SqliteRun::resultRowsLeft(store::ResultTable table) {
  store::ResultBatch& pending = resultInserts_[static_cast<std::size_t>(table)].pending;
  std::vector<store::Row> rows = pending.rows(runId_);
  pending.clear();
  return rows;
}

bool SqliteRun::insertResultRows(const QueuedWrite& write, std::string& failure) {
  const store::ResultBatch& batch = write.results;
  const char* fileName =
      batch.table == store::ResultTable::kEmployees ? "RESULTADOS" : "RESULTADOS_EMV";
  // The values are made before the connection is held.
  std::vector<store::Row> rows = batch.rows(runId_);
  auto hold = writerHold();
  if (transactionLost()) {
    failure = lostTransaction(fileName).driverMessage;
    return false;
  }
  Statement& insert = *resultInserts_[static_cast<std::size_t>(batch.table)].many;
  insert.reset();
  int index = 1;
  for (const store::Row& row : rows)
    for (const store::Value& value : row) {
      if (const std::string* text = std::get_if<std::string>(&value))
        insert.bindUnowned(index++, *text);
      else
        insert.bind(index++, value);
    }
  int rc = insert.tryStep();
  if (rc != SQLITE_DONE)
    failure = std::string(fileName) + ": " + runtimeErrorText(rc) + " (" + db_.lastMessage() + ")";
  insert.reset();
  return rc == SQLITE_DONE;
}

// While the run calculates, nothing of its transaction is committed: the
// pages SQLite writes to the log to make room in its cache go many at a
// time (sqlite_wal_buffer.h). Only where each commit syncs the log, so
// that no commit can be seen before its frames are in the file.
void SqliteRun::gatherLogWrites() {
  try {
    Statement sync(db_, "PRAGMA main.synchronous");
    if (!sync.step() || sync.getInt(0) < 2) return;
  } catch (const store::StoreError&) {
    return;
  }
  gatheringLog_ = sqlite::gatherLogWrites(db_.handle(), true);
}

void SqliteRun::endGathering() noexcept {
  if (gatheringLog_) sqlite::gatherLogWrites(db_.handle(), false);
  gatheringLog_ = false;
}

std::array<Statement*, 8> SqliteRun::ownReadStatements() {
  return {&setting_,        &paymentsOfEmployee_, &conceptsOfGroup_, &absenceDays_,
          &workerVariable_, &taxParameter_,       &taxRow_,          &payrollType_};
}

bool SqliteRun::readOnOwnConnection() {
  const char* path = sqlite3_db_filename(db_.handle(), "main");
  if (!path || !*path || sqlite3_txn_state(db_.handle(), "main") != SQLITE_TXN_WRITE) return false;
  try {
    {
      Statement mode(db_, "PRAGMA main.journal_mode");
      if (!mode.step() || mode.getText(0) != "wal") return false;
    }
    auto reads = std::make_unique<Database>(path, Access::kReadOnly);
    reads->execute("PRAGMA cache_size = -2000", "Abriendo para leer " + std::string(path));
    reads->execute("BEGIN", "Abriendo para leer " + std::string(path));
    const auto moved = ownReadStatements();
    std::vector<Statement> prepared;
    for (Statement* statement : moved) prepared.emplace_back(*reads, statement->sql());
    for (std::size_t i = 0; i < prepared.size(); ++i) *moved[i] = std::move(prepared[i]);
    ownVariable_.emplace(*reads, getVariable_.sql());
    ownReads_ = std::move(reads);
  } catch (const store::StoreError&) {
    return false;
  }
  return true;
}

namespace {

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void SqliteRun::ConnectionLock::lockForRead() {
  readsWaiting_.fetch_add(1, std::memory_order_relaxed);
  for (int spins = 0; !tryLock(); ++spins)
    if (spins < 4096)
      pause();
    else
      std::this_thread::yield();
  readsWaiting_.fetch_sub(1, std::memory_order_relaxed);
}

void SqliteRun::ConnectionLock::lockForWrite() {
  for (int spins = 0;; ++spins) {
    if (readsWaiting_.load(std::memory_order_relaxed) == 0 && tryLock()) return;
    if (spins < 4096)
      pause();
    else
      std::this_thread::yield();
  }
}

SqliteRun::ConnectionHold SqliteRun::holdConnection(const Statement& statement) {
  if (&statement.database() != &db_) return ConnectionHold();
  return holdConnection();
}

SqliteRun::ConnectionHold SqliteRun::holdConnection() {
  if (!writerThread_) return ConnectionHold();
  connection_.lockForRead();
  return ConnectionHold(&connection_);
}

SqliteRun::ConnectionHold SqliteRun::writerHold() {
  connection_.lockForWrite();
  return ConnectionHold(&connection_);
}

void SqliteRun::abandonAttempt() const {
  throw store::AttemptAbandoned("una escritura en cola no resultó como se informó: " +
                                writerFailure_);
}

void SqliteRun::keepWrite(QueuedWrite write) {
  ++writesKept_;
  if (write.kind == QueuedWrite::kVariable || write.kind == QueuedWrite::kNewVariable) {
    variableWrites_[write.employee] = writesKept_;
  }
  batch_.writes.push_back(std::move(write));
  batch_.last = writesKept_;
  if (batch_.writes.size() >= kWritesPerBatch) handOverBatch();
}

void SqliteRun::handOverBatch() {
  std::unique_lock lock(queueLock_);
  if (writerFailed_) abandonAttempt();
  if (batch_.writes.empty()) return;
  // The kept writes take memory: the run waits while many are not made.
  batchMade_.wait(lock, [&] { return batches_.size() < kBatchesQueued || writerFailed_; });
  if (writerFailed_) abandonAttempt();
  batches_.push_back(std::move(batch_));
  batch_ = WriteBatch{};
  // Codes whose writes are made no longer need waiting for.
  if (variableWrites_.size() > 4 * kWritesPerBatch)
    std::erase_if(variableWrites_, [&](const auto& kept) { return kept.second <= writesMade_; });
  lock.unlock();
  batchReady_.notify_one();
}

void SqliteRun::awaitWrites(uint64_t number) {
  if (!writerThread_) return;
  {
    std::unique_lock lock(queueLock_);
    if (writerFailed_) abandonAttempt();
    if (writesMade_ >= number) return;
  }
  if (batch_.last >= number && !batch_.writes.empty()) handOverBatch();
  std::unique_lock lock(queueLock_);
  batchMade_.wait(lock, [&] { return writesMade_ >= number || writerFailed_; });
  if (writerFailed_) abandonAttempt();
}

void SqliteRun::keepQueuedLines() {
  QueuedWrite write;
  write.kind = QueuedWrite::kLogLines;
  write.lineText = std::move(queuedText_);
  write.lineEnds = std::move(queuedEnds_);
  queuedText_.clear();
  queuedEnds_.clear();
  keepWrite(std::move(write));
}

void SqliteRun::awaitAllWrites() {
  if (!writerThread_) return;
  if (!queuedEnds_.empty()) keepQueuedLines();
  awaitWrites(writesKept_);
}

bool SqliteRun::finishQueuedWrites() {
  if (!writerThread_) return writeQueuedLines();
  // The module has returned: the read transaction of the reads' own
  // connection ends, so that it holds back no checkpoint of the run.
  if (ownReads_) {
    ownVariable_->reset();
    for (Statement* statement : ownReadStatements()) statement->reset();
    sqlite3_exec(ownReads_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  try {
    awaitAllWrites();
  } catch (const store::AttemptAbandoned&) {
    endGathering();
    return false;
  }
  endGathering();
  return true;
}

void SqliteRun::writerLoop() {
  std::unique_lock lock(queueLock_);
  for (;;) {
    batchReady_.wait(lock, [&] { return stopping_ || !batches_.empty(); });
    if (stopping_) return;
    WriteBatch batch = std::move(batches_.front());
    batches_.pop_front();
    bool failed = writerFailed_;
    lock.unlock();
    std::string failure;
    if (!failed)
      for (const QueuedWrite& write : batch.writes)
        if (!makeWrite(write, failure)) {
          failed = true;
          break;
        }
    lock.lock();
    if (failed && !writerFailed_) {
      writerFailed_ = true;
      writerFailure_ = failure;
    }
    writesMade_ = batch.last;
    batchMade_.notify_all();
  }
}

// A write made otherwise than the module was told: refused, changing no
// row, or made when the database had already ended the transaction.
bool SqliteRun::makeWrite(const QueuedWrite& write, std::string& failure) {
  try {
    if (write.kind == QueuedWrite::kResultRows) return insertResultRows(write, failure);
    if (write.kind == QueuedWrite::kLogLines) {
      {
        auto hold = writerHold();
        if (transactionLost()) {
          failure = lostTransaction("RRU").driverMessage;
          return false;
        }
      }
      if (insertLines(write.lineText, write.lineEnds, true)) return true;
      auto hold = writerHold();
      failure = "no se pudieron escribir las líneas del log en RRU: " + db_.lastMessage();
      return false;
    }
    auto hold = writerHold();
    host::FileStatus status;
    if (transactionLost())
      status = lostTransaction(write.kind == QueuedWrite::kEmployee ? "EMP" : "EMV");
    else if (write.kind == QueuedWrite::kEmployee)
      status = writeEmployee(write.percent, write.value, write.employee);
    else if (write.kind == QueuedWrite::kVariable)
      status = writeVariable(write.value, write.employee, write.name);
    else
      status = writeNewVariable(write.employee, write.name, write.value, write.payrollCode);
    if (status.ok()) return true;
    failure = status.fileName + ": " + status.text + " (" + status.driverMessage + ")";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  return false;
}

void SqliteRun::stopWriter() noexcept {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(queueLock_);
    stopping_ = true;
    batches_.clear();
  }
  batchReady_.notify_one();
  writer_.join();
  writerThread_ = false;
  endGathering();
}

}  // namespace kvpl3::sqlite
