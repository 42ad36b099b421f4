// kvpl3: the host application around the semiannual withholding calculation.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/run_outcome.h"

namespace {

using kvpl3::cli::UsageError;

const char* const kSubcommands =
    "init, run, log, check, import, set, corridas, resultados, aplicar o revertir";

// Help in Spanish: labels, groups and the placeholders of the values.
void prepare(CLI::App& app) {
  app.option_defaults()->group("Opciones");
  app.set_help_flag("-h,--help", "Muestra esta ayuda y termina");
  auto formatter = app.get_formatter();
  formatter->label("Usage", "Uso");
  formatter->label("OPTIONS", "OPCIONES");
  formatter->label("SUBCOMMAND", "SUBCOMANDO");
  formatter->label("SUBCOMMANDS", "SUBCOMANDOS");
  formatter->label("REQUIRED", "OBLIGATORIA");
  formatter->label("Positionals", "Argumentos");
  formatter->label("TEXT", "TEXTO");
  formatter->label("INT", "N");
  formatter->column_width(34);
  // Whatever is not understood is collected and named by the command
  // itself (CLI11 would report a missing required option first).
  app.allow_extras();
}

CLI::App* addSubcommand(CLI::App& app, const std::string& name, const std::string& description,
                        const std::string& example) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->group("Subcomandos");
  prepare(*sub);
  sub->footer("Ejemplo:\n  " + example + "\n");
  return sub;
}

CLI::Option* addDb(CLI::App& sub, std::string& db) {
  return sub.add_option("--db", db, "Archivo SQLite o URI postgresql:// (por omisión $KVPL3_DB o kvpl3.db)")
      ->type_name("ARCHIVO|URI");
}

// CLI11's own messages, said in Spanish.
std::string spanishParseError(const CLI::ParseError& e) {
  std::string what = e.what();
  const std::string notConverted = "Could not convert: ";
  if (what.rfind(notConverted, 0) == 0)
    return "valor no válido: " + what.substr(notConverted.size());
  const std::string needsValue = " requires at least 1 argument";
  if (what.size() > needsValue.size() &&
      what.compare(what.size() - needsValue.size(), needsValue.size(), needsValue) == 0) {
    std::string option = what.substr(0, what.size() - needsValue.size());
    if (option.rfind("Option ", 0) == 0) option = option.substr(7);
    return "falta el valor de la opción " + option;
  }
  return "línea de comando no válida: " + what;
}

int reportError(const std::string& message, int status) {
  std::cerr << "kvpl3: " << message << "\n";
  return status;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// What the command line holds that no option or subcommand understood, and
// the required options that are missing; usage errors, in this order.
void checkUnderstood(CLI::App& app, CLI::App* chosen,
                     const std::vector<std::pair<CLI::Option*, std::string>>& required) {
  if (chosen == nullptr) {
    std::vector<std::string> rest = app.remaining();
    if (rest.empty())
      throw UsageError(std::string("falta el subcomando: ") + kSubcommands + " (vea kvpl3 --help)");
    if (!rest.front().starts_with("-"))
      throw UsageError("subcomando desconocido: '" + rest.front() + "' (use " + kSubcommands +
                       "; vea kvpl3 --help)");
    throw UsageError("no se entiende: " + joined(rest) + " (falta el subcomando: " + kSubcommands +
                     ")");
  }
  if (std::vector<std::string> before = app.remaining(); !before.empty())
    throw UsageError("no se entiende: " + joined(before) + " (vea kvpl3 --help)");
  std::vector<std::string> rest = chosen->remaining();
  if (!rest.empty()) {
    const std::string& first = rest.front();
    if (first.starts_with("-"))
      throw UsageError("opción desconocida en kvpl3 " + chosen->get_name() + ": " + joined(rest) +
                       " (vea kvpl3 " + chosen->get_name() + " --help)");
    throw UsageError("argumento no esperado en kvpl3 " + chosen->get_name() + ": " + joined(rest) +
                     " (vea kvpl3 " + chosen->get_name() + " --help)");
  }
  for (const auto& [option, name] : required)
    if (option->count() == 0) throw UsageError("falta la opción obligatoria " + name);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kvpl3: cálculo semestral del porcentaje de retención en la fuente (procedimiento 2)",
               "kvpl3"};
  prepare(app);
  app.set_version_flag("--version", std::string("kvpl3 ") + KVPL3_VERSION,
                       "Muestra la versión y termina");
  app.require_subcommand(0, 1);
  app.footer("Vea kvpl3 SUBCOMANDO --help para las opciones de cada subcomando.\n");

  struct Required {
    CLI::App* sub;
    CLI::Option* option;
  };
  std::vector<Required> required;
  auto mustHave = [&required](CLI::App* sub, CLI::Option* option) {
    option->description(option->get_description() + " (obligatoria)");
    required.push_back({sub, option});
    return option;
  };

  std::string db;
  bool demo = false;
  CLI::App* init = addSubcommand(app, "init", "Crea el esquema de la base de datos",
                                 "kvpl3 init --db nomina.db --demo");
  addDb(*init, db);
  init->add_flag("--demo", demo, "Llena la base con una nómina de demostración");

  kvpl3::cli::RunOptions run;
  std::string copies = "1";
  CLI::App* runCmd = addSubcommand(
      app, "run", "Calcula el porcentaje de retención (una corrida)",
      "kvpl3 run --web --db nomina.db --usuario ana --concepto RF01 --desde 2025-12-01 "
      "--hasta 2026-11-30 --ano 2026");
  runCmd->footer(runCmd->get_footer() + "\n" + kvpl3::cli::exitStatusHelp());
  addDb(*runCmd, run.db);
  mustHave(runCmd, runCmd->add_option("--concepto", run.concepto, "Código del concepto (hasta 4 caracteres)")
               ->type_name("CONCEPTO"));
  mustHave(runCmd, runCmd->add_option("--desde", run.desde, "Primer día del período")->type_name("AAAA-MM-DD"));
  mustHave(runCmd, runCmd->add_option("--hasta", run.hasta, "Último día del período")->type_name("AAAA-MM-DD"));
  runCmd->add_option("--ano", run.ano, "Año de la UVT (por omisión el de --hasta)")->type_name("AAAA");
  runCmd->add_option("--filtro", run.filtro, "Condición SQL adicional sobre EMP")
      ->type_name("SQL");
  runCmd->add_option("--usuario", run.usuario, "Usuario (por omisión el de la sesión)")
      ->type_name("NOMBRE");
  runCmd->add_option("--empresa", run.empresa, "Nombre de la empresa para el reporte")
      ->type_name("NOMBRE");
  runCmd->add_option("--tipo-nom", run.tipoNom, "Tipo de nómina para el reporte")->type_name("TEXTO");
  runCmd->add_option("--clase-nom", run.claseNom, "Clase de nómina para el reporte")
      ->type_name("TEXTO");
  runCmd->add_option("--mes", run.mes, "Mes para el reporte")->type_name("TEXTO");
  runCmd->add_option("--periodo", run.periodo, "Período para el reporte")->type_name("TEXTO");
  runCmd->add_option("--version-texto", run.versionTexto, "Texto de versión para el log")
      ->type_name("TEXTO");
  runCmd->add_flag("--web", run.web, "Corrida web: sin ventanas, siempre con archivo de salida");
  runCmd->add_option("--instalacion", run.instalacion,
                     "Carpeta del archivo de salida de la corrida web (por omisión la actual)")
      ->type_name("CARPETA/");
  runCmd->add_option("--destino", run.destino,
                     "Destino: Pantalla, Impresora, Archivo, Disco o MetaFile")
      ->type_name("DESTINO");
  runCmd->add_option("--archivo", run.archivo, "Nombre del archivo de salida")->type_name("ARCHIVO");
  runCmd->add_option("--impresora", run.impresora, "Impresora (nombre en CUPS)")->type_name("NOMBRE");
  runCmd->add_option("--copias", copies, "Número de copias (1 a 999)")->type_name("N");
  runCmd->add_flag("--horizontal", run.horizontal, "Reporte horizontal");
  runCmd->add_option("--fuente", run.fuente, "Fuente del reporte")->type_name("NOMBRE");
  runCmd->add_flag("--si", run.si, "Acepta las opciones dadas sin preguntar");
  runCmd->add_flag("--simular", run.simular,
                   "Simulación: calcula, registra y exporta sin cambiar EMP ni EMV (vea kvpl3 aplicar)");

  std::string logDb, runIdText;
  CLI::App* log = addSubcommand(app, "log", "Muestra el log de una corrida",
                                "kvpl3 log --db nomina.db --corrida 3");
  addDb(*log, logDb);
  log->add_option("--corrida", runIdText, "Número de la corrida (por omisión la última)")
      ->type_name("N");

  std::string checkDb;
  std::string checkYear;
  CLI::App* check = addSubcommand(app, "check", "Revisa la base sin calcular nada",
                                  "kvpl3 check --db nomina.db --ano 2026");
  addDb(*check, checkDb);
  check->add_option("--ano", checkYear, "Año cuya UVT se revisa (por omisión el actual)")
      ->type_name("AAAA");

  std::string importDb, importTable, importFile;
  CLI::App* import = addSubcommand(app, "import", "Importa filas de un archivo CSV a una tabla",
                                   "kvpl3 import --db nomina.db --tabla PAGOS pagos.csv");
  addDb(*import, importDb);
  mustHave(import, import->add_option("--tabla", importTable, "Tabla de destino (EMP, PAGOS, POLITICA, ...)")
               ->type_name("TABLA"));
  CLI::Option* importFileOption =
      import->add_option("archivo", importFile, "Archivo CSV con una fila de encabezado")
          ->type_name("ARCHIVO.csv");

  std::string setDb, setConcept, setKey, setValue;
  CLI::App* set = addSubcommand(app, "set", "Fija el valor de una política de un concepto",
                                "kvpl3 set --db nomina.db --concepto RF01 --clave RetSemBas --valor INGR");
  addDb(*set, setDb);
  mustHave(set, set->add_option("--concepto", setConcept, "Código del concepto")->type_name("CONCEPTO"));
  mustHave(set, set->add_option("--clave", setKey, "Clave de la política (por ejemplo RetSemBas)")
               ->type_name("CLAVE"));
  mustHave(set, set->add_option("--valor", setValue, "Valor de la política")->type_name("VALOR"));

  // ---- the run history: corridas, resultados, aplicar, revertir ----
  std::string historyDb, historyRun, historyFrom, historyUser, historyEmployee;
  bool historyForce = false;
  CLI::App* runs = addSubcommand(app, "corridas", "Lista las corridas del registro, la más reciente primero",
                                 "kvpl3 corridas --db nomina.db --desde 2026-06-01 --usuario ana");
  addDb(*runs, historyDb);
  runs->add_option("--desde", historyFrom, "Solo las corridas iniciadas desde ese día")
      ->type_name("AAAA-MM-DD");
  runs->add_option("--usuario", historyUser, "Solo las corridas de ese usuario")->type_name("NOMBRE");
  CLI::App* results = addSubcommand(app, "resultados", "Muestra los resultados de una corrida por empleado",
                                    "kvpl3 resultados --db nomina.db --corrida 3");
  addDb(*results, historyDb);
  mustHave(results, results->add_option("--corrida", historyRun, "Número de la corrida")->type_name("N"));
  results->add_option("--empleado", historyEmployee, "Solo ese empleado")->type_name("EMPLEADO");
  CLI::App* apply = addSubcommand(app, "aplicar", "Aplica los cambios de una simulación",
                                  "kvpl3 aplicar --db nomina.db --corrida 3");
  apply->footer(apply->get_footer() + "\n" + kvpl3::cli::historyExitStatusHelp());
  addDb(*apply, historyDb);
  mustHave(apply, apply->add_option("--corrida", historyRun, "Número de la simulación")->type_name("N"));
  CLI::App* revert = addSubcommand(app, "revertir", "Devuelve los valores que una corrida cambió",
                                   "kvpl3 revertir --db nomina.db --corrida 3");
  revert->footer(revert->get_footer() + "\n" + kvpl3::cli::historyExitStatusHelp());
  addDb(*revert, historyDb);
  mustHave(revert, revert->add_option("--corrida", historyRun, "Número de la corrida")->type_name("N"));
  revert->add_flag("--forzar", historyForce,
                   "Revierte también los empleados que cambió una corrida posterior");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return reportError(spanishParseError(e), kvpl3::cli::kExitUsage);
  }

  using namespace kvpl3::cli;
  try {
    CLI::App* chosen = nullptr;
    for (CLI::App* sub : {init, runCmd, log, check, import, set, runs, results, apply, revert})
      if (*sub) chosen = sub;
    std::vector<std::pair<CLI::Option*, std::string>> requiredHere;
    for (const Required& entry : required)
      if (entry.sub == chosen) requiredHere.emplace_back(entry.option, entry.option->get_name());
    if (chosen == import) requiredHere.emplace_back(importFileOption, "ARCHIVO.csv (el archivo CSV)");
    checkUnderstood(app, chosen, requiredHere);

    if (chosen == init) return initCommand(databaseLocation(db), demo);
    if (chosen == runCmd) {
      run.copias = parseWholeOption("--copias", copies, 1, kMaxCopies);
      return runCommand(run);
    }
    if (chosen == log) {
      long long runId =
          runIdText.empty() ? -1 : parseWholeOption("--corrida", runIdText, 1, 999999999);
      return logCommand(databaseLocation(logDb), runId);
    }
    if (chosen == check) return checkCommand(databaseLocation(checkDb), checkYear);
    if (chosen == import) return importCommand(databaseLocation(importDb), importTable, importFile);
    if (chosen == set) return setCommand(databaseLocation(setDb), setConcept, setKey, setValue);
    // ---- the run history ----
    if (chosen == runs) return runsCommand(databaseLocation(historyDb), historyFrom, historyUser);
    if (chosen == results || chosen == apply || chosen == revert) {
      long long id = parseWholeOption("--corrida", historyRun, 1, 999999999);
      if (chosen == results) return resultsCommand(databaseLocation(historyDb), id, historyEmployee);
      if (chosen == apply) return applyCommand(databaseLocation(historyDb), id);
      return revertCommand(databaseLocation(historyDb), id, historyForce);
    }
  } catch (const UsageError& e) {
    return reportError(e.what(), kExitUsage);
  } catch (const std::exception& e) {
    return reportError(e.what(), kExitFailure);
  }
  return kExitDone;
}
