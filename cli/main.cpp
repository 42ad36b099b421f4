// kvpl3: the host application around the semiannual withholding calculation.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/run_outcome.h"
#include "cli/web/auth/account_store.h"
#include "cli/web/auth/user_command.h"
#include "cli/web/server.h"

namespace {

using kvpl3::cli::UsageError;

// This list appears in the messages for a missing and for an unknown subcommand. It is plain text
// that nothing ties to the addSubcommand calls in main, so a new subcommand has to be written here
// too.
const char* const kSubcommands =
    "iniciar, calcular, bitacora, revisar, importar, fijar, corridas, resultados, aplicar, "
    "revertir, explicar, exportar, usuario o servir";

// Each subcommand has a Spanish name and the English name of earlier
// versions, kept so that scripts do not break. The one the user typed is
// the subcommand's name in its help and messages.
struct SubcommandName {
  // This is the name that is registered unless the user typed the English one.
  const char* spanish;
  // Null for subcommands that have just the Spanish name, such as corridas; addSubcommand then
  // registers no alias.
  const char* english;
};

// The first word of the command line that is no option.
std::string typedWord(int argc, char** argv) {
  // This runs before CLI11 has parsed anything, so it knows nothing of options and their values.
  // For "kvpl3 run --db x" it gives "run". The options of the top level are flags without a value,
  // so no value can stand before the subcommand and be mistaken for it.
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') return argv[i];
  // An empty result equals no English name, so each subcommand is registered under its Spanish
  // one.
  return {};
}

// Help in Spanish: labels, groups and the placeholders of the values.
void prepare(CLI::App& app) {
  // CLI11 copies these defaults into an option when it is added, so the group has to be set before
  // the help flag and before any option of the subcommand. Options added earlier would stay under
  // the library's English heading.
  app.option_defaults()->group("Opciones");
  app.set_help_flag("-h,--help", "Muestra esta ayuda y termina");
  // The formatter is changed in place through a shared pointer, so nothing has to be set back on
  // the app. Each label replaces a fixed English word that CLI11 would print in the help.
  auto formatter = app.get_formatter();
  formatter->label("Usage", "Uso");
  formatter->label("OPTIONS", "OPCIONES");
  formatter->label("SUBCOMMAND", "SUBCOMANDO");
  formatter->label("SUBCOMMANDS", "SUBCOMANDOS");
  formatter->label("REQUIRED", "OBLIGATORIA");
  formatter->label("Positionals", "Argumentos");
  // TEXT and INT are the placeholders CLI11 derives from the type of the bound variable. They show
  // where an option has no type_name of its own.
  formatter->label("TEXT", "TEXTO");
  formatter->label("INT", "N");
  formatter->column_width(34);
  // Whatever is not understood is collected and named by the command
  // itself (CLI11 would report a missing required option first).
  app.allow_extras();
}

// The example is written with NAME where the subcommand's name goes.
CLI::App* addSubcommand(CLI::App& app, const SubcommandName& names, const std::string& typed,
                        const std::string& description, const std::string& example) {
  // With "kvpl3 run" the subcommand is registered as run with the alias calcular; with "kvpl3
  // calcular", or any other first word, it is the reverse. Both words work either way, and
  // get_name() later gives the one to use in messages.
  bool english = names.english != nullptr && typed == names.english;
  std::string name = english ? names.english : names.spanish;
  CLI::App* sub = app.add_subcommand(name, description);
  // CLI11 lists the alias next to the name in the help.
  if (names.english != nullptr) sub->alias(english ? names.spanish : names.english);
  sub->group("Subcomandos");
  prepare(*sub);
  // Just the first NAME is replaced, and an example without it stays as it is, which is the case
  // for subcommands that have one name and write it out.
  std::string text = example;
  if (size_t at = text.find("NAME"); at != std::string::npos) text.replace(at, 4, name);
  sub->footer("Ejemplo:\n  " + text + "\n");
  return sub;
}

// The option keeps a reference to db, so the string must live until app.parse has run. Without
// --db it stays empty, and the default is not filled in here: databaseLocation chooses it
// afterwards.
CLI::Option* addDb(CLI::App& sub, std::string& db) {
  return sub
      .add_option("--db", db,
                  "Archivo SQLite o URI postgresql:// (por omisión $KVPL3_DB o kvpl3.db)")
      ->type_name("ARCHIVO|URI");
}

// CLI11's own messages, said in Spanish.
std::string spanishParseError(const CLI::ParseError& e) {
  // The cases are told apart by the library's English wording, since the message is the source of
  // the option or value to name. If that wording differs, the text falls through to the general
  // message at the end instead of being lost.
  std::string what = e.what();
  const std::string notConverted = "Could not convert: ";
  if (what.rfind(notConverted, 0) == 0)
    return "valor no válido: " + what.substr(notConverted.size());
  const std::string needsValue = " requires at least 1 argument";
  // The size test comes first because the subtraction in compare would wrap around for a text
  // shorter than the suffix. Being strictly greater, it also leaves at least one character to name
  // the option.
  if (what.size() > needsValue.size() &&
      what.compare(what.size() - needsValue.size(), needsValue.size(), needsValue) == 0) {
    // From "Option --db requires at least 1 argument" the suffix is cut first and then the seven
    // characters of "Option ", which leaves "--db".
    std::string option = what.substr(0, what.size() - needsValue.size());
    if (option.rfind("Option ", 0) == 0) option = option.substr(7);
    return "falta el valor de la opción " + option;
  }
  return "línea de comando no válida: " + what;
}

// Returns the status it was given so that a handler can report and leave main in one statement.
// The message goes to the error stream, which keeps it out of JSON or CSV written to standard
// output.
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
  // No subcommand was recognised, so the leftover words of the top level decide the message: none
  // at all, a first word that looks like a subcommand, or an option. For "kvpl3 calcualr" the
  // second case names the misspelt word.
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
  // These are words CLI11 left with the top level although a subcommand was found, such as an
  // unknown option written before it. They are reported before the subcommand's own leftovers.
  if (std::vector<std::string> before = app.remaining(); !before.empty())
    throw UsageError("no se entiende: " + joined(before) + " (vea kvpl3 --help)");
  // remaining() gives the words of this app alone, so the leftovers of the subcommand have to be
  // asked for separately. The first one decides whether the message speaks of an unknown option or
  // of an unexpected argument, but all of them are printed.
  std::vector<std::string> rest = chosen->remaining();
  if (!rest.empty()) {
    const std::string& first = rest.front();
    if (first.starts_with("-"))
      throw UsageError("opción desconocida en kvpl3 " + chosen->get_name() + ": " + joined(rest) +
                       " (vea kvpl3 " + chosen->get_name() + " --help)");
    throw UsageError("argumento no esperado en kvpl3 " + chosen->get_name() + ": " + joined(rest) +
                     " (vea kvpl3 " + chosen->get_name() + " --help)");
  }
  // This comes last on purpose: with "--concpto RF01" the user is told of the misspelt option, not
  // that --concepto is missing. count() tells whether the option appeared, not whether its value
  // is usable; the commands and the parse functions look at that.
  for (const auto& [option, name] : required)
    if (option->count() == 0) throw UsageError("falta la opción obligatoria " + name);
}

}  // namespace

// Declares the subcommands with their options bound to local variables, parses once, finds the
// subcommand that was used, checks that the whole line was understood and then calls one command
// function, whose result is the exit status. The bound variables are declared at this level, not
// in inner blocks, because app.parse writes to them through references. Numbers are bound as text
// and converted after parsing, so that their errors are worded by parseWholeOption and not by
// CLI11.
int main(int argc, char** argv) {
  CLI::App app{
      "kvpl3: cálculo semestral del porcentaje de retención en la fuente (procedimiento 2)",
      "kvpl3"};
  prepare(app);
  app.set_version_flag("--version", std::string("kvpl3 ") + KVPL3_VERSION,
                       "Muestra la versión y termina");
  // Zero is allowed so that a missing subcommand reaches checkUnderstood, which lists the valid
  // ones. The maximum of one means that at most one subcommand is marked as parsed, and the search
  // for chosen and the variables shared between subcommands rely on that.
  app.require_subcommand(0, 1);
  app.footer("Vea kvpl3 SUBCOMANDO --help para las opciones de cada subcomando.\n");

  // Pairs each required option with its subcommand, so that after parsing just the entries of the
  // chosen subcommand are checked.
  struct Required {
    CLI::App* sub;
    CLI::Option* option;
  };
  std::vector<Required> required;
  // Used in place of CLI11's required(), which would make the parser fail before checkUnderstood
  // could name a misspelt option. It marks the option in the help and records it for the later
  // check.
  auto mustHave = [&required](CLI::App* sub, CLI::Option* option) {
    option->description(option->get_description() + " (obligatoria)");
    required.push_back({sub, option});
    return option;
  };

  // Has to be known before the first addSubcommand call, because the typed word decides the name
  // under which each subcommand is registered.
  const std::string typed = typedWord(argc, argv);
  std::string db;
  bool demo = false;
  CLI::App* init =
      addSubcommand(app, {"iniciar", "init"}, typed, "Crea el esquema de la base de datos",
                    "kvpl3 NAME --db nomina.db --demo");
  addDb(*init, db);
  init->add_flag("--demo", demo, "Llena la base con una nómina de demostración");

  kvpl3::cli::RunOptions run;
  // The default is text as well, so it passes through the same range check as a typed value.
  std::string copies = "1";
  CLI::App* runCmd = addSubcommand(
      app, {"calcular", "run"}, typed, "Calcula el porcentaje de retención (una corrida)",
      "kvpl3 NAME --web --db nomina.db --usuario ana --concepto RF01 --desde 2025-12-01 "
      "--hasta 2026-11-30 --ano 2026");
  // The exit statuses are told for the name the user typed.
  std::string statuses = kvpl3::cli::exitStatusHelp();
  // The 9 is the length of "kvpl3 run". If the user typed calcular, the first occurrence becomes
  // "kvpl3 calcular"; if the text does not contain it, the help is shown unchanged.
  if (std::size_t at = statuses.find("kvpl3 run"); at != std::string::npos)
    statuses.replace(at, 9, "kvpl3 " + runCmd->get_name());
  // footer() replaces the old text, so the example set by addSubcommand is read first and put in
  // front. The other subcommands that add exit statuses do the same.
  runCmd->footer(runCmd->get_footer() + "\n" + statuses);
  addDb(*runCmd, run.db);
  mustHave(
      runCmd,
      runCmd->add_option("--concepto", run.concepto, "Código del concepto (hasta 4 caracteres)")
          ->type_name("CONCEPTO"));
  mustHave(
      runCmd,
      runCmd->add_option("--desde", run.desde, "Primer día del período")->type_name("AAAA-MM-DD"));
  mustHave(
      runCmd,
      runCmd->add_option("--hasta", run.hasta, "Último día del período")->type_name("AAAA-MM-DD"));
  // Stays empty when it is not given; applyRunOptions then takes the year of --hasta.
  runCmd->add_option("--ano", run.ano, "Año de la UVT (por omisión el de --hasta)")
      ->type_name("AAAA");
  runCmd->add_option("--filtro", run.filtro, "Condición SQL adicional sobre EMP")->type_name("SQL");
  runCmd->add_option("--usuario", run.usuario, "Usuario (por omisión el de la sesión)")
      ->type_name("NOMBRE");
  runCmd->add_option("--empresa", run.empresa, "Nombre de la empresa para el reporte")
      ->type_name("NOMBRE");
  runCmd->add_option("--tipo-nom", run.tipoNom, "Tipo de nómina para el reporte")
      ->type_name("TEXTO");
  runCmd->add_option("--clase-nom", run.claseNom, "Clase de nómina para el reporte")
      ->type_name("TEXTO");
  runCmd->add_option("--mes", run.mes, "Mes para el reporte")->type_name("TEXTO");
  runCmd->add_option("--periodo", run.periodo, "Período para el reporte")->type_name("TEXTO");
  runCmd->add_option("--version-texto", run.versionTexto, "Texto de versión para el log")
      ->type_name("TEXTO");
  runCmd->add_flag("--web", run.web, "Corrida web: sin ventanas, siempre con archivo de salida");
  runCmd
      ->add_option("--instalacion", run.instalacion,
                   "Carpeta del archivo de salida de la corrida web (por omisión la actual)")
      ->type_name("CARPETA/");
  runCmd
      ->add_option("--destino", run.destino,
                   "Destino: Pantalla, Impresora, Archivo, Disco o MetaFile")
      ->type_name("DESTINO");
  runCmd->add_option("--archivo", run.archivo, "Nombre del archivo de salida")
      ->type_name("ARCHIVO");
  runCmd->add_option("--impresora", run.impresora, "Impresora (nombre en CUPS)")
      ->type_name("NOMBRE");
  runCmd->add_option("--copias", copies, "Número de copias (1 a 999)")->type_name("N");
  runCmd->add_flag("--horizontal", run.horizontal, "Reporte horizontal");
  runCmd->add_option("--fuente", run.fuente, "Fuente del reporte")->type_name("NOMBRE");
  runCmd->add_flag("--si", run.si, "Acepta las opciones dadas sin preguntar");
  runCmd->add_flag(
      "--simular", run.simular,
      "Simulación: calcula, registra y exporta sin cambiar EMP ni EMV (vea kvpl3 aplicar)");

  // The run number is kept as text because an empty string is how "not given" is told from a
  // number; it selects the latest run further down.
  std::string logDb, runIdText;
  CLI::App* log = addSubcommand(app, {"bitacora", "log"}, typed, "Muestra el log de una corrida",
                                "kvpl3 NAME --db nomina.db --corrida 3");
  addDb(*log, logDb);
  log->add_option("--corrida", runIdText, "Número de la corrida (por omisión la última)")
      ->type_name("N");
  std::string logEmployee;
  bool logJson = false;
  log->add_option("--empleado", logEmployee,
                  "Solo las líneas que la corrida escribió mientras procesaba ese empleado")
      ->type_name("EMPLEADO");
  log->add_flag("--json", logJson, "Las líneas como un documento JSON");
  log->footer(
      log->get_footer() + "\nEstado de salida de kvpl3 " + log->get_name() +
      ":\n"
      "  0  hecho (también un empleado de la corrida que no escribió líneas)\n"
      "  1  la base de datos no se pudo usar, la corrida no existe o no tiene líneas, o el\n"
      "     empleado no está en la corrida o la corrida no guardó sus empleados\n"
      "  2  línea de comando no válida\n");

  // None of these options goes through mustHave, so the check can run with nothing but a database.
  // The year and dates are handed to checkCommand as typed.
  std::string checkDb;
  std::string checkYear, checkConcept, checkFrom, checkTo;
  CLI::App* check =
      addSubcommand(app, {"revisar", "check"}, typed, "Revisa la base sin calcular nada",
                    "kvpl3 NAME --db nomina.db --ano 2026");
  addDb(*check, checkDb);
  check
      ->add_option("--ano", checkYear,
                   "Año cuya UVT se revisa (por omisión el de --hasta, o el actual)")
      ->type_name("AAAA");
  check->add_option("--concepto", checkConcept, "Concepto de la corrida que se va a calcular")
      ->type_name("CONCEPTO");
  check->add_option("--desde", checkFrom, "Primer día del período de la corrida")
      ->type_name("AAAA-MM-DD");
  check->add_option("--hasta", checkTo, "Último día del período de la corrida")
      ->type_name("AAAA-MM-DD");
  bool checkJson = false;
  check->add_flag("--json", checkJson,
                  "Los hallazgos como JSON: código, gravedad, tabla, clave y mensaje");

  kvpl3::cli::ImportCommandOptions importOptions;
  // Converted after parsing, with 1 to 100000 as the accepted range.
  std::string maxProblems = "50";
  CLI::App* import = addSubcommand(app, {"importar", "import"}, typed,
                                   "Importa filas de un archivo CSV a una tabla",
                                   "kvpl3 NAME --db nomina.db --tabla PAGOS --separador ';' "
                                   "--formato-fecha DD/MM/AAAA pagos.csv");
  addDb(*import, importOptions.db);
  // Of the named options just --tabla is required; the CSV file is required too, but it is a
  // positional argument and is added to the check separately.
  mustHave(import, import
                       ->add_option("--tabla", importOptions.table,
                                    "Tabla de destino (EMP, PAGOS, POLITICA, ...)")
                       ->type_name("TABLA"));
  import
      ->add_option("--separador", importOptions.separator,
                   "Separador de campos: , ; o tab (por omisión el de la fila de encabezado)")
      ->type_name("SEP");
  import
      ->add_option("--decimal", importOptions.decimal,
                   "Marca decimal de los importes: . o , (por omisión , si el separador es ;)")
      ->type_name("MARCA");
  import
      ->add_option("--formato-fecha", importOptions.dateFormat,
                   "Formato de las fechas: AAAA-MM-DD (por omisión), DD/MM/AAAA o D/M/AAAA")
      ->type_name("FORMATO");
  import
      ->add_option("--codificacion", importOptions.encoding,
                   "Codificación del archivo: utf-8 (por omisión), latin1 o windows-1252")
      ->type_name("COD");
  import->add_flag("--revisar", importOptions.checkOnly, "Revisa todo el archivo y no guarda nada");
  import->add_flag("--actualizar", importOptions.update,
                   "Tablas con clave: una fila cuya clave ya existe cambia la fila guardada");
  import->add_flag(
      "--reemplazar", importOptions.replace,
      "PAGOS y AUSENCIAS: quita antes las filas guardadas de los empleados y meses del archivo");
  import->add_flag("--permitir-repetidos", importOptions.allowRepeats,
                   "PAGOS y AUSENCIAS: acepta filas idénticas a filas ya guardadas");
  import->add_option("--max-errores", maxProblems, "Cuántos problemas se muestran (por omisión 50)")
      ->type_name("N");
  // Kept in a variable instead of going through mustHave, because the message for a missing file
  // should say ARCHIVO.csv and not the positional's registered name.
  CLI::Option* importFileOption =
      import
          ->add_option("archivo", importOptions.file,
                       "Archivo CSV con una fila de encabezado (- para la entrada estándar)")
          ->type_name("ARCHIVO.csv");

  std::string setDb, setConcept, setKey, setValue;
  bool setForce = false;
  CLI::App* set =
      addSubcommand(app, {"fijar", "set"}, typed, "Fija el valor de una política de un concepto",
                    "kvpl3 NAME --db nomina.db --concepto RF01 --clave RetSemBas --valor INGR");
  addDb(*set, setDb);
  mustHave(set,
           set->add_option("--concepto", setConcept, "Código del concepto")->type_name("CONCEPTO"));
  mustHave(set, set->add_option("--clave", setKey, "Clave de la política (por ejemplo RetSemBas)")
                    ->type_name("CLAVE"));
  mustHave(set, set->add_option("--valor", setValue, "Valor de la política")->type_name("VALOR"));
  set->add_flag("--forzar", setForce, "Acepta una clave que kvpl3 no conoce");

  // ---- the run history: corridas, resultados, aplicar, revertir ----
  std::string historyDb, historyRun, historyFrom, historyUser, historyEmployee;
  // Bound by revertir alone; the other history subcommands never read it.
  bool historyForce = false;
  CLI::App* runs = addSubcommand(app, {"corridas", nullptr}, typed,
                                 "Lista las corridas del registro, la más reciente primero",
                                 "kvpl3 corridas --db nomina.db --desde 2026-06-01 --usuario ana");
  // The four history subcommands share historyDb, and three of them share historyRun. That works
  // because one subcommand at most is parsed in a run of the program, so two of them cannot write
  // to the same string.
  addDb(*runs, historyDb);
  runs->add_option("--desde", historyFrom, "Solo las corridas iniciadas desde ese día")
      ->type_name("AAAA-MM-DD");
  runs->add_option("--usuario", historyUser, "Solo las corridas de ese usuario")
      ->type_name("NOMBRE");
  CLI::App* results = addSubcommand(app, {"resultados", nullptr}, typed,
                                    "Muestra los resultados de una corrida por empleado",
                                    "kvpl3 resultados --db nomina.db --corrida 3");
  addDb(*results, historyDb);
  mustHave(results,
           results->add_option("--corrida", historyRun, "Número de la corrida")->type_name("N"));
  results->add_option("--empleado", historyEmployee, "Solo ese empleado")->type_name("EMPLEADO");
  CLI::App* apply =
      addSubcommand(app, {"aplicar", nullptr}, typed, "Aplica los cambios de una simulación",
                    "kvpl3 aplicar --db nomina.db --corrida 3");
  // aplicar and revertir take the same exit status text, so a change in historyExitStatusHelp
  // shows in the help of both.
  apply->footer(apply->get_footer() + "\n" + kvpl3::cli::historyExitStatusHelp());
  addDb(*apply, historyDb);
  mustHave(apply,
           apply->add_option("--corrida", historyRun, "Número de la simulación")->type_name("N"));
  CLI::App* revert = addSubcommand(app, {"revertir", nullptr}, typed,
                                   "Devuelve los valores que una corrida cambió",
                                   "kvpl3 revertir --db nomina.db --corrida 3");
  revert->footer(revert->get_footer() + "\n" + kvpl3::cli::historyExitStatusHelp());
  addDb(*revert, historyDb);
  mustHave(revert,
           revert->add_option("--corrida", historyRun, "Número de la corrida")->type_name("N"));
  revert->add_flag("--forzar", historyForce,
                   "Revierte también los empleados que cambió una corrida posterior");

  // ---- kvpl3 explicar ----
  std::string explainDb, explainRun, explainEmployee;
  bool explainJson = false;
  CLI::App* explain =
      addSubcommand(app, {"explicar", nullptr}, typed,
                    "Explica paso a paso el porcentaje de un empleado en una corrida guardada",
                    "kvpl3 explicar --db nomina.db --corrida 3 --empleado E0002");
  explain->footer(explain->get_footer() +
                  "\nEstado de salida de kvpl3 explicar:\n"
                  "  0  hecho\n"
                  "  1  la base de datos no se pudo usar\n"
                  "  2  línea de comando no válida\n"
                  " 11  la corrida no existe o no tiene resultados del empleado\n");
  addDb(*explain, explainDb);
  mustHave(explain,
           explain->add_option("--corrida", explainRun, "Número de la corrida")->type_name("N"));
  mustHave(explain, explain->add_option("--empleado", explainEmployee, "Código del empleado")
                        ->type_name("EMPLEADO"));
  explain->add_flag("--json", explainJson, "La explicación como JSON");

  // ---- kvpl3 exportar ----
  kvpl3::cli::ExportCommandOptions exportOptions;
  // Held as text until the subcommand is dispatched, where it is checked and stored in
  // exportOptions.runId.
  std::string exportRun;
  CLI::App* exportCmd = addSubcommand(
      app, {"exportar", nullptr}, typed, "Exporta los resultados de una corrida a xlsx, csv o json",
      "kvpl3 exportar --db nomina.db --corrida 3 --formato xlsx --archivo retencion.xlsx");
  exportCmd->footer(exportCmd->get_footer() +
                    "\nEstado de salida de kvpl3 exportar:\n"
                    "  0  hecho\n"
                    "  1  la base de datos o el archivo no se pudo usar\n"
                    "  2  línea de comando no válida; no se escribió nada\n"
                    " 11  la corrida no existe o no tiene resultados; no se escribió nada\n");
  addDb(*exportCmd, exportOptions.db);
  mustHave(exportCmd,
           exportCmd->add_option("--corrida", exportRun, "Número de la corrida")->type_name("N"));
  mustHave(exportCmd, exportCmd
                          ->add_option("--formato", exportOptions.format,
                                       "Formato: xlsx (libro de Excel), csv o json")
                          ->type_name("FORMATO"));
  exportCmd
      ->add_option("--archivo", exportOptions.file,
                   "Archivo de salida (por omisión corrida-N.FORMATO; - para la salida estándar en "
                   "csv y json)")
      ->type_name("ARCHIVO");
  exportCmd
      ->add_option("--separador", exportOptions.separator,
                   "csv: ; con coma decimal (por omisión) o , con punto decimal")
      ->type_name("SEP");

  // --json for programs: calcular, corridas, resultados.
  bool historyJson = false;
  runCmd->add_flag("--json", run.json,
                   "Corrida web: el resultado como un objeto JSON en la salida estándar");
  // Shared by corridas and resultados in the same way as historyDb; calcular has its own flag in
  // run because runCommand receives the whole structure.
  runs->add_flag("--json", historyJson, "La lista como JSON");
  results->add_flag("--json", historyJson, "Los resultados como JSON");

  // ---- kvpl3 usuario ----
  kvpl3::web::UserCommandOptions userOptions;
  CLI::App* userCmd = addSubcommand(app, {"usuario", nullptr}, typed,
                                    "Administra los usuarios del servicio web y sus tokens",
                                    "kvpl3 usuario agregar ana --rol liquidador --db nomina.db");
  userCmd->footer(userCmd->get_footer() + "\n" + kvpl3::web::userCommandHelp());
  addDb(*userCmd, userOptions.db);
  // Positional arguments are filled in the order in which they are added, so accion must stay
  // before nombre: "usuario agregar ana" gives the action agregar and the name ana. Neither is
  // marked as required, so userCommand can receive them empty.
  userCmd
      ->add_option("accion", userOptions.action,
                   "agregar, cambiar-clave, cambiar-rol, quitar, lista, token o revocar-tokens")
      ->type_name("ACCION");
  userCmd->add_option("nombre", userOptions.name, "Nombre del usuario (letras, dígitos, . _ -)")
      ->type_name("NOMBRE");
  // The option pointers for --rol and --etiqueta are kept because the bound strings alone cannot
  // tell an option that was not given from one given with an empty value.
  CLI::Option* userRole =
      userCmd->add_option("--rol", userOptions.role, "Rol: consulta, liquidador o administrador")
          ->type_name("ROL");
  CLI::Option* userLabel =
      userCmd
          ->add_option("--etiqueta", userOptions.label,
                       "token: para qué es el token; revocar-tokens: solo los de esa etiqueta")
          ->type_name("TEXTO");

  // ---- kvpl3 servir ----
  kvpl3::web::ServeOptions serveOptions;
  CLI::App* serveCmd = addSubcommand(
      app, {"servir", "serve"}, typed, "El servicio web: la página y la API de corridas",
      "kvpl3 NAME --db nomina.db --escuchar 127.0.0.1:8080 --instalacion /srv/kvpl3/");
  serveCmd->footer(serveCmd->get_footer() + "\n" + kvpl3::web::serveHelp());
  addDb(*serveCmd, serveOptions.db);
  serveCmd
      ->add_option("--escuchar", serveOptions.listen,
                   "Dirección y puerto (por omisión 127.0.0.1:8080; puerto 0: uno libre)")
      ->type_name("HOST:PUERTO");
  serveCmd
      ->add_option("--instalacion", serveOptions.installation,
                   "Carpeta de los archivos de salida de las corridas (por omisión la actual)")
      ->type_name("CARPETA/");
  serveCmd->add_option("--certificado", serveOptions.certificate, "Certificado TLS (PEM)")
      ->type_name("ARCHIVO");
  serveCmd->add_option("--clave-privada", serveOptions.privateKey, "Clave privada TLS (PEM)")
      ->type_name("ARCHIVO");
  // These texts repeat the defaults quoted in the option descriptions below, so the two have to be
  // changed together.
  std::string graceText = "60", idleText = "1800", turnText = "20";
  serveCmd
      ->add_option("--espera-al-detener", graceText,
                   "Segundos que tiene la corrida en curso para terminar al detenerse (60)")
      ->type_name("SEGUNDOS");
  serveCmd
      ->add_option("--espera-turno", turnText,
                   "Segundos que aplicar o revertir esperan a que termine una corrida (20)")
      ->type_name("SEGUNDOS");
  serveCmd
      ->add_option("--sesion-inactiva", idleText,
                   "Segundos sin uso tras los que termina una sesión (1800)")
      ->type_name("SEGUNDOS");

  try {
    // The exceptions for help and version derive from CLI::ParseError, so their handlers must come
    // before the general one; otherwise --help would end as a usage error. For them app.exit
    // prints the text and returns 0. They are thrown while parsing, which is why "kvpl3 calcular
    // --help" works without the required options.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // What arrives here is a line CLI11 could not parse, such as an option without its value.
    // Unknown words do not, since prepare allows extras.
    return reportError(spanishParseError(e), kvpl3::cli::kExitUsage);
  }

  using namespace kvpl3::cli;
  try {
    CLI::App* chosen = nullptr;
    // A CLI::App converts to true once it has been parsed. A subcommand left out of this list
    // would leave chosen null, and checkUnderstood would then report a missing subcommand although
    // one was typed.
    for (CLI::App* sub : {init, runCmd, log, check, import, set, runs, results, apply, revert,
                          explain, exportCmd, userCmd, serveCmd})
      if (*sub) chosen = sub;
    std::vector<std::pair<CLI::Option*, std::string>> requiredHere;
    // Required options of other subcommands have a count of zero as well, so they must be left out
    // here or every command would fail.
    for (const Required& entry : required)
      if (entry.sub == chosen) requiredHere.emplace_back(entry.option, entry.option->get_name());
    if (chosen == import)
      requiredHere.emplace_back(importFileOption, "ARCHIVO.csv (el archivo CSV)");
    // This looks at the leftover words before checkUnderstood does, because the general message
    // there ends the command and prints those words back.
    if (chosen == userCmd) kvpl3::web::refusePasswordOption(userCmd->remaining());
    // From here on chosen is not null, nothing on the line is left over and the required options
    // were given; their values are still unchecked.
    checkUnderstood(app, chosen, requiredHere);

    if (chosen == init) {
      // The account tables are created only after the schema was, and an exception from that
      // second step ends with kExitFailure even though initCommand had finished.
      int status = initCommand(databaseLocation(db), demo);
      // The web service's accounts (kvpl3 usuario) start with the schema.
      if (status == kExitDone) kvpl3::web::createAccountTables(databaseLocation(db));
      return status;
    }
    if (chosen == runCmd) {
      // run.db is handed on as typed, unlike in the other branches, which resolve it with
      // databaseLocation first.
      run.copias = parseWholeOption("--copias", copies, 1, kMaxCopies);
      return runCommand(run);
    }
    // Without --corrida the run number is -1, which stands for the latest run. A typed number must
    // be from 1 to 999999999, so no typed value can be confused with it.
    if (chosen == log) {
      long long runId =
          runIdText.empty() ? -1 : parseWholeOption("--corrida", runIdText, 1, 999999999);
      return logCommand(databaseLocation(logDb), runId, logEmployee, logJson);
    }
    if (chosen == check)
      return checkCommand(databaseLocation(checkDb), checkYear, checkConcept, checkFrom, checkTo,
                          checkJson);
    if (chosen == import) {
      // The typed location is overwritten with the resolved one, so importCommand never sees it
      // empty.
      importOptions.db = databaseLocation(importOptions.db);
      importOptions.maxProblems = parseWholeOption("--max-errores", maxProblems, 1, 100000);
      return importCommand(importOptions);
    }
    if (chosen == set)
      return setCommand(databaseLocation(setDb), setConcept, setKey, setValue, setForce);
    // ---- the run history ----
    if (chosen == runs)
      return runsCommand(databaseLocation(historyDb), historyFrom, historyUser, historyJson);
    // The three share the conversion of the run number. An empty value, as in --corrida "", counts
    // as given for checkUnderstood but is refused here because it holds no digits.
    if (chosen == results || chosen == apply || chosen == revert) {
      long long id = parseWholeOption("--corrida", historyRun, 1, 999999999);
      if (chosen == results)
        return resultsCommand(databaseLocation(historyDb), id, historyEmployee, historyJson);
      if (chosen == apply) return applyCommand(databaseLocation(historyDb), id);
      return revertCommand(databaseLocation(historyDb), id, historyForce);
    }
    if (chosen == explain)
      return explainCommand(databaseLocation(explainDb),
                            parseWholeOption("--corrida", explainRun, 1, 999999999),
                            explainEmployee, explainJson);
    // ---- kvpl3 exportar ----
    if (chosen == exportCmd) {
      exportOptions.db = databaseLocation(exportOptions.db);
      exportOptions.runId = parseWholeOption("--corrida", exportRun, 1, 999999999);
      return exportCommand(exportOptions);
    }
    if (chosen == userCmd) {
      // The location is resolved before shownLocation makes the printable form, so that the
      // default or the environment's value is what gets shown. The command receives both: one to
      // connect with and one with the password masked.
      userOptions.db = databaseLocation(userOptions.db);
      userOptions.shownDb = shownLocation(userOptions.db);
      userOptions.roleGiven = userRole->count() > 0;
      userOptions.labelGiven = userLabel->count() > 0;
      userOptions.osUser = loginName();
      return kvpl3::web::userCommand(userOptions);
    }
    if (chosen == serveCmd) {
      serveOptions.db = databaseLocation(serveOptions.db);
      // Zero is accepted for the two waits and means no waiting time, while an idle session needs
      // at least one second. The upper limits are a day for stopping, seven days for the session
      // and an hour for the turn.
      serveOptions.graceSeconds = parseWholeOption("--espera-al-detener", graceText, 0, 86400);
      serveOptions.sessionIdleSeconds = parseWholeOption("--sesion-inactiva", idleText, 1, 604800);
      serveOptions.turnWaitSeconds = parseWholeOption("--espera-turno", turnText, 0, 3600);
      return kvpl3::web::serveCommand(serveOptions);
    }
  } catch (const UsageError& e) {
    // Usage errors from the checks above and from inside the command functions end here, with a
    // status of their own that scripts can tell from a failure during the work.
    return reportError(e.what(), kExitUsage);
  } catch (const std::exception& e) {
    // Other standard exceptions, whichever command they come from, become one line of text and
    // kExitFailure.
    return reportError(e.what(), kExitFailure);
  }
  // Each subcommand in the search list has a branch that returns, and a null chosen has already
  // thrown. Only a subcommand added to the list without a branch would get here, and it would
  // report success without doing anything.
  return kExitDone;
}
