#include "cli/commands.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <memory>
#include <stdexcept>

#include "cli/run_completion.h"
#include "cli/run_interruption.h"
#include "host/host.h"
#include "platform/report/cups_printer.h"
#include "platform/report/page_report_engine.h"
#include "platform/report/temp_directory.h"
#include "platform/report/terminal_print_preview.h"
#include "platform/store/deferred_run.h"
#include "platform/store/store.h"
#include "platform/terminal/device_selection.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_windows.h"
#include "platform/textfile/posix_text_file.h"
#include "cli/run_outcome.h"
#include "run/kvpl3.h"
#include "run/core/text_safety.h"
#include "run/core/values.h"

namespace kvpl3::cli {

namespace {

// A postgresql:// (or postgres://) URI names a database on a PostgreSQL
// server; anything else is the path of a SQLite file. A command that only
// reads opens the database for reading: it changes nothing in it.
enum class Use { kWrite, kRead };

std::unique_ptr<store::Store> openStore(const std::string& location, bool create,
                                        Use use = Use::kWrite) {
  if (location.starts_with("postgresql://") || location.starts_with("postgres://")) {
#ifdef HAVE_KVPL3_POSTGRES
    return use == Use::kRead ? store::openPostgresStoreForReading(location)
                             : store::openPostgresStore(location);
#else
    throw std::runtime_error("este kvpl3 se construyó sin PostgreSQL; no puede abrir " + shownLocation(location));
#endif
  }
  if (use == Use::kRead) return store::openSqliteStoreForReading(location);
  return store::openSqliteStore(location, create);
}

std::unique_ptr<store::Store> openExistingStore(const std::string& location,
                                                Use use = Use::kWrite) {
  auto db = openStore(location, false, use);
  if (!db->hasSchema())
    throw std::runtime_error("la base de datos '" + shownLocation(location) +
                             "' no tiene el esquema de kvpl3; créelo con: kvpl3 init --db " +
                             shellQuoted(shownLocation(location)));
  return db;
}

// The command's own guard: a concept without any policy setting would run
// on defaults alone, which is never what a payroll office means.
void requireConceptSettings(store::Store& db, const std::string& conceptCode) {
  std::vector<std::string> concepts = db.settingConcepts();
  std::string wanted = clip(conceptCode);
  std::string known;
  for (const std::string& c : concepts) {
    if (clip(c) == wanted) return;
    known += (known.empty() ? "" : ", ") + clip(c);
  }
  throw UsageError("el concepto '" + wanted + "' no tiene políticas en POLITICA" +
                   (known.empty() ? std::string("; ningún concepto las tiene")
                                  : "; los conceptos con políticas son: " + known));
}

// Keeps the run's final figures on their way to the store, so the command
// can tell the user how the run ended.
class OutcomeWatch : public host::DataFiles {
 public:
  explicit OutcomeWatch(host::DataFiles& inner) : inner_(inner) {}
  host::RunOutcome outcome;

  // The first refusal or error of the employee selection.
  std::optional<host::FileStatus> selectionFailure;

  host::FileStatus selectEmployees(std::string_view s) override {
    host::FileStatus status = inner_.selectEmployees(s);
    if (!status.ok() && !selectionFailure) selectionFailure = status;
    return status;
  }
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
    throw std::runtime_error("la base de datos '" + shownLocation(location) +
                             "' ya tiene el esquema de kvpl3");
  db->createSchema();
  if (demo) db->loadDemo();
  std::cout << "Base de datos creada: " << shownLocation(location) << (demo ? " (con la nómina de demostración)" : "")
            << "\n";
  return 0;
}

int runCommand(const RunOptions& options) {
  host::ThreadRecords records;
  host::RunGlobals& GLO = records.GLO;
  host::SystemGlobals& SYF = records.SYF;
  checkRunOptions(options);
  applyRunOptions(options, GLO, SYF, records.CPT);

  // An interactive run asks on the terminal; with nobody there it must not
  // wait for an answer.
  if (!options.web && !options.si && !terminal::standardInputIsTerminal())
    throw UsageError(std::string(terminal::kNoTerminalMessage));

  std::string location = databaseLocation(options.db);
  auto db = openExistingStore(location);
  requireConceptSettings(*db, records.CPT.Concepto);
  if (!options.web && knownDestination(options.destino) == "Impresora") {
    std::string printerName =
        options.impresora.empty() ? report::defaultPrinterName() : options.impresora;
    if (std::string reason = report::unknownPrinterReason(printerName); !reason.empty())
      throw UsageError(reason);
  }
  db->loadSystemValues(records.VSY);

  platform::PosixTextFileDriver textFiles;
  // A signal ends the run unstored and removes what it left half-made.
  RunInterruption interruption([&textFiles] {
    textFiles.discard();
    report::removeLiveTempDirectories();
  });
  store::RunRequest request{clip(GLO.USUARIO), clip(records.CPT.Concepto), periodText(GLO),
                            options.web ? "web" : "interactiva"};

  // The run takes the database's write lock when it first reads or
  // writes, after the device selection's questions.
  store::DeferredRun run(*db, request, records.EMP, records.TIM);
  WriteWatch writes(run);
  OutcomeWatch files(writes);

  host::HostInstances h = records.instances();
  h.files = &files;
  h.functions = &run;
  h.textFiles = &textFiles;

  // The interactive host: terminal windows, device selection, printer,
  // report engine and preview.
  std::unique_ptr<report::CupsPrinter> printer;
  std::unique_ptr<report::PageReportEngine> reportEngine;
  std::ostringstream reportDiagnostics;
  std::unique_ptr<report::TerminalPrintPreview> preview;
  std::unique_ptr<terminal::TerminalWindows> windows;
  std::unique_ptr<terminal::TerminalDeviceLibrary> devices;
  if (!options.web) {
    printer = std::make_unique<report::CupsPrinter>(report::defaultPrinterName());
    SYF.SAVPRINTER = fitText(printer->device(), 30);
    // The report's problems reach the user once, in the run's reason.
    reportEngine = std::make_unique<report::PageReportEngine>(reportDiagnostics);
    // With --si and nobody at the terminal no question waits: the report is
    // printed when the chosen destination is a printer or a file.
    bool unattended = !terminal::standardInputIsTerminal();
    report::PrintQuestion printQuestion = report::askOnStreams(std::cin, std::cout);
    if (unattended)
      printQuestion = [&SYF](std::string_view) {
        std::string destination = clip(SYF.DESTINO);
        return destination == "Impresora" || destination == "Disco";
      };
    preview = std::make_unique<report::TerminalPrintPreview>(printQuestion, std::cout);
    windows = std::make_unique<terminal::TerminalWindows>(
        std::cin, std::cout, terminal::TerminalOptions{terminal::isTerminal(1), unattended});
    terminal::DeviceDefaults defaults;
    if (!options.destino.empty()) defaults.destino = options.destino;
    defaults.archivo = options.archivo;
    defaults.impresora = options.impresora;
    defaults.copias = options.copias;
    defaults.horizontal = options.horizontal;
    defaults.fuente = options.fuente;
    defaults.acceptWithoutAsking = options.si;
    devices = std::make_unique<terminal::TerminalDeviceLibrary>(SYF, *printer, defaults,
                                                                std::cin, std::cout);
    h.printer = printer.get();
    h.report = reportEngine.get();
    h.preview = preview.get();
    h.windows = windows.get();
    h.devices = devices.get();
  }

  try {
    host::ThreadHostBinding binding(h);
    KVPL3();
  } catch (const host::ApplicationEnded&) {
    db->rollbackRun();
    std::cerr << "kvpl3: la corrida se terminó desde un diálogo; no se guardó ningún cambio\n";
    return 3;
  } catch (...) {
    db->rollbackRun();
    throw;
  }
  RunFacts facts;
  facts.recorded = files.outcome;
  facts.selectionFailure = files.selectionFailure;
  facts.desdeValid = GLO.F_I >= 1;
  facts.hastaValid = GLO.F_F >= 1;
  facts.desde = options.desde;
  facts.hasta = options.hasta;
  facts.year = clip(SYF.ANO);
  if (files.outcome.outcome == "FECHAS MAL DEFINIDAS")
    facts.taxUnitFound = amountFromText(run.LEERESSO_P("UVT", SYF.ANO, 1, 0)) > 0;
  if (reportEngine) facts.reportProblem = reportEngine->lastError();
  int64_t runId = run.runId();
  std::string logHint = "Log de la corrida: kvpl3 log --db " +
                        shellQuoted(shownLocation(location)) + " --corrida " +
                        std::to_string(runId) + "\n";

  // Stored only when every write and file worked; the files after the commit.
  RunStorage storage = storeRun(*db, textFiles, writes, files.outcome, runId, interruption);
  if (!storage.stored) {
    if (storage.registerKept) std::cout << logHint;
    std::cerr << "kvpl3: " << storage.problem << "\n";
    return kExitRunNotStored;
  }

  std::cout << "Corrida " << runId << ": " << files.outcome.outcome << ", "
            << files.outcome.processed << " empleados procesados.\n";
  if (options.web && fileInPlace(textFiles, clip(SYF.TMPFILE)))
    std::cout << "Archivo de salida: " << clip(SYF.TMPFILE) << "\n";
  if (!options.web && upper(clip(SYF.DESTINO)) == "ARCHIVO" &&
      fileInPlace(textFiles, clip(SYF.TMPFILE) + ".syt"))
    std::cout << "Archivo de salida: " << clip(SYF.TMPFILE) << ".syt\n";
  std::cout << logHint;
  if (!storage.problem.empty()) {
    std::cerr << "kvpl3: " << storage.problem << "\n";
    return kExitRunNotStored;
  }
  RunVerdict verdict = judgeRun(facts);
  if (verdict.status != kExitDone) std::cerr << "kvpl3: " << verdict.reason << "\n";
  return verdict.status;
}

int logCommand(const std::string& location, long long runId) {
  auto db = openExistingStore(location, Use::kRead);
  int64_t id = runId;
  if (runId < 0) {
    std::optional<int64_t> last = db->lastRunId();
    if (!last) throw std::runtime_error("la base de datos no tiene corridas todavía");
    id = *last;
  }
  // The lines are printed as they are read, so a long log takes little
  // memory. Every control character and invalid byte of a stored line is
  // shown as an escape, so no stored text prints as a line of its own or
  // drives the terminal.
  int64_t printed = db->forEachLogLine(id, [](const std::string& line) {
    std::cout << visibleText(line, Backslashes::Kept) << "\n";
  });
  if (printed == 0)
    throw std::runtime_error("la corrida " + std::to_string(id) + " no tiene líneas en el log");
  return 0;
}

int checkCommand(const std::string& location, const std::string& yearOption) {
  std::string year = parseYearOption("--ano", yearOption);
  if (year.empty()) year = currentYear();
  auto db = openExistingStore(location, Use::kRead);
  std::vector<std::string> findings = db->check(year);
  // Warnings are shown but do not make the check fail.
  std::vector<std::string> warnings = db->checkWarnings(year);
  for (const std::string& f : findings) std::cout << f << "\n";
  for (const std::string& w : warnings) std::cout << w << "\n";
  if (!findings.empty()) return 1;
  std::cout << "Sin problemas encontrados.\n";
  return 0;
}

int importCommand(const std::string& location, const std::string& table,
                  const std::string& csvPath) {
  std::ifstream in(csvPath, std::ios::binary);
  if (!in) throw std::runtime_error("no se puede leer el archivo '" + csvPath + "'");
  std::ostringstream text;
  text << in.rdbuf();
  auto db = openExistingStore(location);
  store::TableRows rows = store::rowsFromCsv(table, text.str());
  db->insertRows(rows);
  std::cout << "Filas importadas en " << table << ": " << rows.rows.size() << "\n";
  return 0;
}

int setCommand(const std::string& location, const std::string& conceptCode,
               const std::string& key, const std::string& value) {
  refuseControlCharacters("--concepto", conceptCode);
  refuseControlCharacters("--clave", key);
  refuseControlCharacters("--valor", value);
  if (clip(conceptCode).empty()) throw UsageError("falta el concepto: --concepto está vacío");
  if (clip(key).empty()) throw UsageError("falta la clave: --clave está vacía");
  if (charCount(conceptCode) > 4)
    throw UsageError("el concepto '" + conceptCode + "' tiene más de 4 caracteres");
  auto db = openExistingStore(location);
  db->setSetting(conceptCode, key, value);
  std::cout << "Política " << key << " del concepto " << conceptCode << " = '" << value << "'\n";
  return 0;
}

}  // namespace kvpl3::cli
