/*
 * Keeps a run's results in the database and works on them afterwards. storeResults writes the
 * rows, a simulation's starting counters and the export cut into pieces, and marks the run stored
 * last. applySimulation and revertRun both begin with runState, which refuses a run that is
 * missing or not stored, and then replay the recorded writes: the new values forwards to apply,
 * the earlier ones backwards to revert. The export is read back through storedExport, which tells
 * a whole content from pieces, and exportPiece, which checks a piece's length. Nothing here opens
 * a transaction, so callers must hold one around the functions that write.
 */
#include "platform/store/run_history.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/store/queries.h"
#include "platform/store/store.h"
#include "platform/store/timestamp.h"
#include "run/core/values.h"

namespace kvpl3::store {

// Takes whichever type the value holds, so callers need not know how an engine returned a column.
// NULL gives empty text, which the callers below read as "not set", as with the applied and
// reverted stamps.
std::string textOf(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* whole = std::get_if<int64_t>(&value)) return std::to_string(*whole);
  if (const auto* real = std::get_if<double>(&value)) return plainDecimal(*real);
  return "";
}

// NULL counts as 0 here, so a caller that must tell the two apart needs isNull first.
double realOf(const Value& value) {
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* whole = std::get_if<int64_t>(&value)) return static_cast<double>(*whole);
  if (const auto* text = std::get_if<std::string>(&value)) return amountFromText(*text);
  return 0;
}

// A floating-point value loses its fraction towards zero (2.9 gives 2, -2.9 gives -2) and must fit
// in 64 bits. NULL gives 0, so a flag tested with == 1 reads as false when it is NULL.
int64_t wholeOf(const Value& value) {
  if (const auto* whole = std::get_if<int64_t>(&value)) return *whole;
  if (const auto* real = std::get_if<double>(&value)) return static_cast<int64_t>(*real);
  if (const auto* text = std::get_if<std::string>(&value)) return wholeFromText(*text);
  return 0;
}

// Tells NULL from empty text and from zero, which the three conversions above do not.
bool isNull(const Value& value) { return std::holds_alternative<std::monostate>(value); }

namespace {

// Rows for runEach, handed over a bounded number at a time.
class RowBatch {
 public:
  // The statement and context are kept as pointers and must outlive the batch. There is no flush
  // on destruction: whoever adds rows must call flush() at the end or the last rows are not
  // written.
  RowBatch(SqlSession& db, const char* sql, const char* context)
      : db_(db), sql_(sql), context_(context) {}
  // Writes as soon as 1000 rows are held: 2500 rows go out as 1000, 1000 and, with the caller's
  // final flush(), 500.
  void add(Row row) {
    rows_.push_back(std::move(row));
    if (rows_.size() >= kRows) flush();
  }
  // With no rows held nothing is sent, so a final call is harmless when the count was an exact
  // multiple of kRows or zero.
  void flush() {
    if (!rows_.empty()) db_.runEach(sql_, rows_, context_);
    rows_.clear();
  }

 private:
  static constexpr std::size_t kRows = 1000;
  SqlSession& db_;
  const char* sql_;
  const char* context_;
  std::vector<Row> rows_;
};

// The run's export file as the run wrote it, read a piece at a time. A
// file that cannot be read whole (gone, unreadable, a disk error, not the
// size the run wrote) throws, naming the file, so that an export is never
// stored in part.
class ExportFile {
 public:
  // Opens in binary, so that the bytes counted are those on disk. When opening fails the
  // constructor throws and the destructor does not run; there is no handle to close then.
  explicit ExportFile(const RunResults& results)
      : name_(results.exportName), left_(results.exportBytes) {
    file_ = std::fopen(results.exportPath.c_str(), "rbe");
    if (file_ == nullptr) fail(errno);
  }
  ~ExportFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // The object owns the handle; a copy would close it a second time.
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Bytes of the size the run recorded that are not read yet, not what the file on disk still has.
  std::uint64_t left() const { return left_; }

  // Appends the next bytes of the file to the text, at most `most`.
  void readInto(std::string& text, std::size_t most) {
    // The minimum is taken in 64 bits before narrowing, so a large remainder is not cut down
    // wrongly where size_t is smaller.
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(most, left_));
    std::size_t start = text.size();
    text.resize(start + wanted);
    std::size_t got = std::fread(text.data() + start, 1, wanted, file_);
    // A short read is either a disk error or an early end of file; ferror tells them apart, so
    // that a file that shrank gets its own message.
    if (got != wanted) {
      if (std::ferror(file_)) fail(errno);
      throw std::runtime_error(problem("es más corto de lo que la corrida escribió"));
    }
    left_ -= wanted;
  }
  // Once everything the run wrote was read: the file must end there.
  void checkEnd() {
    // Tries to read one byte more. EOF is returned for a read error as well as for the end, so
    // ferror is asked before the file is accepted.
    if (std::fgetc(file_) != EOF)
      throw std::runtime_error(problem("es más largo de lo que la corrida escribió"));
    if (std::ferror(file_)) fail(errno);
  }

 private:
  std::string problem(const std::string& what) const {
    return "no se pudo leer el archivo de salida " + name_ +
           " para guardarlo con la corrida: " + what;
  }
  // Takes the error number as an argument, so it is read from errno before the strings built here
  // can change it.
  [[noreturn]] void fail(int error) const {
    const char* why = error == ENOENT                     ? "el archivo ya no existe"
                      : error == EACCES || error == EPERM ? "no hay permiso para leerlo"
                      : error == EIO                      ? "error de entrada o salida del disco"
                                                          : "error del sistema";
    throw std::runtime_error(problem(std::string(why) + " (" + std::strerror(error) + ")"));
  }

  std::string name_;
  std::uint64_t left_;
  std::FILE* file_ = nullptr;
};

// The length of the longest start of the text that does not end inside a
// UTF-8 character: the whole text when its last character is complete.
std::size_t completeCharacters(const std::string& text) {
  // Steps back over continuation bytes (10xxxxxx) to the last lead byte, at most four bytes as no
  // UTF-8 character is longer. For "a" followed by the first two bytes of a three-byte character,
  // the lead is at 1 and 1 + 3 is more than the size 3, so the result is 1.
  std::size_t lead = text.size();
  for (int i = 0; i < 4 && lead > 0; ++i) {
    auto c = static_cast<unsigned char>(text[--lead]);
    if ((c & 0xC0) != 0x80) {
      std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
      return lead + length > text.size() ? lead : text.size();
    }
  }
  return text.size();  // no character starts there: not UTF-8, cut anywhere
}

// Marks the run stored, its export kept in KVPL3_SALIDAS a piece at a
// time as it is read from the file (the table must exist): neither the
// program nor the database holds it whole.
void markStored(SqlSession& db, int64_t runId, const RunResults& results, const char* context) {
  // A run without an export is marked stored with a NULL name and no pieces.
  if (results.exportName.empty()) {
    db.query(sql::kMarkStored, {Value{}, runId}, context);
    return;
  }
  ExportFile file(results);
  // Each piece ends between two characters (each is a text of its own);
  // the bytes of a character cut are kept with the next.
  std::string text;
  // Pieces are numbered from 1; storedExport expects the numbers without gaps and exportPiece adds
  // 1 to its index to match.
  int64_t order = 0;
  while (file.left() > 0) {
    // Leaves room for the bytes carried over: with 2 bytes kept from the last cut, 1048574 are
    // asked for, so a piece does not exceed kExportPieceBytes.
    file.readInto(text, kExportPieceBytes - text.size());
    // The last piece takes the rest as it is, even if it ends inside a character, since no later
    // piece could complete it.
    std::size_t cut = file.left() > 0 ? completeCharacters(text) : text.size();
    // Keeps the loop moving if no complete character was found: an empty piece would be stored and
    // nothing erased.
    if (cut == 0) cut = text.size();
    std::vector<Value> values;
    values.reserve(4);
    values.emplace_back(runId);
    values.emplace_back(++order);
    // The length in bytes, not characters, stored beside the text; exportPiece compares it with
    // what comes back.
    values.emplace_back(static_cast<int64_t>(cut));
    values.emplace_back(std::string(text, 0, cut));
    db.query(sql::kAddExportPiece, values, context);
    text.erase(0, cut);
  }
  // Comes before the run is marked stored, so a file that grew is refused. An empty export also
  // passes here: it has a name and no pieces.
  file.checkEnd();
  db.query(sql::kMarkStored, {results.exportName, runId}, context);
}

}  // namespace

// The lines go out in batches of 1000 in the order given; the closing flush writes the remainder.
void addLogLines(SqlSession& db, int64_t runId, const std::vector<std::string>& lines,
                 const char* context) {
  RowBatch batch(db, sql::kAddLogLine, context);
  for (const std::string& line : lines) batch.add({runId, line});
  batch.flush();
}

// The end time is the moment of this call, not one taken from the outcome.
void finishRun(SqlSession& db, int64_t runId, const host::RunOutcome& outcome) {
  db.query(sql::kFinishRun,
           {currentTimestamp(), int64_t{outcome.processed}, outcome.outcome, runId},
           "Cerrando la corrida");
}

namespace {

std::string runName(int64_t runId) { return "la corrida " + std::to_string(runId); }

struct RunState {
  bool simulation = false, stored = false;
  std::string applied, appliedBy, reverted, revertedBy;
};

// Also the common check for apply and revert: on return the run exists and was stored, so the
// callers test just what is particular to them.
RunState runState(SqlSession& db, int64_t runId) {
  std::vector<Row> rows = db.query(sql::kRunState, {runId}, "Leyendo CORRIDAS");
  if (rows.empty())
    throw RunRefused(Refusal::kNoSuchRun,
                     runName(runId) + " no existe en el registro (vea kvpl3 corridas)");
  const Row& row = rows.front();
  RunState state;
  state.simulation = wholeOf(row[1]) == 1;
  state.stored = wholeOf(row[2]) == 1;
  state.applied = textOf(row[3]);
  state.appliedBy = textOf(row[4]);
  state.reverted = textOf(row[5]);
  state.revertedBy = textOf(row[6]);
  if (!state.stored)
    throw RunRefused(Refusal::kNotStored,
                     runName(runId) + " no se guardó (terminó con un error); no tiene resultados");
  return state;
}

std::string stampBy(const std::string& stamp, const std::string& user) {
  return stamp + (user.empty() ? "" : " por " + user);
}

}  // namespace

// Keyed by the first two columns after clip, the second being the employee or empty for data of no
// employee. Rows that share a key after clipping leave the count of the last one.
ChangeCounters readChangeCounters(SqlSession& db) {
  ChangeCounters counters;
  for (const Row& row : db.query(sql::kAllChanges, {}, "Leyendo CAMBIOS"))
    counters[{clip(textOf(row[0])), clip(textOf(row[1]))}] = wholeOf(row[2]);
  return counters;
}

// The values must follow the parameter order of sql::kAddResult. Eleven come before the figures
// and details, which is the 11 in the reservation; a new fixed column changes both.
Row employeeResultRow(int64_t runId, int64_t order, const EmployeeOutcome& e) {
  Row values;
  values.reserve(11 + host::EmployeeResult::kFigures + host::EmployeeResult::kDetails);
  values.emplace_back(runId);
  values.emplace_back(order);
  values.emplace_back(e.shown.employee);
  values.emplace_back(e.shown.name);
  values.emplace_back(clip(e.procedureBefore));
  values.emplace_back(e.percentBefore);
  values.emplace_back(e.shown.procedureShown);
  values.emplace_back(e.shown.percentShown);
  values.emplace_back(clip(e.procedureStored));
  values.emplace_back(e.percentStored);
  values.emplace_back(int64_t{e.updated ? 1 : 0});
  for (double figure : e.shown.figures) values.emplace_back(figure);
  // Detail 7 is stored as a flag, 1 when positive and 0 otherwise, so a 3 there is read back as 1.
  // The others keep their value.
  for (int i = 0; i < host::EmployeeResult::kDetails; ++i)
    if (i == 7)
      values.emplace_back(int64_t{e.shown.details[i] > 0 ? 1 : 0});
    else
      values.emplace_back(e.shown.details[i]);
  return values;
}

// The value before is NULL for a variable the run added. The added flag, not that NULL, is what
// apply and revert go by.
Row variableResultRow(int64_t runId, int64_t order, const VariableWrite& v) {
  return {runId,
          order,
          v.employee,
          v.variable,
          int64_t{v.added ? 1 : 0},
          v.added ? Value{} : Value{v.before},
          v.value,
          v.payrollCode};
}

// Employee rows are written first, then variable rows, then a simulation's counters, which depend
// on the employees seen in both passes. The run is marked stored at the end, after its rows.
void storeResults(SqlSession& db, int64_t runId, bool simulation, RunResults& results,
                  const ChangeCounters& atStart, const ResultRowsLeft& left) {
  const char* context = "Guardando los resultados de la corrida";
  // A simulation keeps the counters of the employees it has results for:
  // those named by a counter are looked for among the rows.
  std::set<std::string> counted, withResults;
  // Stays empty for a run that is not a simulation, which makes noteEmployee below do nothing.
  if (simulation)
    for (const auto& [key, count] : atStart)
      if (!key.second.empty()) counted.insert(key.second);
  auto noteEmployee = [&](const std::string& employee) {
    if (counted.count(employee) > 0) withResults.insert(employee);
  };
  // Numbering goes on after the streamed rows: with 300 streamed, the first row still held gets
  // 301. Rows in `left` carry their numbers already and are added first to keep the order.
  auto order = static_cast<int64_t>(results.employeesStreamed());
  RowBatch resultRows(db, sql::kAddResult, context);
  for (const Row& row : left.employees) resultRows.add(row);
  results.forEachEmployee([&](const EmployeeOutcome& e) {
    resultRows.add(employeeResultRow(runId, ++order, e));
    noteEmployee(e.shown.employee);
  });
  resultRows.flush();
  // Variables have a numbering of their own, starting again from the variables streamed.
  order = static_cast<int64_t>(results.variablesStreamed());
  RowBatch variableRows(db, sql::kAddResultVariable, context);
  for (const Row& row : left.variables) variableRows.add(row);
  results.forEachVariable([&](const VariableWrite& v) {
    variableRows.add(variableResultRow(runId, ++order, v));
    noteEmployee(v.employee);
  });
  variableRows.flush();
  if (simulation)
    for (const auto& [key, count] : atStart)
      if (key.second.empty() || withResults.count(key.second) > 0)
        db.query(sql::kAddRunChange, {runId, key.first, key.second, count}, context);
  markStored(db, runId, results, context);
}

// The checks come before the first write, so a refusal leaves the data as it was. The recorded
// values are written as they stand; nothing is calculated again.
ApplyReport applySimulation(SqlSession& db, int64_t runId, const std::string& user,
                            const std::string& stamp) {
  RunState state = runState(db, runId);
  if (!state.simulation)
    throw RunRefused(Refusal::kNotSimulation,
                     runName(runId) + " no es una simulación: sus cambios ya se guardaron");
  if (!state.applied.empty())
    throw RunRefused(Refusal::kAlreadyApplied, "la simulación " + std::to_string(runId) +
                                                   " ya se aplicó el " +
                                                   stampBy(state.applied, state.appliedBy));
  // Any row returned refuses the whole simulation, not just the employee named in it.
  std::vector<Row> changed =
      db.query(sql::kChangedSince, {runId, runId, runId, runId}, "Comparando los datos");
  if (!changed.empty()) {
    std::string what;
    // Names at most five changes and counts the rest: seven changes give five names and "y 2 más".
    for (std::size_t i = 0; i < changed.size() && i < 5; ++i) {
      std::string employee = clip(textOf(changed[i][1]));
      what += (i ? ", " : "") + clip(textOf(changed[i][0])) +
              (employee.empty() ? "" : " del empleado " + employee);
    }
    if (changed.size() > 5) what += " y " + std::to_string(changed.size() - 5) + " más";
    throw RunRefused(Refusal::kDataChanged, "los datos de la simulación " + std::to_string(runId) +
                                                " cambiaron desde que se hizo (" + what +
                                                "); no se aplicó nada: simule de nuevo");
  }
  const char* context = "Aplicando la simulación";
  ApplyReport report;
  // Columns 3 and 4 are the percentage and procedure to set; revertRun takes the earlier ones from
  // columns 1 and 2 of the same query. The count is of rows written, so an employee with two rows
  // counts twice.
  for (const Row& row : db.query(sql::kRunUpdates, {runId}, context)) {
    db.query(sql::kSetEmployeeValues, {realOf(row[3]), textOf(row[4]), textOf(row[0])}, context);
    ++report.employees;
  }
  // Column 2 tells an added variable, which is inserted, from one that existed, whose value is
  // replaced. The two statements take their parameters in different orders.
  for (const Row& row : db.query(sql::kRunVariableWrites, {runId}, context)) {
    if (wholeOf(row[2]) == 1)
      db.query(sql::kAddVariable, {textOf(row[0]), textOf(row[1]), textOf(row[4]), textOf(row[5])},
               context);
    else
      db.query(sql::kPutVariable, {textOf(row[4]), textOf(row[0]), textOf(row[1])}, context);
    ++report.variables;
  }
  // The stamp must not be empty: a non-empty one is what stops a second apply and lets revertRun
  // accept a simulation.
  db.query(sql::kMarkApplied, {stamp, user, runId}, context);
  return report;
}

// Undoes the employee rows and then the variables, marking each row put back. Without force,
// employees changed later are passed over and the run itself stays unmarked, so this can be called
// again.
RevertReport revertRun(SqlSession& db, int64_t runId, const std::string& user, bool force,
                       const std::string& stamp) {
  RunState state = runState(db, runId);
  if (!state.reverted.empty())
    throw RunRefused(Refusal::kAlreadyReverted, runName(runId) + " ya se revirtió el " +
                                                    stampBy(state.reverted, state.revertedBy));
  if (state.simulation && state.applied.empty())
    throw RunRefused(
        Refusal::kSimulation,
        runName(runId) + " es una simulación que no se aplicó: no cambió nada que revertir");
  const char* context = "Revirtiendo la corrida";
  RevertReport report;
  report.forced = force;
  std::set<std::string> skipped;
  // Several rows may name the same employee; the first gives the later run reported and the others
  // are dropped.
  for (const Row& row : db.query(sql::kChangedLater, {runId, runId, runId, runId}, context)) {
    std::string employee = clip(textOf(row[0]));
    if (skipped.insert(employee).second) report.changedLater.push_back({employee, wholeOf(row[1])});
  }
  // Cleared after the report is filled, so a forced revert still lists the employees whose later
  // changes it overwrites.
  if (force) skipped.clear();
  std::vector<Row> updates = db.query(sql::kRunUpdates, {runId}, context);
  // Goes backwards so that the oldest value wins when an employee has several rows: for 10 to 12
  // and then 12 to 15, it sets 12 and then 10. Forwards it would end at 12.
  for (auto row = updates.rbegin(); row != updates.rend(); ++row) {
    if (skipped.count(clip(textOf((*row)[0])))) continue;
    db.query(sql::kSetEmployeeValues, {realOf((*row)[1]), textOf((*row)[2]), textOf((*row)[0])},
             context);
    db.query(sql::kMarkResultReverted, {runId, wholeOf((*row)[5])}, context);
    ++report.employees;
  }
  std::vector<Row> writes = db.query(sql::kRunVariableWrites, {runId}, context);
  // Backwards for the same reason. A variable the run added is removed; another gets its earlier
  // value from column 3.
  for (auto row = writes.rbegin(); row != writes.rend(); ++row) {
    if (skipped.count(clip(textOf((*row)[0])))) continue;
    if (wholeOf((*row)[2]) == 1)
      db.query(sql::kRemoveVariable, {textOf((*row)[0]), textOf((*row)[1])}, context);
    else
      db.query(sql::kPutVariable, {textOf((*row)[3]), textOf((*row)[0]), textOf((*row)[1])},
               context);
    db.query(sql::kMarkVariableReverted, {runId, wholeOf((*row)[6])}, context);
    ++report.variables;
  }
  // Reverted whole only when nothing of it is left.
  if (skipped.empty()) db.query(sql::kMarkReverted, {stamp, user, runId}, context);
  return report;
}

// The user is passed twice because the statement takes it as two parameters. Fields are read by
// position, so they depend on the column order of sql::kListRuns.
std::vector<RunListing> listRuns(SqlSession& db, const std::string& fromDate,
                                 const std::string& user) {
  std::vector<RunListing> runs;
  for (const Row& row : db.query(sql::kListRuns, {fromDate, user, user}, "Leyendo CORRIDAS")) {
    RunListing run;
    run.id = wholeOf(row[0]);
    run.start = textOf(row[1]);
    run.end = textOf(row[2]);
    run.user = textOf(row[3]);
    run.conceptCode = clip(textOf(row[4]));
    run.period = textOf(row[5]);
    run.mode = textOf(row[6]);
    run.simulation = wholeOf(row[7]) == 1;
    run.applied = textOf(row[8]);
    run.reverted = textOf(row[9]);
    run.outcome = textOf(row[10]);
    run.processed = wholeOf(row[11]);
    run.stored = wholeOf(row[12]) == 1;
    runs.push_back(run);
  }
  return runs;
}

// The employee is passed twice, as the user is in listRuns; a run without matching rows gives an
// empty list, not an error.
std::vector<ResultListing> listResults(SqlSession& db, int64_t runId, const std::string& employee) {
  std::vector<ResultListing> results;
  for (const Row& row :
       db.query(sql::kListResults, {runId, employee, employee}, "Leyendo RESULTADOS")) {
    ResultListing r;
    r.employee = clip(textOf(row[0]));
    r.name = textOf(row[1]);
    r.procedureBefore = clip(textOf(row[2]));
    r.percentBefore = realOf(row[3]);
    r.procedureStored = clip(textOf(row[4]));
    r.percentStored = realOf(row[5]);
    r.updated = wholeOf(row[6]) == 1;
    r.procedureShown = clip(textOf(row[7]));
    r.percentShown = realOf(row[8]);
    r.baseTotal = realOf(row[9]);
    r.taxableBase = realOf(row[10]);
    r.baseUvt = realOf(row[11]);
    r.divisor = realOf(row[12]);
    results.push_back(r);
  }
  return results;
}

// An unknown run and a run without an export both give an empty name. `whole` is set just for
// content kept in one column; otherwise only the lengths of the pieces are read here, not their
// text.
StoredExport storedExport(SqlSession& db, int64_t runId) {
  std::vector<Row> rows = db.query(sql::kRunExport, {runId}, "Leyendo CORRIDAS");
  StoredExport stored;
  if (rows.empty()) return stored;
  stored.name = textOf(rows[0][0]);
  if (stored.name.empty()) return stored;
  if (wholeOf(rows[0][2]) == 1) {
    // The content is handed over as the engine read it, not copied.
    Value& content = rows[0][1];
    stored.whole = std::holds_alternative<std::string>(content)
                       ? std::move(std::get<std::string>(content))
                       : textOf(content);
    return stored;
  }
  int64_t order = 0;
  for (const Row& row : db.query(sql::kExportPieceSizes, {runId}, "Leyendo KVPL3_SALIDAS")) {
    // The numbers must run 1, 2, 3 without a gap: after 1 and 2, a 4 throws and names part 3.
    if (wholeOf(row[0]) != ++order)
      throw StoreError(
          0,
          "falta la parte " + std::to_string(order) + " del archivo de salida de " + runName(runId),
          "Leyendo KVPL3_SALIDAS");
    stored.pieceBytes.push_back(static_cast<std::uint64_t>(wholeOf(row[1])));
  }
  return stored;
}

// `stored` must come from storedExport for the same run, as its lengths are what the text is
// checked against.
std::string exportPiece(SqlSession& db, int64_t runId, const StoredExport& stored,
                        std::size_t index) {
  const char* context = "Leyendo KVPL3_SALIDAS";
  std::vector<Row> rows =
      db.query(sql::kExportPiece, {runId, static_cast<int64_t>(index) + 1}, context);
  std::string text;
  if (!rows.empty()) {
    // Moved out of the row, so that a piece of up to 1 MiB is not copied.
    Value& content = rows[0][0];
    text = std::holds_alternative<std::string>(content) ? std::move(std::get<std::string>(content))
                                                        : textOf(content);
  }
  // The index is tested before it is used on pieceBytes; the order of these conditions matters.
  if (rows.empty() || index >= stored.pieceBytes.size() || text.size() != stored.pieceBytes[index])
    throw StoreError(0,
                     "la parte " + std::to_string(index + 1) + " del archivo de salida de " +
                         runName(runId) + " no es la que se guardó",
                     context);
  return text;
}

// An export kept in pieces but empty never calls `piece`, while an empty whole content calls it
// once with empty text. A bad piece throws after earlier ones were handed over.
std::string forEachExportPiece(SqlSession& db, int64_t runId,
                               const std::function<void(const std::string&)>& piece) {
  StoredExport stored = storedExport(db, runId);
  if (stored.whole) {
    piece(*stored.whole);
  } else {
    for (std::size_t i = 0; i < stored.pieceBytes.size(); ++i)
      piece(exportPiece(db, runId, stored, i));
  }
  return stored.name;
}

// Holds the full export in memory, unlike forEachExportPiece. The total is reserved first so that
// the text does not grow by repeated copying.
std::pair<std::string, std::string> runExport(SqlSession& db, int64_t runId) {
  StoredExport stored = storedExport(db, runId);
  if (stored.whole) return {stored.name, std::move(*stored.whole)};
  std::string content;
  content.reserve(static_cast<std::size_t>(stored.totalBytes()));
  for (std::size_t i = 0; i < stored.pieceBytes.size(); ++i)
    content += exportPiece(db, runId, stored, i);
  return {stored.name, std::move(content)};
}

}  // namespace kvpl3::store
