// The host's data files over PostgreSQL: the employee selection, the
// policy record, payroll types, employee variables and the log.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/postgres/employee_filter.h"
#include "platform/postgres/postgres_run.h"
#include "platform/store/queries.h"
#include "platform/store/spool.h"
#include "platform/store/store.h"
#include "run/core/values.h"

namespace kvpl3::postgres {

namespace {

// Positions of the named columns in a "SELECT *" result (-1: not there).
class ColumnPositions {
 public:
  explicit ColumnPositions(const Result& result) : result_(result) {}
  int operator[](const char* name) const {
    for (int i = 0; i < result_.columns(); ++i)
      if (strcasecmp(result_.columnName(i).c_str(), name) == 0) return i;
    return -1;
  }

 private:
  const Result& result_;
};

std::string textAt(const Result& r, int row, int column) {
  return column < 0 ? "" : r.text(row, column);
}
double realAt(const Result& r, int row, int column) {
  return column < 0 ? 0.0 : r.real(row, column);
}

host::PolicyRecord policyFromRow(const Result& r, const ColumnPositions& at) {
  auto wholeAt = [&](int column) { return column < 0 ? int64_t{0} : r.whole(0, column); };
  return store::policyFromValues(textAt(r, 0, at["CLASE_TIMP"]), wholeAt(at["N_VAR_TRAB"]),
                                 wholeAt(at["VRB_SLD"]), realAt(r, 0, at["PRC_OBL"]),
                                 realAt(r, 0, at["EXN_SEM"]));
}

// The runtime's error text for a failed operation, by the SQLSTATE.
std::string runtimeErrorText(const std::string& sqlstate) {
  if (sqlstate.starts_with("23")) return "Registro duplicado o inválido";
  if (sqlstate == "55P03" || sqlstate == "40P01" || sqlstate == "40001") return "Archivo bloqueado";
  if (sqlstate == "53100") return "Disco lleno";
  if (sqlstate == "25006") return "Archivo de solo lectura";
  if (sqlstate == "42501") return "Filtro rechazado";
  return "Error de archivo";
}

// How many writes to EMP and EMV, and how many log lines, wait at most
// before they are sent. The lines are counted apart: with the trace on a
// run writes about a hundred of them for each employee, and a batch that
// ended at every couple of employees would have the server run the
// statements of the other writes (and their change counters) that many
// more times, for as many rows.
constexpr std::size_t kQueuedWrites = 250;
constexpr std::size_t kQueuedLines = 4000;

// The lines as an array value of the server: each in double quotes, a
// quote or a backslash inside escaped.
std::string lineArray(const std::vector<std::string>& lines, std::size_t first) {
  std::string value = "{";
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) value += ',';
    value += '"';
    for (char c : lines[i]) {
      if (c == '"' || c == '\\') value += '\\';
      value += c;
    }
    value += '"';
  }
  return value + "}";
}

}  // namespace

void PostgresRun::queue(QueuedWrite write) {
  if (write.statement)
    ++queuedWrites_;
  else
    ++queuedLines_;
  queued_.push_back(std::move(write));
  if (queuedWrites_ >= kQueuedWrites || queuedLines_ >= kQueuedLines) sendQueued();
}

void PostgresRun::abandon(const std::string& why) {
  abandoned_ = true;
  queued_.clear();
  queuedWrites_ = queuedLines_ = 0;
  throw store::AttemptAbandoned("una escritura en cola no resultó como se informó: " + why);
}

namespace {

// The values at one position of the writes' parameters as an array value
// of the server: each in double quotes (a quote or a backslash inside
// escaped), NULL as such.
template <class Writes>
std::string columnArray(const Writes& writes, int position) {
  std::string value = "{";
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (i > 0) value += ',';
    const std::optional<std::string>& text = writes[i]->params.value(position);
    if (!text) {
      value += "NULL";
      continue;
    }
    value += '"';
    for (char c : *text) {
      if (c == '"' || c == '\\') value += '\\';
      value += c;
    }
    value += '"';
  }
  return value + "}";
}

}  // namespace

bool PostgresRun::sendTogether(const Statement& together, const std::vector<QueuedWrite*>& writes) {
  if (writes.empty()) return true;
  if (writes.size() == 1) {
    owed_.push_back({false, writes[0]->changesRow, 0});
    return writes[0]->statement->send(writes[0]->params);
  }
  Params arrays;
  for (int position = 0; position < writes[0]->params.count(); ++position)
    arrays.add(columnArray(writes, position));
  owed_.push_back({false, false, 0, static_cast<int64_t>(writes.size())});
  return together.send(arrays);
}

// The writes go in pipeline mode, each batch ended by a sync: the log
// lines as one multi-row insert, the employee updates as one statement and
// the worker-variable adds as another. The tables are apart, so only the
// order of the writes to each table counts, and it is kept: an update of
// an employee already in the statement, and an update of a worker
// variable, first send the writes of their table gathered so far. A
// failure aborts the run's transaction, and every write after it fails
// too, which is what restartRun undoes. libpq reads the server's answers
// while it waits to send, so a long pipeline cannot block both ends.
void PostgresRun::sendQueued() {
  if (queued_.empty()) return;
  PGconn* conn = db_.handle();
  bool sent = inPipeline_ || PQenterPipelineMode(conn) == 1;
  inPipeline_ = true;
  std::vector<QueuedWrite*> employees, variables;
  std::unordered_set<std::string> updated;  // the employees in `employees`
  std::vector<std::string> lines;
  auto sendEmployees = [&] {
    sent = sent && sendTogether(updateEmployees_, employees);
    employees.clear();
    updated.clear();
  };
  auto sendVariables = [&] {
    sent = sent && sendTogether(addVariables_, variables);
    variables.clear();
  };
  for (QueuedWrite& write : queued_) {
    if (!sent) break;
    if (!write.statement) {
      lines.push_back(std::move(write.line));
    } else if (write.statement == &updateEmployee_) {
      // The values are PORC_RFTE, PROCEDIMTO and the code.
      const std::string& code = *write.params.value(2);
      if (updated.count(code) > 0) sendEmployees();
      updated.insert(code);
      employees.push_back(&write);
    } else if (write.statement == &addVariable_) {
      variables.push_back(&write);
    } else {
      sendVariables();
      owed_.push_back({false, write.changesRow, 0});
      sent = sent && write.statement->send(write.params);
    }
  }
  sendEmployees();
  sendVariables();
  // The lines in their order: as many full VALUES lists as they fill, the
  // rest as one array.
  std::size_t first = 0;
  for (; sent && lines.size() - first >= kLogLinesAStatement; first += kLogLinesAStatement) {
    Params rows;
    rows.add(runId_);
    for (std::size_t i = first; i < first + kLogLinesAStatement; ++i) rows.add(lines[i]);
    sent = addLogLineRows_.send(rows);
    owed_.push_back({false, false, static_cast<int64_t>(kLogLinesAStatement)});
  }
  if (sent && lines.size() - first == 1) {
    sent = addLogLine_.send(Params().add(runId_).add(lines[first]));
    owed_.push_back({false, false, 1});
  } else if (sent && lines.size() > first) {
    sent = addLogLines_.send(Params().add(runId_).add(lineArray(lines, first)));
    owed_.push_back({false, false, static_cast<int64_t>(lines.size() - first)});
  }
  queued_.clear();
  queuedWrites_ = queuedLines_ = 0;
  sent = sent && PQpipelineSync(conn) == 1;
  owed_.push_back({true, false, 0});
  // The answers that have come are taken in, so that the server is never
  // held up writing them.
  if (sent) PQconsumeInput(conn);
  if (!sent) {
    // libpq could not send: the connection failed.
    Result lost(nullptr, conn);
    throw storeError(lost, "Guardando las escrituras de la corrida");
  }
}

bool PostgresRun::collectOne() {
  PGconn* conn = db_.handle();
  Owed owed = owed_.front();
  owed_.pop_front();
  PGresult* got = PQgetResult(conn);
  if (!got) return false;
  if (owed.sync) {
    bool synced = PQresultStatus(got) == PGRES_PIPELINE_SYNC;
    PQclear(got);
    return synced;
  }
  Result result(got, conn);
  while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
  if (!refusal_.empty()) return true;
  if (!result.ok())
    refusal_ = result.message();
  else if (owed.changesRow && result.changed() == 0)
    refusal_ = "no cambió ninguna fila";
  else if (owed.lines > 0 && result.changed() != owed.lines)
    refusal_ = "no se guardaron todas las líneas del log";
  else if (owed.rows > 0 && result.changed() != owed.rows)
    refusal_ = "no todas las escrituras cambiaron su fila";
  return true;
}

void PostgresRun::collectArrived() {
  if (!inPipeline_) return;
  PGconn* conn = db_.handle();
  // A connection that failed is found by the next flush, which waits.
  if (PQconsumeInput(conn) != 1) return;
  while (!owed_.empty() && PQisBusy(conn) == 0) {
    if (!collectOne()) {
      collectAnswers();
      Result lost(nullptr, conn);
      throw storeError(lost, "Guardando las escrituras de la corrida");
    }
  }
  if (!refusal_.empty()) collectAnswers();
}

void PostgresRun::collectAnswers() {
  if (!inPipeline_) return;
  bool complete = true;
  while (complete && !owed_.empty()) complete = collectOne();
  owed_.clear();
  PQexitPipelineMode(db_.handle());
  inPipeline_ = false;
  if (!complete) {
    // The server did not answer every write: the connection failed.
    Result lost(nullptr, db_.handle());
    throw storeError(lost, "Guardando las escrituras de la corrida");
  }
  if (!refusal_.empty()) abandon(refusal_);
}

PostgresRun::~PostgresRun() {
  joinReaders();
  if (!inPipeline_) return;
  PGconn* conn = db_.handle();
  for (const Owed& owed : owed_) {
    PGresult* got = PQgetResult(conn);
    if (!got) break;
    bool sync = PQresultStatus(got) == PGRES_PIPELINE_SYNC;
    PQclear(got);
    if (!sync && !owed.sync)
      while (PGresult* extra = PQgetResult(conn)) PQclear(extra);
  }
  PQexitPipelineMode(conn);
}

void PostgresRun::flushWrites() {
  if (abandoned_) abandon("la corrida ya no puede seguir");
  sendQueued();
  collectAnswers();
}

host::FileStatus PostgresRun::writeFailure(const Result& result, const char* fileName) {
  return {result.code(), runtimeErrorText(result.sqlstate()), result.message(), fileName};
}

Result PostgresRun::runWrite(const Statement& statement, const Params& params) {
  return statement.runUnderSavepoint(params, "kvpl3_escritura",
                                     "Protegiendo una escritura de la corrida");
}

// The rows are read to the end when the query runs: the run's own updates
// of EMP cannot change which employees are visited or their order. A
// statement without an ORDER BY visits the employees in the order they
// were added.
host::FileStatus PostgresRun::selectEmployees(std::string_view statement) {
  settle();
  dropNextWindow();
  if (selectedBefore_) readerUnavailable_ = true;
  selectedBefore_ = true;
  selectedTwice_.clear();
  selected_.clear();
  selectedTexts_.clear();
  nextSelected_ = 0;
  ahead_ = Ahead{};
  aheadEnd_ = 0;
  GuardedSelection selection =
      runEmployeeSelection(db_, statement, limits_, [this](const Result& rows) {
        ColumnPositions at(rows);
        std::array<int, store::kTextColumns> textColumn;
        for (int c = 0; c < store::kTextColumns; ++c)
          textColumn[c] = at[store::kEmployeeTextColumns[c]];
        int porcRfte = at["PORC_RFTE"], factPrest = at["FACT_PREST"];
        // The texts seen where the result holds them (a NULL reads as "").
        std::array<std::string_view, store::kTextColumns> texts;
        for (int r = 0; r < rows.rows(); ++r) {
          for (int c = 0; c < store::kTextColumns; ++c)
            texts[c] = textColumn[c] < 0 ? std::string_view() : rows.view(r, textColumn[c]);
          keepSelected(texts, realAt(rows, r, porcRfte), realAt(rows, r, factPrest));
        }
      });
  if (!selection.accepted) {
    selected_.clear();
    selectedTexts_.clear();
    if (selection.refusedByGuard)
      return {kFilterRefused, runtimeErrorText("42501"),
              selection.refusal + "; no se selecciona ningún empleado", "EMP"};
    return {selection.code, "Error en la consulta", selection.refusal, "EMP"};
  }
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(selected_.size());
    for (std::size_t i = 0; i < selected_.size(); ++i) {
      std::string_view code = clipped(selectedTexts(i)[store::kEmpleado]);
      if (!seen.insert(code).second) selectedTwice_.emplace(code);
    }
  }
  if (selection.ordered) return {};

  Result order = employeeOrder_.run();
  if (!order.ok()) {
    selected_.clear();
    selectedTexts_.clear();
    return {order.code(), "Error en la consulta", order.message(), "EMP"};
  }
  // Each code without trailing blanks, seen where the result holds it.
  std::unordered_map<std::string_view, int64_t> added;
  added.reserve(static_cast<std::size_t>(order.rows()));
  for (int r = 0; r < order.rows(); ++r) {
    added[clipped(order.view(r, 0))] = order.whole(r, 1);
  }
  std::vector<std::pair<int64_t, SelectedRow>> ranked;
  ranked.reserve(selected_.size());
  for (std::size_t i = 0; i < selected_.size(); ++i) {
    auto it = added.find(clipped(selectedTexts(i)[store::kEmpleado]));
    ranked.emplace_back(it == added.end() ? INT64_MAX : it->second, selected_[i]);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < ranked.size(); ++i) selected_[i] = ranked[i].second;
  return {};
}

void PostgresRun::keepSelected(const std::array<std::string_view, store::kTextColumns>& texts,
                               double porcRfte, double factPrest) {
  selected_.push_back({selectedTexts_.size(), porcRfte, factPrest});
  store::RecordWriter record(selectedTexts_);
  for (std::string_view text : texts) record.text(text);
}

std::array<std::string_view, store::kTextColumns> PostgresRun::selectedTexts(
    std::size_t row) const {
  // The texts as a store::RecordWriter wrote them, seen where they are.
  std::array<std::string_view, store::kTextColumns> texts;
  std::size_t at = selected_[row].texts;
  for (std::string_view& text : texts) {
    uint32_t length = 0;
    std::memcpy(&length, selectedTexts_.data() + at, sizeof length);
    at += sizeof length;
    text = std::string_view(selectedTexts_).substr(at, length);
    at += length;
  }
  return texts;
}

std::string PostgresRun::selectedCode(std::size_t row) const {
  return clip(selectedTexts(row)[store::kEmpleado]);
}

int32_t PostgresRun::nextEmployee(host::EmployeeRecord& emp) {
  if (nextSelected_ >= selected_.size()) {
    logMarks().endOfSelection();
    return kEndOfFile;
  }
  const SelectedRow& row = selected_[nextSelected_];
  emp = store::employeeFromTexts(selectedTexts(nextSelected_), row.porcRfte, row.factPrest);
  ++nextSelected_;
  logMarks().nextEmployee(clip(emp.EMPLEADO));
  return 0;
}

// Queued, an update is reported as changing the employee's row: the row
// was there when the selection read it.
host::FileStatus PostgresRun::updateEmployee(const host::EmployeeRecord& emp) {
  std::string code = clip(emp.EMPLEADO);
  if (queueWrites_) {
    queue({&updateEmployee_, Params().add(emp.PORC_RFTE).add(emp.Procedimto).add(code), true, {}});
    return {};
  }
  Result result =
      runWrite(updateEmployee_, Params().add(emp.PORC_RFTE).add(emp.Procedimto).add(code));
  if (!result.ok()) return writeFailure(result, "EMP");
  if (result.changed() == 0) return store::notFound("EMP", "no hay empleado " + code + " en EMP");
  return {};
}

// The policy query is the module's own text; it runs read-only in a
// subtransaction of its own.
host::FileStatus PostgresRun::selectPolicy(std::string_view statement) {
  settle();
  policy_.reset();
  policyRead_ = false;
  db_.execute("SAVEPOINT kvpl3_politica", "Leyendo PRF");
  db_.execute("SET TRANSACTION READ ONLY", "Leyendo PRF");
  const std::string text(statement);
  Result rows(PQexecParams(db_.handle(), text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0),
              db_.handle());
  db_.tryExecute("ROLLBACK TO SAVEPOINT kvpl3_politica");
  db_.tryExecute("RELEASE SAVEPOINT kvpl3_politica");
  if (!rows.ok()) {
    if (rows.sqlstate() == "25006")
      return {rows.code(), "Consulta rechazada", "la consulta de parámetros solo puede leer",
              "PRF"};
    return {rows.code(), "Error en la consulta", rows.message(), "PRF"};
  }
  if (rows.rows() > 0) policy_ = policyFromRow(rows, ColumnPositions(rows));
  return {};
}

// The current employee's variables come with those of the next employees,
// and the run's own writes are made to them as well: a read sees what the
// run wrote before it, as the database would.
host::FileStatus PostgresRun::getEmployeeVariable(host::EmployeeVariableRecord& emv) {
  std::string employee = clip(emv.EMPLEADO), variable = clip(emv.VARIABLE);
  auto missing = [&] {
    return store::notFound("EMV",
                           "no hay variable " + variable + " del empleado " + employee + " en EMV");
  };
  if (const Ahead* rows = ahead(employee)) {
    for (const Variable& known : rows->employeeVariables.at(employee))
      if (known.name == variable) {
        emv.VALOR = known.value;
        emv.COD_NOM = known.payrollCode;
        return {};
      }
    return missing();
  }
  settle();
  Result row = getVariable_.mustRun(Params().add(employee).add(variable), "Leyendo EMV");
  if (row.rows() == 0) return missing();
  emv.VALOR = row.text(0, 0);
  emv.COD_NOM = row.text(0, 1);
  return {};
}

// An update changes the value only. Queued only when the window holds the
// variable: the row is there, so the update is reported as changing it.
host::FileStatus PostgresRun::putEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  std::string employee = clip(emv.EMPLEADO), variable = clip(emv.VARIABLE);
  if (queueWrites_)
    if (std::vector<Variable>* known = variablesInWindow(employee)) {
      auto stored = std::find_if(known->begin(), known->end(),
                                 [&](const Variable& v) { return v.name == variable; });
      if (stored != known->end()) {
        queue({&putVariable_, Params().add(emv.VALOR).add(employee).add(variable), true, {}});
        for (Variable& same : *known)
          if (same.name == variable) same.value = emv.VALOR;
        noteVariableWrite(employee, {false, variable, emv.VALOR, {}});
        return {};
      }
    }
  settle();
  Result result = runWrite(putVariable_, Params().add(emv.VALOR).add(employee).add(variable));
  if (!result.ok()) return writeFailure(result, "EMV");
  if (result.changed() == 0)
    return store::notFound("EMV",
                           "no hay variable " + variable + " del empleado " + employee + " en EMV");
  if (std::vector<Variable>* known = variablesInWindow(employee))
    for (Variable& stored : *known)
      if (stored.name == variable) stored.value = emv.VALOR;
  noteVariableWrite(employee, {false, variable, emv.VALOR, {}});
  return {};
}

host::FileStatus PostgresRun::addEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  std::string employee = clip(emv.EMPLEADO), variable = clip(cutChars(emv.VARIABLE, 20)),
              payrollCode = clip(emv.COD_NOM);
  if (queueWrites_) {
    queue({&addVariable_,
           Params().add(employee).add(variable).add(emv.VALOR).add(payrollCode),
           false,
           {}});
    if (std::vector<Variable>* known = variablesInWindow(employee))
      known->push_back({variable, emv.VALOR, payrollCode});
    noteVariableWrite(employee, {true, variable, emv.VALOR, payrollCode});
    return {};
  }
  Result result =
      runWrite(addVariable_, Params().add(employee).add(variable).add(emv.VALOR).add(payrollCode));
  if (!result.ok()) return writeFailure(result, "EMV");
  if (std::vector<Variable>* known = variablesInWindow(employee))
    known->push_back({variable, emv.VALOR, payrollCode});
  noteVariableWrite(employee, {true, variable, emv.VALOR, payrollCode});
  return {};
}

// The line is cut at 1500 characters and kept without trailing blanks.
host::FileStatus PostgresRun::addLogLine(std::string_view line) {
  if (queueWrites_) {
    queue({nullptr, {}, false, store::logLineText(line)});
    logMarks().lineWritten();
    return {};
  }
  Result result = runWrite(addLogLine_, Params().add(runId_).add(store::logLineText(line)));
  if (!result.ok()) return writeFailure(result, "RRU");
  logMarks().lineWritten();
  return {};
}

}  // namespace kvpl3::postgres
