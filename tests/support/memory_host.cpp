/*
 * Answers the host interfaces from public containers: a test fills them, runs a routine and then
 * reads what the routine left behind. The constructor enters this object into the table that
 * makeProcedure passes on, so the routine's calls come back here. Lookups scan a vector or search
 * a map whose employee and name keys are clipped, while statements, updates, log lines and dialogs
 * are appended to lists in call order. Some answers also depend on the current employee record,
 * which therefore has to be set before them.
 */
#include "tests/support/memory_host.h"

#include <cstdio>

#include "run/core/values.h"

namespace kvpl3::testing {

namespace {

// A handle that holds only a name and an open flag. The lines live in the shared store, so two
// handles with the same name see the same content, and the store must outlive its handles.
class MemoryTextFile : public host::TextFile {
 public:
  explicit MemoryTextFile(MemoryTextFiles& store) : store_(store) {}
  void setName(std::string path) override { name_ = std::move(path); }
  const std::string& name() const override { return name_; }
  host::FileStatus open() override {
    if (!store_.files.count(name_)) return {2, "Archivo no encontrado", "missing", name_};
    open_ = true;
    return {};
  }
  host::FileStatus openForReading() override { return open(); }
  host::FileStatus create() override {
    // Indexing adds a missing entry and clear empties an existing one. The handle is left closed,
    // so a writer has to call create, then open, then add.
    store_.files[name_].clear();
    open_ = false;
    return {};
  }
  host::FileStatus close() override {
    open_ = false;
    return {};
  }
  host::FileStatus remove() override {
    open_ = false;
    if (store_.files.erase(name_) == 0) return {2, "Archivo no encontrado", "missing", name_};
    return {};
  }
  host::FileStatus add(std::string_view record) override {
    if (!open_) return {37, "Archivo no abierto", "not open", name_};
    store_.files[name_].push_back(clip(record));
    return {};
  }
  int64_t size() override {
    auto it = store_.files.find(name_);
    if (it == store_.files.end()) return 0;
    int64_t bytes = 0;
    // One byte per line stands for the line end: the lines "AB" and "" give 3 + 1 = 4.
    for (const std::string& line : it->second) bytes += static_cast<int64_t>(line.size()) + 1;
    return bytes;
  }
  host::FileStatus copyTo(std::string_view destination) override {
    auto it = store_.files.find(name_);
    if (it == store_.files.end()) return {2, "Archivo no encontrado", "missing", name_};
    // Replaces whatever the destination held. Inserting into a std::map leaves iterators valid, so
    // the source entry can still be read here.
    store_.files[std::string(destination)] = it->second;
    return {};
  }
  host::FileStatus renameTo(std::string_view destination) override {
    auto it = store_.files.find(name_);
    if (it == store_.files.end()) return {2, "Archivo no encontrado", "missing", name_};
    // The lines are moved out first because erase destroys the entry. That also lets a rename to
    // the same name keep its content.
    std::vector<std::string> lines = std::move(it->second);
    store_.files.erase(it);
    name_ = std::string(destination);
    store_.files[name_] = std::move(lines);
    open_ = false;
    return {};
  }

 private:
  MemoryTextFiles& store_;
  std::string name_;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<host::TextFile> MemoryTextFiles::makeFile() {
  return std::make_unique<MemoryTextFile>(*this);
}

MemoryHost::MemoryHost() {
  instances_ = ThreadRecords::instances();
  // These pointers lead back to this very object, so it must stay at its address while procedures
  // use the table.
  instances_.files = this;
  instances_.functions = this;
  instances_.windows = this;
  instances_.textFiles = &textFiles;
  CPT.Concepto = "RF01";
  // Stored at a fixed width of 20, which is why lookups by employee clip the field before
  // comparing it with keys such as "E001".
  EMP.EMPLEADO = fitText("E001", 20);
  EMP.COD_NOM = fitText("", 20);
  EMP.Rel_Laboral = "  ";
  EMP.Procedimto = "2";
}

host::FileStatus MemoryHost::selectEmployees(std::string_view statement) {
  statements.emplace_back(statement);
  // The statement is recorded but not interpreted: a selection merely rewinds, and the following
  // reads deliver the whole employees list in order.
  nextEmployee_ = 0;
  return {};
}

int32_t MemoryHost::nextEmployee(host::EmployeeRecord& emp) {
  if (nextEmployee_ >= employees.size()) return 33;  // end of file
  emp = employees[nextEmployee_++];
  return 0;
}

host::FileStatus MemoryHost::updateEmployee(const host::EmployeeRecord& emp) {
  // Only recorded. The employees list keeps its old values, so a later selection delivers the
  // records as the test set them.
  updates.push_back(emp);
  return {};
}

host::FileStatus MemoryHost::selectPolicy(std::string_view statement) {
  statements.emplace_back(statement);
  return {};
}

int32_t MemoryHost::nextPolicy(host::PolicyRecord& prf) {
  // There is no cursor here: while a policy is set, repeated reads return it again, and 33 comes
  // only when it is empty.
  if (!policy) return 33;
  prf = *policy;
  return 0;
}

host::FileStatus MemoryHost::getPayrollType(host::PayrollTypeRecord& tnm) {
  // Counted before the search, so reads that find nothing count too. A hit is told by the status
  // alone; tnm is not filled.
  ++payrollTypeReads;
  for (const std::string& key : payrollTypes)
    if (sameText(key, tnm.TNMLLAVE)) return {};
  return {35, "Registro no encontrado", "no row", "TNM"};
}

host::FileStatus MemoryHost::getEmployeeVariable(host::EmployeeVariableRecord& emv) {
  auto it = employeeVariables.find({clip(emv.EMPLEADO), clip(emv.VARIABLE)});
  if (it == employeeVariables.end()) return {35, "Registro no encontrado", "no row", "EMV"};
  emv = it->second;
  return {};
}

host::FileStatus MemoryHost::putEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  if (employeeVariableWriteFailure) return *employeeVariableWriteFailure;
  employeeVariables[{clip(emv.EMPLEADO), clip(emv.VARIABLE)}] = emv;
  return {};
}

host::FileStatus MemoryHost::addEmployeeVariable(const host::EmployeeVariableRecord& emv) {
  if (employeeVariableWriteFailure) return *employeeVariableWriteFailure;
  // An existing key is overwritten just as in putEmployeeVariable; no duplicate status is
  // returned.
  employeeVariables[{clip(emv.EMPLEADO), clip(emv.VARIABLE)}] = emv;
  return {};
}

host::FileStatus MemoryHost::addLogLine(std::string_view line) {
  rawLog.emplace_back(line);
  if (failLogAppends) return {90, "Error de archivo", "disco lleno", "RRU"};
  log.push_back(clip(line));
  return {};
}

void MemoryHost::recordRunOutcome(const host::RunOutcome& outcome) { lastOutcome = outcome; }

std::string MemoryHost::VARCPTGEN(std::string_view key, std::string_view, std::string_view,
                                  std::string_view, std::optional<uint8_t>) {
  auto it = settings.find(std::string(key));
  if (it == settings.end()) return "";
  // A setting written as an ISO date reaches the caller as its day number in decimal text; other
  // values pass unchanged.
  if (looksLikeIsoDate(it->second)) return std::to_string(dayNumberFromIso(it->second));
  return it->second;
}

double MemoryHost::O_SALPRO(std::string_view, std::string_view, std::string_view employee,
                            std::string_view group, int32_t fromDay, int32_t toDay, int32_t) {
  // Recorded before the empty-group exit, so a call that returns 0 there is still visible to the
  // test.
  salproCalls.push_back(clip(group) + " " + std::to_string(fromDay) + " " + std::to_string(toDay));
  if (clip(group).empty()) return 0;
  double sum = 0;
  for (const Payment& pay : payments)
    if (sameText(pay.employee, employee) && sameText(pay.group, group) && pay.day >= fromDay &&
        pay.day <= toDay)
      sum += pay.amount;
  return sum;
}

std::string MemoryHost::LEERESSO_P(std::string_view name, std::string_view year, int32_t, int32_t) {
  auto it = taxParameters.find({clip(name), wholeFromText(year)});
  if (it == taxParameters.end()) return "0";
  char text[64];
  // Seventeen significant digits let the text convert back to exactly the same double; 0.1 becomes
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", it->second);
  return text;
}

double MemoryHost::LEERVRBTRB(uint8_t variableNumber) {
  // Uses the employee currently in EMP, not an argument. An absent variable counts as 0.
  auto it = workerVariables.find({clip(EMP.EMPLEADO), variableNumber});
  return it == workerVariables.end() ? 0.0 : it->second;
}

double MemoryHost::O_REVAPE(std::string_view group, int32_t fromDay, int32_t toDay,
                            std::string_view absenceKind, uint8_t) {
  double sum = 0;
  // An absence counts in full when its day lies in the range, both ends included: 5 days dated on
  // toDay add 5, not 1.
  for (const Absence& a : absences)
    if (sameText(a.employee, EMP.EMPLEADO) && sameText(a.group, group) &&
        sameText(a.kind, absenceKind) && a.day >= fromDay && a.day <= toDay)
      sum += a.days;
  return sum;
}

uint8_t MemoryHost::O_TABIMP(std::string_view taxClass, double baseUvt) {
  for (const TaxRow& row : taxTable) {
    if (!sameText(row.taxClass, taxClass)) continue;
    // The lower end is exclusive and the upper inclusive. With rows 0 to 95 and 95 to 150, a base
    // of 95 takes the first row and a base of 0 takes none, which leaves TIM untouched.
    if (row.from < baseUvt && (!row.to || baseUvt <= *row.to)) {
      TIM.TASA = row.rate;
      TIM.RESTA_UVT = row.subtractUvt;
      TIM.SUMA_UVT = row.addUvt;
      return 1;
    }
  }
  return 0;
}

std::string MemoryHost::FNSQLFMT(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    // Doubling the quote keeps it inside the SQL literal: O'Neil becomes 'O''Neil'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

void MemoryHost::messageBox(std::string_view text, std::string_view title) {
  dialogs.push_back("message: " + std::string(title) + ": " + std::string(text));
}

void MemoryHost::stopDialog(std::string_view message) {
  dialogs.push_back("stop: " + std::string(message));
}

bool MemoryHost::question(std::string_view title, std::string_view text) {
  dialogs.push_back("question: " + std::string(title) + ": " + std::string(text));
  if (questionAnswers.empty()) return true;
  // Has to be a real bool: front() of a vector<bool> yields a proxy, which would refer to a
  // removed element after the erase.
  bool answer = questionAnswers.front();
  questionAnswers.erase(questionAnswers.begin());
  return answer;
}

void MemoryHost::setClipboard(std::string_view text) { clipboard = text; }
void MemoryHost::openProgress(std::string_view) {}
void MemoryHost::setProgressBar(int) {}
void MemoryHost::setProgressText(std::string_view) {}
void MemoryHost::closeProgress() {}

}  // namespace kvpl3::testing
