// kvpl3: the host application around the semiannual withholding calculation.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/commands.h"

namespace {

void spanishLabels(CLI::App& app) {
  auto formatter = app.get_formatter();
  formatter->label("Usage", "Uso");
  formatter->label("OPTIONS", "OPCIONES");
  formatter->label("SUBCOMMAND", "SUBCOMANDO");
  formatter->label("SUBCOMMANDS", "SUBCOMANDOS");
  formatter->label("REQUIRED", "OBLIGATORIA");
  formatter->label("Positionals", "Argumentos");
  formatter->label("TEXT", "TEXTO");
  formatter->label("INT", "ENTERO");
}

void prepare(CLI::App& app) {
  app.set_help_flag("-h,--help", "Muestra esta ayuda y termina");
  app.option_defaults()->group("Opciones");
  spanishLabels(app);
}

// CLI11's own messages, said in Spanish.
std::string spanishParseError(const CLI::ParseError& e) {
  std::string what = e.what();
  const std::string required = " is required";
  if (what == "A subcommand is required")
    return "falta el subcomando: init, run, log, check, import o set (vea kvpl3 --help)";
  if (what.size() > required.size() &&
      what.compare(what.size() - required.size(), required.size(), required) == 0)
    return "falta la opción obligatoria " + what.substr(0, what.size() - required.size());
  const std::string extras = "The following argument was not expected: ";
  const std::string extrasMany = "The following arguments were not expected: ";
  if (what.rfind(extras, 0) == 0) return "argumento no esperado: " + what.substr(extras.size());
  if (what.rfind(extrasMany, 0) == 0)
    return "argumentos no esperados: " + what.substr(extrasMany.size());
  return "línea de comando no válida: " + what;
}

int reportError(const std::string& message, int status) {
  std::cerr << "kvpl3: " << message << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kvpl3: cálculo semestral del porcentaje de retención en la fuente (procedimiento 2)"};
  prepare(app);
  app.set_version_flag("--version", std::string("kvpl3 ") + KVPL3_VERSION,
                       "Muestra la versión y termina");
  app.require_subcommand(1);

  std::string db;
  bool demo = false;
  CLI::App* init = app.add_subcommand("init", "Crea el esquema de la base de datos");
  prepare(*init);
  init->add_option("--db", db, "Archivo SQLite o URI postgresql:// (por omisión $KVPL3_DB o kvpl3.db)");
  init->add_flag("--demo", demo, "Llena la base con una nómina de demostración");

  kvpl3::cli::RunOptions run;
  CLI::App* runCmd = app.add_subcommand("run", "Calcula el porcentaje de retención (una corrida)");
  prepare(*runCmd);
  runCmd->add_option("--db", run.db, "Archivo SQLite o URI postgresql:// (por omisión $KVPL3_DB o kvpl3.db)");
  runCmd->add_option("--concepto", run.concepto, "Código del concepto (hasta 4 caracteres)")->required();
  runCmd->add_option("--desde", run.desde, "Primer día del período (AAAA-MM-DD)")->required();
  runCmd->add_option("--hasta", run.hasta, "Último día del período (AAAA-MM-DD)")->required();
  runCmd->add_option("--ano", run.ano, "Año de la UVT (por omisión el de --hasta)");
  runCmd->add_option("--filtro", run.filtro, "Condición SQL adicional sobre EMP");
  runCmd->add_option("--usuario", run.usuario, "Usuario (por omisión el de la sesión)");
  runCmd->add_option("--empresa", run.empresa, "Nombre de la empresa para el reporte");
  runCmd->add_option("--tipo-nom", run.tipoNom, "Tipo de nómina para el reporte");
  runCmd->add_option("--clase-nom", run.claseNom, "Clase de nómina para el reporte");
  runCmd->add_option("--mes", run.mes, "Mes para el reporte");
  runCmd->add_option("--periodo", run.periodo, "Período para el reporte");
  runCmd->add_option("--version-texto", run.versionTexto, "Texto de versión para el log");
  runCmd->add_flag("--web", run.web, "Corrida web: sin ventanas, siempre con archivo de salida");
  runCmd->add_option("--instalacion", run.instalacion,
                     "Carpeta del archivo de salida de la corrida web (por omisión la actual)");
  runCmd->add_option("--destino", run.destino,
                     "Destino: Pantalla, Impresora, Archivo, Disco o MetaFile");
  runCmd->add_option("--archivo", run.archivo, "Nombre del archivo de salida");
  runCmd->add_option("--impresora", run.impresora, "Impresora");
  runCmd->add_option("--copias", run.copias, "Número de copias");
  runCmd->add_flag("--horizontal", run.horizontal, "Reporte horizontal");
  runCmd->add_option("--fuente", run.fuente, "Fuente del reporte");
  runCmd->add_flag("--si", run.si, "Acepta las opciones dadas sin preguntar");

  std::string logDb;
  long long runId = -1;
  CLI::App* log = app.add_subcommand("log", "Muestra el log de una corrida");
  prepare(*log);
  log->add_option("--db", logDb, "Archivo SQLite o URI postgresql://");
  log->add_option("--corrida", runId, "Número de la corrida (por omisión la última)");

  std::string checkDb;
  std::string checkYear;
  CLI::App* check = app.add_subcommand("check", "Revisa la base sin calcular nada");
  prepare(*check);
  check->add_option("--db", checkDb, "Archivo SQLite o URI postgresql://");
  check->add_option("--ano", checkYear, "Año cuya UVT se revisa (por omisión el actual)");

  std::string importDb, importTable, importFile;
  CLI::App* import = app.add_subcommand("import", "Importa filas de un archivo CSV a una tabla");
  prepare(*import);
  import->add_option("--db", importDb, "Archivo SQLite o URI postgresql://");
  import->add_option("--tabla", importTable, "Tabla de destino (EMP, PAGOS, POLITICA, ...)")->required();
  import->add_option("archivo", importFile, "Archivo CSV con una fila de encabezado")->required();

  std::string setDb, setConcept, setKey, setValue;
  CLI::App* set = app.add_subcommand("set", "Fija el valor de una política de un concepto");
  prepare(*set);
  set->add_option("--db", setDb, "Archivo SQLite o URI postgresql://");
  set->add_option("--concepto", setConcept, "Código del concepto")->required();
  set->add_option("--clave", setKey, "Clave de la política (por ejemplo RetSemBas)")->required();
  set->add_option("--valor", setValue, "Valor de la política")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return reportError(spanishParseError(e), 2);
  }

  using namespace kvpl3::cli;
  try {
    if (*init) return initCommand(databaseLocation(db), demo);
    if (*runCmd) return runCommand(run);
    if (*log) return logCommand(databaseLocation(logDb), runId);
    if (*check) return checkCommand(databaseLocation(checkDb), checkYear);
    if (*import) return importCommand(databaseLocation(importDb), importTable, importFile);
    if (*set) return setCommand(databaseLocation(setDb), setConcept, setKey, setValue);
  } catch (const UsageError& e) {
    return reportError(e.what(), 2);
  } catch (const std::exception& e) {
    return reportError(e.what(), 1);
  }
  return 0;
}
