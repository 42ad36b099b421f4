#include "cli/commands.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "host/host.h"
#include "platform/store/store.h"
#include "platform/textfile/posix_text_file.h"
#include "run/kvpl3.h"
#include "run/values.h"

namespace kvpl3::cli {

namespace {

std::unique_ptr<store::Store> openStore(const std::string& location, bool create) {
  return store::openSqliteStore(location, create);
}

std::unique_ptr<store::Store> openExistingStore(const std::string& location) {
  auto db = openStore(location, false);
  if (!db->hasSchema())
    throw std::runtime_error("la base de datos '" + location +
                             "' no tiene el esquema de kvpl3; creelo con: kvpl3 init --db " +
                             location);
  return db;
}

// Keeps the run's final figures on their way to the store, so the command
// can tell the user how the run ended.
class OutcomeWatch : public host::DataFiles {
 public:
  explicit OutcomeWatch(host::DataFiles& inner) : inner_(inner) {}
  host::RunOutcome outcome;

  host::FileStatus selectEmployees(std::string_view s) override { return inner_.selectEmployees(s); }
  int32_t nextEmployee(host::EmployeeRecord& e) override { return inner_.nextEmployee(e); }
  host::FileStatus updateEmployee(const host::EmployeeRecord& e) override {
    return inner_.updateEmployee(e);
  }
  host::FileStatus selectPolicy(std::string_view s) override { return inner_.selectPolicy(s); }
  int32_t nextPolicy(host::PolicyRecord& r) override { return inner_.nextPolicy(r); }
  host::FileStatus getPayrollType(host::PayrollTypeRecord& r) override {
    return inner_.getPayrollType(r);
  }
  host::FileStatus getEmployeeVariable(host::EmployeeVariableRecord& r) override {
    return inner_.getEmployeeVariable(r);
  }
  host::FileStatus putEmployeeVariable(const host::EmployeeVariableRecord& r) override {
    return inner_.putEmployeeVariable(r);
  }
  host::FileStatus addEmployeeVariable(const host::EmployeeVariableRecord& r) override {
    return inner_.addEmployeeVariable(r);
  }
  host::FileStatus addLogLine(std::string_view line) override { return inner_.addLogLine(line); }
  void recordRunOutcome(const host::RunOutcome& o) override {
    outcome = o;
    inner_.recordRunOutcome(o);
  }

 private:
  host::DataFiles& inner_;
};

std::string periodText(const host::RunGlobals& GLO) {
  return isoFromDayNumber(GLO.F_I) + " a " + isoFromDayNumber(GLO.F_F);
}

}  // namespace

int initCommand(const std::string& location, bool demo) {
  auto db = openStore(location, true);
  if (db->hasSchema())
    throw std::runtime_error("la base de datos '" + location + "' ya tiene el esquema de kvpl3");
  db->createSchema();
  if (demo) db->loadDemo();
  std::cout << "Base de datos creada: " << location << (demo ? " (con la nomina de demostracion)" : "")
            << "\n";
  return 0;
}

int runCommand(const RunOptions& options) {
  host::EmployeeRecord EMP;
  host::PolicyRecord PRF;
  host::SystemValuesRecord VSY;
  host::ConceptRecord CPT;
  host::TaxTableRecord TIM;
  host::PayrollTypeRecord TNM;
  host::EmployeeVariableRecord EMV;
  host::RunGlobals GLO;
  host::SystemGlobals SYF;
  applyRunOptions(options, GLO, SYF, CPT);

  if (!options.web)
    throw UsageError(
        "la corrida interactiva todavia no esta disponible en esta version; use --web");

  std::string location = databaseLocation(options.db);
  auto db = openExistingStore(location);
  db->loadSystemValues(VSY);

  platform::PosixTextFileDriver textFiles;
  store::RunRequest request{clip(GLO.USUARIO), clip(CPT.Concepto), periodText(GLO),
                            options.web ? "web" : "interactiva"};
  int64_t runId = db->beginRun(request, EMP, TIM);
  OutcomeWatch files(db->files());

  host::HostInstances h;
  h.EMP = &EMP;
  h.PRF = &PRF;
  h.VSY = &VSY;
  h.CPT = &CPT;
  h.TIM = &TIM;
  h.TNM = &TNM;
  h.EMV = &EMV;
  h.GLO = &GLO;
  h.SYF = &SYF;
  h.files = &files;
  h.functions = &db->functions();
  h.textFiles = &textFiles;

  try {
    host::ThreadHostBinding binding(h);
    KVPL3();
  } catch (const host::ApplicationEnded&) {
    db->rollbackRun();
    std::cerr << "kvpl3: la corrida se termino desde un dialogo; no se guardo ningun cambio\n";
    return 3;
  } catch (...) {
    db->rollbackRun();
    throw;
  }
  db->commitRun();

  std::cout << "Corrida " << runId << ": " << files.outcome.outcome << ", "
            << files.outcome.processed << " empleados procesados.\n";
  if (!clip(SYF.TMPFILE).empty() && options.web)
    std::cout << "Archivo de salida: " << clip(SYF.TMPFILE) << "\n";
  std::cout << "Log de la corrida: kvpl3 log --db " << location << " --corrida " << runId << "\n";
  return 0;
}

int logCommand(const std::string& location, long long runId) {
  auto db = openExistingStore(location);
  int64_t id = runId;
  if (runId < 0) {
    std::optional<int64_t> last = db->lastRunId();
    if (!last) throw std::runtime_error("la base de datos no tiene corridas todavia");
    id = *last;
  }
  for (const std::string& line : db->logLines(id)) std::cout << line << "\n";
  return 0;
}

int checkCommand(const std::string& location, const std::string& year) {
  auto db = openExistingStore(location);
  std::vector<std::string> findings = db->check(year);
  if (findings.empty()) {
    std::cout << "Sin problemas encontrados.\n";
    return 0;
  }
  for (const std::string& f : findings) std::cout << f << "\n";
  return 1;
}

}  // namespace kvpl3::cli
