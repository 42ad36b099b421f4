#include "cli/commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "cli/explanation.h"
#include "cli/export_files.h"
#include "cli/json_output.h"
#include "cli/run_completion.h"
#include "cli/run_files.h"
#include "cli/run_interruption.h"
#include "cli/run_outcome.h"
#include "cli/run_progress.h"
#include "host/forwarding_data_files.h"
#include "host/host.h"
#include "platform/report/cups_printer.h"
#include "platform/report/page_report_engine.h"
#include "platform/report/temp_directory.h"
#include "platform/report/terminal_print_preview.h"
#include "platform/store/csv_import.h"
#include "platform/store/deferred_run.h"
#include "platform/store/import_sql.h"
#include "platform/store/setting_catalog.h"
#include "platform/store/store.h"
#include "platform/terminal/device_selection.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_windows.h"
#include "platform/textfile/posix_text_file.h"
#include "run/core/text_safety.h"
#include "run/core/values.h"
#include "run/kvpl3.h"

namespace kvpl3::cli {

namespace {

using Use = StoreUse;

std::unique_ptr<store::Store> openStore(const std::string& location, bool create,
                                        Use use = Use::kWrite) {
  if (location.starts_with("postgresql://") || location.starts_with("postgres://")) {
#ifdef HAVE_KVPL3_POSTGRES
    return use == Use::kRead ? store::openPostgresStoreForReading(location)
                             : store::openPostgresStore(location);
#else
    throw std::runtime_error("este kvpl3 se construyó sin PostgreSQL; no puede abrir " +
                             shownLocation(location));
#endif
  }
  if (use == Use::kRead) return store::openSqliteStoreForReading(location);
  return store::openSqliteStore(location, create);
}

}  // namespace

std::unique_ptr<store::Store> openExistingStore(const std::string& location, StoreUse use) {
  auto db = openStore(location, false, use);
  if (!db->hasSchema())
    throw std::runtime_error("la base de datos '" + shownLocation(location) +
                             "' no tiene el esquema de kvpl3; créelo con: kvpl3 iniciar --db " +
                             shellQuoted(shownLocation(location)));
  // A database of an earlier kvpl3 lacks the tables of the run history.
  if (std::vector<std::string> missing = db->missingTables(); !missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    throw std::runtime_error("la base de datos '" + shownLocation(location) +
                             "' es de una versión anterior de kvpl3: le faltan las tablas " +
                             names + "; cree una base nueva con kvpl3 init e importe sus datos");
  }
  if (std::vector<std::string> missing = db->missingColumns(); !missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    throw std::runtime_error("la base de datos '" + shownLocation(location) +
                             "' es de una versión anterior de kvpl3: le faltan las columnas " +
                             names + "; cree una base nueva con kvpl3 init e importe sus datos");
  }
  return db;
}

namespace {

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
class OutcomeWatch : public host::ForwardingDataFiles {
 public:
  using ForwardingDataFiles::ForwardingDataFiles;
  host::RunOutcome outcome;

  // The first refusal or error of the employee selection.
  std::optional<host::FileStatus> selectionFailure;

  host::FileStatus selectEmployees(std::string_view s) override {
    host::FileStatus status = inner().selectEmployees(s);
    if (!status.ok() && !selectionFailure) selectionFailure = status;
    return status;
  }
  void recordRunOutcome(const host::RunOutcome& o) override {
    outcome = o;
    inner().recordRunOutcome(o);
  }
};

// What one attempt of a run writes through: its text files, and its data
// files on their way to the store, watched.
struct RunAttempt {
  RunAttempt(store::Store& db, const store::RunRequest& request, host::ThreadRecords& records,
             bool simulation)
      : runFiles(textFiles, simulation),
        run(db, request, records.EMP, records.TIM),
        writes(run),
        progress(writes),
        files(progress) {}

  platform::PosixTextFileDriver textFiles;
  // What the module writes goes through runFiles: kept for the results, and
  // under a name of its own in a simulation.
  RunFiles runFiles;
  // The run takes the database's write lock when it first reads or
  // writes, after the device selection's questions.
  store::DeferredRun run;
  WriteWatch writes;
  ProgressWatch progress;
  OutcomeWatch files;
};

// KVPL3_ESCRITURAS_EN_COLA=no: every write of a web run is answered by
// the database before the run goes on, as in an interactive run.
bool queuedWritesAllowed() {
  const char* value = std::getenv("KVPL3_ESCRITURAS_EN_COLA");
  return value == nullptr || std::string_view(value) != "no";
}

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
  std::cout << "Base de datos creada: " << shownLocation(location)
            << (demo ? " (con la nómina de demostración)" : "") << "\n";
  return 0;
}

RunCall callRun(const RunOptions& options, const RunHooks& hooks) {
  RunCall call;
  host::ThreadRecords records;
  host::RunGlobals& GLO = records.GLO;
  host::SystemGlobals& SYF = records.SYF;
  checkRunOptions(options);
  // An interactive run talks on standard output: no document could be read
  // there.
  if (options.json && !options.web) throw UsageError("--json es solo para corridas web (--web)");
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

  store::RunRequest request{clip(GLO.USUARIO), clip(records.CPT.Concepto), periodText(GLO),
                            options.web ? "web" : "interactiva", options.simular};
  // A web run shows nothing until it is stored: the store may answer its
  // writes before the database has, and the run is done again from its
  // start, answered write by write, when one answer turns out otherwise.
  request.queuedWrites = options.web && queuedWritesAllowed();
  // The web process runs at the same time runs it found to select
  // different employees.
  request.shared = options.sharedRun;
  auto attempt = std::make_unique<RunAttempt>(*db, request, records, options.simular);
  // A signal ends the run unstored and removes what it left half-made.
  RunInterruption interruption(
      [&attempt] {
        attempt->textFiles.discard();
        report::removeLiveTempDirectories();
      },
      hooks.ownSignals);
  // An interactive run shows how far it has got on a terminal; on a pipe
  // it writes nothing per employee. (Only a web run is ever done again, so
  // the line follows the one attempt there is.)
  std::unique_ptr<ProgressLine> progressLine;
  if (!options.web && (terminal::isTerminal(2) || terminal::isTerminal(1))) {
    progressLine = std::make_unique<ProgressLine>(attempt->progress,
                                                  terminal::isTerminal(2) ? std::cerr : std::cout);
    ProgressWatch& progress = attempt->progress;
    progress.afterEachRead([&progress, &progressLine] {
      if (progress.finished())
        progressLine->finish();
      else
        progressLine->update();
    });
  }

  host::HostInstances h = records.instances();
  // What the caller watches sees the calls first.
  std::unique_ptr<host::ForwardingDataFiles> watched;
  auto bindAttempt = [&] {
    watched.reset();
    if (hooks.watchFiles) watched = hooks.watchFiles(attempt->files);
    h.files = watched ? static_cast<host::DataFiles*>(watched.get()) : &attempt->files;
    h.functions = &attempt->run;
    h.textFiles = &attempt->runFiles;
  };
  bindAttempt();

  // The interactive host: terminal windows, device selection, printer,
  // report engine and preview.
  std::unique_ptr<report::CupsPrinter> printer;
  std::unique_ptr<report::PageReportEngine> reportEngine;
  std::ostringstream reportDiagnostics;
  std::unique_ptr<report::TerminalPrintPreview> preview;
  std::unique_ptr<terminal::TerminalWindows> windows;
  std::unique_ptr<ProgressLineWindows> lineWindows;
  std::unique_ptr<terminal::TerminalDeviceLibrary> devices;
  if (!options.web) {
    if (options.simular)
      printer = std::make_unique<SimulationPrinter>(report::defaultPrinterName());
    else
      printer = std::make_unique<report::CupsPrinter>(report::defaultPrinterName());
    SYF.SAVPRINTER = fitText(printer->device(), 30);
    // The report's problems reach the user once, in the run's reason.
    reportEngine = std::make_unique<report::PageReportEngine>(reportDiagnostics);
    if (options.simular) reportEngine->markEveryPage("SIMULACIÓN: no se aplicó ningún cambio");
    // A page is drawn when somebody looks at it, printed or copied: the
    // metafiles only for the MetaFile destination, which copies them.
    reportEngine->makePageFilesOnDemand(
        [&SYF] { return upper(clip(SYF.DESTINO)) == upper(std::string("MetaFile")); });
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
    report::PageReportEngine& engine = *reportEngine;
    preview->drawPagesWhenLooked(
        [&engine](int page) { return engine.previewImage(page); },
        unattended ? report::LineQuestion() : report::askLineOnStreams(std::cin, std::cout));
    // The employees are counted on the command's own progress line, not
    // written one by one.
    windows = std::make_unique<terminal::TerminalWindows>(
        std::cin, std::cout,
        terminal::TerminalOptions{terminal::isTerminal(1), unattended, /*employeeLines=*/false});
    terminal::DeviceDefaults defaults;
    if (!options.destino.empty()) defaults.destino = options.destino;
    defaults.archivo = options.archivo;
    defaults.impresora = options.impresora;
    defaults.copias = options.copias;
    defaults.horizontal = options.horizontal;
    defaults.fuente = options.fuente;
    defaults.acceptWithoutAsking = options.si;
    devices = std::make_unique<terminal::TerminalDeviceLibrary>(SYF, *printer, defaults, std::cin,
                                                                std::cout);
    h.printer = printer.get();
    h.report = reportEngine.get();
    h.preview = preview.get();
    h.windows = windows.get();
    if (progressLine) {
      lineWindows = std::make_unique<ProgressLineWindows>(*windows, *progressLine);
      h.windows = lineWindows.get();
    }
    h.devices = devices.get();
  }

  const host::ThreadRecords startRecords = records;
  for (bool done = false; !done;) {
    try {
      host::ThreadHostBinding binding(h);
      KVPL3();
      if (attempt->run.started()) db->confirmRunWrites();
      if (progressLine) progressLine->finish();
      done = true;
    } catch (const store::AttemptAbandoned&) {
      // Nothing of the attempt stays: its writes, its register row and its
      // files go, and the run starts again from the records it began with.
      try {
        db->restartRun();
      } catch (...) {
        db->rollbackRun();
        throw;
      }
      request.queuedWrites = false;
      {
        auto hold = interruption.holdOff();
        watched.reset();
        attempt->textFiles.discard();
        attempt = std::make_unique<RunAttempt>(*db, request, records, options.simular);
      }
      records = startRecords;
      bindAttempt();
    } catch (const host::ApplicationEnded&) {
      if (progressLine) progressLine->clear();
      db->rollbackRun();
      call.status = kExitEndedInDialog;
      call.reason = "la corrida se terminó desde un diálogo; no se guardó ningún cambio";
      return call;
    } catch (...) {
      if (progressLine) progressLine->clear();
      db->rollbackRun();
      throw;
    }
  }
  platform::PosixTextFileDriver& textFiles = attempt->textFiles;
  RunFiles& runFiles = attempt->runFiles;
  store::DeferredRun& run = attempt->run;
  WriteWatch& writes = attempt->writes;
  OutcomeWatch& files = attempt->files;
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

  // The results go with the run: its employees, its variable writes and
  // its export as the run wrote it.
  store::RunResults results = run.results();
  RunReport report;
  report.runId = runId;
  report.simulation = options.simular;
  report.results = static_cast<long long>(results.employeeCount());
  report.updated = static_cast<long long>(results.updatedCount());
  report.variables = static_cast<long long>(results.variableCount());
  // The export is read back from its file when the run is stored, so
  // that it is never held whole here.
  std::string exportName = clip(SYF.TMPFILE) + (options.web ? "" : ".syt");
  if (std::optional<std::uint64_t> bytes = runFiles.writtenBytes(exportName)) {
    results.exportName = runFiles.diskName(exportName);
    results.exportPath = textFiles.stagedPath(results.exportName);
    results.exportBytes = *bytes;
  }
  db->setRunResults(std::move(results));

  // Stored only when every write and file worked; the files after the commit.
  RunStorage storage = storeRun(*db, textFiles, writes, files.outcome, runId, interruption);
  report.outcome = files.outcome.outcome;
  report.processed = files.outcome.processed;
  std::ostringstream out;
  auto finish = [&](int status, const std::string& reason) {
    report.status = status;
    report.reason = reason;
    call.status = status;
    call.reason = reason;
    call.messages = out.str();
    call.report = report;
    return call;
  };
  if (!storage.stored) {
    if (storage.registerKept) out << logHint;
    return finish(kExitRunNotStored, storage.problem);
  }
  report.stored = true;

  out << (options.simular ? "Simulación " : "Corrida ") << runId << ": " << files.outcome.outcome
      << ", " << files.outcome.processed << " empleados procesados.\n";
  if (options.web && fileInPlace(textFiles, runFiles.diskName(clip(SYF.TMPFILE))))
    report.exportFile = runFiles.diskName(clip(SYF.TMPFILE));
  if (!options.web && upper(clip(SYF.DESTINO)) == "ARCHIVO" &&
      fileInPlace(textFiles, runFiles.diskName(clip(SYF.TMPFILE) + ".syt")))
    report.exportFile = runFiles.diskName(clip(SYF.TMPFILE) + ".syt");
  if (!report.exportFile.empty()) out << "Archivo de salida: " << report.exportFile << "\n";
  out << logHint;
  if (options.simular)
    out << "No se aplicó ningún cambio. Resultados: kvpl3 resultados --db "
        << shellQuoted(shownLocation(location)) << " --corrida " << runId
        << "; para aplicarla: kvpl3 aplicar --db " << shellQuoted(shownLocation(location))
        << " --corrida " << runId << "\n";
  if (!storage.problem.empty()) return finish(kExitRunNotStored, storage.problem);
  RunVerdict verdict = judgeRun(facts);
  return finish(verdict.status, verdict.status != kExitDone ? verdict.reason : std::string());
}

int runCommand(const RunOptions& options) {
  RunCall call = callRun(options);
  // With --json the messages for people are left out of standard output.
  if (!options.json) std::cout << call.messages;
  if (!call.reason.empty()) std::cerr << "kvpl3: " << call.reason << "\n";
  if (options.json && call.report) std::cout << runReportJson(*call.report);
  return call.status;
}

int logCommand(const std::string& location, long long runId, const std::string& employee,
               bool json) {
  refuseControlCharacters("--empleado", employee);
  auto db = openExistingStore(location, Use::kRead);
  int64_t id = runId;
  if (runId < 0) {
    std::optional<int64_t> last = db->lastRunId();
    if (!last) throw std::runtime_error("la base de datos no tiene corridas todavía");
    id = *last;
  }
  const std::string code = clip(employee);
  // The lines are printed as they are read, so a long log takes little
  // memory. Every control character and invalid byte of a stored line is
  // shown as an escape, so no stored text prints as a line of its own or
  // drives the terminal (the JSON document escapes them itself).
  LogJsonWriter document(std::cout, id, code);
  int64_t printed = db->forEachLogLine(
      id,
      [&](const std::string& line) {
        if (json)
          document.line(line);
        else
          std::cout << visibleText(line, Backslashes::Kept) << "\n";
      },
      code);
  if (printed == 0 && code.empty())
    throw std::runtime_error("la corrida " + std::to_string(id) + " no tiene líneas en el log");
  if (json) document.finish(printed);
  // An employee the run processed without a line of its own is no failure.
  if (printed == 0 && !json)
    std::cerr << "El empleado " << visibleText(code) << " está en la corrida " << id
              << ", pero la corrida no escribió líneas en el log mientras lo procesaba.\n";
  return 0;
}

int checkCommand(const std::string& location, const std::string& yearOption,
                 const std::string& conceptCode, const std::string& from, const std::string& to,
                 bool json) {
  std::string year = parseYearOption("--ano", yearOption);
  refuseControlCharacters("--concepto", conceptCode);
  if (charCount(conceptCode) > 4)
    throw UsageError("el concepto '" + conceptCode + "' tiene más de 4 caracteres");
  if (from.empty() != to.empty())
    throw UsageError("--desde y --hasta van juntas: el período tiene un primer y un último día");
  for (const auto& [name, date] : {std::pair{"--desde", from}, std::pair{"--hasta", to}})
    if (!date.empty() && parseDateOption(name, date) < 1)
      throw UsageError(std::string("fecha no válida en ") + name + ": '" + date + "'");
  if (!from.empty() && parseDateOption("--hasta", to) < parseDateOption("--desde", from))
    throw UsageError("--hasta es anterior a --desde");
  // Without --ano, the year of the period's end, else the current one.
  if (year.empty()) year = to.empty() ? currentYear() : to.substr(0, 4);
  auto db = openExistingStore(location, Use::kRead);
  store::CheckRequest request{year, clip(conceptCode), from, to};
  store::CheckFindings review = db->review(request);
  if (json) {
    std::cout << checkJson(request, review);
    return review.problems.empty() ? 0 : 1;
  }
  const std::vector<std::string>& findings = review.problems;
  // Warnings are shown but do not make the check fail.
  const std::vector<std::string>& warnings = review.warnings;
  for (const std::string& f : findings) std::cout << f << "\n";
  for (const std::string& w : warnings) std::cout << w << "\n";
  if (!findings.empty()) return 1;
  std::cout << "Sin problemas encontrados.\n";
  return 0;
}

int importCommand(const ImportCommandOptions& options) {
  store::CsvDialect dialect;
  store::ImportOptions importOptions{options.update, options.replace, options.allowRepeats};
  try {
    if (!options.separator.empty()) dialect.separator = store::separatorOption(options.separator);
    if (!options.decimal.empty()) dialect.decimal = store::decimalOption(options.decimal);
    if (!options.dateFormat.empty()) dialect.dates = store::dateOrderOption(options.dateFormat);
    if (!options.encoding.empty()) dialect.encoding = store::encodingOption(options.encoding);
    if (const store::TableInfo* table = store::findTable(options.table))
      store::checkImportOptions(*table, importOptions);
  } catch (const store::InputError& e) {
    throw UsageError(e.what());
  }
  if (dialect.separator && dialect.separator == dialect.decimal)
    throw UsageError("--separador y --decimal no pueden ser el mismo carácter");
  std::size_t limit = static_cast<std::size_t>(options.maxProblems);

  const bool fromStdin = options.file == "-";
  const std::string shownFile = fromStdin ? "la entrada estándar" : "'" + options.file + "'";
  std::ifstream file;
  if (!fromStdin) {
    file.open(options.file, std::ios::binary);
    if (!file) throw std::runtime_error("no se puede leer el archivo '" + options.file + "'");
  }
  std::istream& in = fromStdin ? std::cin : file;
  auto db = openExistingStore(options.db);
  store::CsvImportResult result =
      store::importCsv(*db, in, options.table, dialect, importOptions, limit, options.checkOnly);
  if (in.bad()) throw std::runtime_error("no se pudo leer " + shownFile + " hasta el final");
  const std::string& table = result.table;
  const store::ImportCheck& check = result.counts;
  int64_t total = result.problemCount;
  // One problem is the command's one-line reason; several are listed
  // first, each on its line, and counted by the reason.
  if (total == 1)
    throw std::runtime_error(result.problems.front().what + " (no se importó ninguna fila en " +
                             table + ")");
  if (total > 0) {
    for (const store::ImportProblem& p : result.problems) std::cerr << p.what << "\n";
    if (total > static_cast<int64_t>(result.problems.size()))
      std::cerr << "... y " << total - static_cast<int64_t>(result.problems.size())
                << " problemas más (vea --max-errores)\n";
    throw std::runtime_error(std::to_string(total) + " problemas en " + shownFile +
                             "; no se importó ninguna fila en " + table);
  }
  std::string details;
  if (options.update)
    details += " (" + std::to_string(check.rows - check.updates) + " nuevas, " +
               std::to_string(check.updates) + " actualizadas)";
  if (options.replace)
    details += std::string(options.checkOnly ? "; se quitarían " : "; se quitaron ") +
               std::to_string(check.removed) + " filas guardadas de los mismos empleados y meses";
  if (options.checkOnly) {
    std::cout << "Revisión de " << shownFile << ": sin problemas; " << check.rows
              << (check.rows == 1 ? " fila se puede" : " filas se pueden") << " importar en "
              << table << details << ". No se guardó nada (--revisar).\n";
    return 0;
  }
  std::cout << "Filas importadas en " << table << ": " << check.rows << details << "\n";
  return 0;
}

int setCommand(const std::string& location, const std::string& conceptCode, const std::string& key,
               const std::string& value, bool force) {
  refuseControlCharacters("--concepto", conceptCode);
  refuseControlCharacters("--clave", key);
  refuseControlCharacters("--valor", value);
  if (clip(conceptCode).empty()) throw UsageError("falta el concepto: --concepto está vacío");
  if (clip(key).empty()) throw UsageError("falta la clave: --clave está vacía");
  if (charCount(conceptCode) > 4)
    throw UsageError("el concepto '" + conceptCode + "' tiene más de 4 caracteres");
  // A misspelt key would be stored and never read: the setting meant would
  // silently stay at its default.
  if (!force && !store::findSetting(key)) {
    std::optional<std::string_view> nearest = store::nearestSettingKey(key);
    throw UsageError("la clave '" + key + "' no es una política que kvpl3 lea" +
                     (nearest ? "; ¿quiso decir " + std::string(*nearest) + "?" : std::string()) +
                     " (use --forzar para guardarla igual)");
  }
  auto db = openExistingStore(location);
  db->setSetting(conceptCode, key, value);
  std::cout << "Política " << key << " del concepto " << conceptCode << " = '" << value << "'\n";
  return 0;
}

// ---- the run history: apply, revert, list runs and results ----

namespace {

int refusalStatus(store::Refusal reason) {
  return reason == store::Refusal::kDataChanged ? kExitDataChanged : kExitRunRefused;
}

std::string percentText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string yesNo(bool value) { return value ? "sí" : "no"; }

// A table with a header row, each column as wide as its widest cell.
void printTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], charCount(row[c]));
    }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string cell = visibleText(row[c], Backslashes::Kept);
      line += cell;
      if (c + 1 < row.size()) line += std::string(widths[c] - charCount(row[c]) + 2, ' ');
    }
    std::cout << clip(line) << "\n";
  }
}

}  // namespace

int applyCommand(const std::string& location, long long runId) {
  auto db = openExistingStore(location);
  try {
    store::ApplyReport report = db->applyRun(runId, loginName());
    std::cout << "Simulación " << runId << " aplicada: " << report.employees << " empleados y "
              << report.variables << " variables actualizados.\n";
    return kExitDone;
  } catch (const store::RunRefused& refused) {
    std::cerr << "kvpl3: " << refused.what() << "\n";
    return refusalStatus(refused.reason());
  }
}

int revertCommand(const std::string& location, long long runId, bool force) {
  auto db = openExistingStore(location);
  try {
    store::RevertReport report = db->revertRun(runId, loginName(), force);
    std::cout << "Corrida " << runId << " revertida: " << report.employees << " empleados y "
              << report.variables << " variables devueltos a sus valores anteriores.\n";
    if (report.changedLater.empty()) return kExitDone;
    std::cout << (force ? "Revertidos aunque una corrida posterior los cambió:\n"
                        : "No se tocaron porque una corrida posterior los cambió:\n");
    for (const store::LaterChange& change : report.changedLater)
      std::cout << "  " << visibleText(change.employee, Backslashes::Kept) << " (corrida "
                << change.laterRun << ")\n";
    if (force) return kExitDone;
    std::cerr << "kvpl3: la corrida " << runId << " se revirtió en parte: quedan "
              << report.changedLater.size()
              << " empleados que cambió una corrida posterior; revierta esa corrida antes o use "
                 "--forzar\n";
    return kExitRevertedInPart;
  } catch (const store::RunRefused& refused) {
    std::cerr << "kvpl3: " << refused.what() << "\n";
    return refusalStatus(refused.reason());
  }
}

int runsCommand(const std::string& location, const std::string& from, const std::string& user,
                bool json) {
  std::string fromDate;
  if (!from.empty()) {
    int32_t day = parseDateOption("--desde", from);
    if (day < 1) throw UsageError("--desde no es una fecha del calendario: '" + from + "'");
    fromDate = isoFromDayNumber(day);
  }
  refuseControlCharacters("--usuario", user);
  auto db = openExistingStore(location, Use::kRead);
  std::vector<store::RunListing> runs = db->listRuns(fromDate, user);
  if (json) {
    std::cout << runsJson(runs);
    return 0;
  }
  if (runs.empty()) {
    std::cout << "No hay corridas"
              << (fromDate.empty() && user.empty() ? "" : " con esas condiciones") << ".\n";
    return 0;
  }
  std::vector<std::vector<std::string>> rows = {{"N", "INICIO", "FIN", "USUARIO", "CONCEPTO",
                                                 "PERIODO", "MODO", "SIMULACION", "APLICADA",
                                                 "REVERTIDA", "RESULTADO", "PROCESADOS"}};
  for (const store::RunListing& run : runs)
    rows.push_back({std::to_string(run.id), run.start, run.end, run.user, run.conceptCode,
                    run.period, run.mode, yesNo(run.simulation),
                    run.simulation ? (run.applied.empty() ? "no" : run.applied) : "",
                    run.reverted.empty() ? "no" : run.reverted, run.outcome,
                    std::to_string(run.processed)});
  printTable(rows);
  return 0;
}

int resultsCommand(const std::string& location, long long runId, const std::string& employee,
                   bool json) {
  refuseControlCharacters("--empleado", employee);
  auto db = openExistingStore(location, Use::kRead);
  std::vector<store::ResultListing> results = db->runResults(runId, clip(employee));
  if (results.empty()) {
    std::cerr << "kvpl3: la corrida " << runId << " no tiene resultados"
              << (employee.empty() ? "" : " del empleado " + clip(employee)) << "\n";
    return kExitFailure;
  }
  if (json) {
    std::cout << resultsJson(runId, results);
    return 0;
  }
  std::vector<std::vector<std::string>> rows = {{"EMPLEADO", "NOMBRE", "PTO ANTES", "PORC ANTES",
                                                 "PTO NUEVO", "PORC NUEVO", "CAMBIO", "ACTUALIZADO",
                                                 "BASE UVT"}};
  for (const store::ResultListing& r : results) {
    double change = r.percentStored - r.percentBefore;
    std::string changeText = percentText(change);
    if (change > 0) changeText = "+" + changeText;
    if (changeText == "-0.00") changeText = "0.00";
    rows.push_back({r.employee, r.name, r.procedureBefore, percentText(r.percentBefore),
                    r.procedureStored, percentText(r.percentStored), changeText, yesNo(r.updated),
                    percentText(r.baseUvt)});
  }
  printTable(rows);
  return 0;
}

// ---- kvpl3 explicar ----

int explainCommand(const std::string& location, long long runId, const std::string& employee,
                   bool json) {
  refuseControlCharacters("--empleado", employee);
  std::string code = clip(employee);
  auto db = openExistingStore(location, Use::kRead);
  std::optional<store::ExportedRun> run = db->exportedRun(runId);
  if (!run) {
    std::cerr << "kvpl3: la corrida " << runId << " no existe\n";
    return kExitRunRefused;
  }
  for (const store::ExportedEmployee& e : run->employees) {
    if (e.employee != code) continue;
    std::cout << (json ? explanationJson(*run, e) : explanationText(*run, e));
    return kExitDone;
  }
  std::cerr << "kvpl3: la corrida " << runId << " no tiene resultados del empleado " << code
            << "\n";
  return kExitRunRefused;
}

// ---- kvpl3 exportar ----

int exportCommand(const ExportCommandOptions& options) {
  const std::string& format = options.format;
  if (format != "xlsx" && format != "csv" && format != "json")
    throw UsageError("--formato no es xlsx, csv ni json: '" + format + "'");
  if (!options.separator.empty() && format != "csv")
    throw UsageError("--separador es solo para --formato csv");
  if (!options.separator.empty() && options.separator != ";" && options.separator != ",")
    throw UsageError("--separador no es ; ni ,: '" + options.separator + "'");
  refuseControlCharacters("--archivo", options.file);
  if (options.file == "-" && format == "xlsx")
    throw UsageError("un libro xlsx no se escribe en la salida estándar: dé --archivo");
  std::string path = options.file.empty()
                         ? "corrida-" + std::to_string(options.runId) + "." + format
                         : options.file;

  auto db = openExistingStore(options.db, Use::kRead);
  std::optional<store::ExportedRun> run = db->exportedRun(options.runId);
  if (!run) {
    std::cerr << "kvpl3: la corrida " << options.runId << " no existe\n";
    return kExitRunRefused;
  }
  if (run->employees.empty()) {
    std::cerr << "kvpl3: la corrida " << options.runId << " no tiene resultados"
              << (run->stored ? "" : " (no se guardó: " + run->outcome + ")") << "\n";
    return kExitRunRefused;
  }
  CsvDialect dialect = options.separator == "," ? CsvDialect::kComma : CsvDialect::kSemicolon;
  if (path == "-") {
    if (format == "csv")
      writeCsv(std::cout, *run, dialect);
    else
      writeJson(std::cout, *run);
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("no se pudo escribir en la salida estándar");
    return kExitDone;
  }
  // Written under a temporary name and renamed: a file of that name is
  // either the old one or the whole new one.
  std::string partial = path + ".parcial";
  {
    // Created here first, so that a folder that is missing or cannot be
    // written is told in the user's terms before any library tries.
    std::ofstream probe(partial, std::ios::binary | std::ios::trunc);
    if (!probe) {
      int error = errno;
      throw std::runtime_error("no se pudo crear el archivo '" + path + "': " +
                               (error == ENOENT ? std::string("la carpeta no existe")
                                : error == EACCES
                                    ? std::string("no hay permiso para escribir en la carpeta")
                                    : std::string(std::strerror(error))));
    }
  }
  try {
    if (format == "xlsx") {
      writeWorkbook(partial, path, *run);
    } else {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("no se pudo crear el archivo '" + path + "'");
      if (format == "csv")
        writeCsv(out, *run, dialect);
      else
        writeJson(out, *run);
      out.close();
      if (!out)
        throw std::runtime_error("no se pudo escribir el archivo '" + path + "'" +
                                 (errno == ENOSPC ? ": no queda espacio en el disco" : ""));
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0)
      throw std::runtime_error("no se pudo renombrar '" + partial + "' a '" + path + "'");
  } catch (...) {
    std::remove(partial.c_str());
    throw;
  }
  std::cout << "Corrida " << options.runId << " exportada a " << path << ": "
            << run->employees.size() << " empleados.\n";
  return kExitDone;
}

}  // namespace kvpl3::cli
