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

int reportError(const std::string& message, int status) {
  std::cerr << "kvpl3: " << message << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kvpl3: calculo semestral del porcentaje de retencion en la fuente (procedimiento 2)"};
  prepare(app);
  app.set_version_flag("--version", std::string("kvpl3 ") + KVPL3_VERSION,
                       "Muestra la version y termina");
  app.require_subcommand(1);

  std::string db;
  bool demo = false;
  CLI::App* init = app.add_subcommand("init", "Crea el esquema de la base de datos");
  prepare(*init);
  init->add_option("--db", db, "Archivo SQLite o URI postgresql:// (por omision $KVPL3_DB o kvpl3.db)");
  init->add_flag("--demo", demo, "Llena la base con una nomina de demostracion");

  kvpl3::cli::RunOptions run;
  CLI::App* runCmd = app.add_subcommand("run", "Calcula el porcentaje de retencion (una corrida)");
  prepare(*runCmd);
  runCmd->add_option("--db", run.db, "Archivo SQLite o URI postgresql:// (por omision $KVPL3_DB o kvpl3.db)");
  runCmd->add_option("--concepto", run.concepto, "Codigo del concepto (hasta 4 caracteres)")->required();
  runCmd->add_option("--desde", run.desde, "Primer dia del periodo (AAAA-MM-DD)")->required();
  runCmd->add_option("--hasta", run.hasta, "Ultimo dia del periodo (AAAA-MM-DD)")->required();
  runCmd->add_option("--ano", run.ano, "Ano de la UVT (por omision el de --hasta)");
  runCmd->add_option("--filtro", run.filtro, "Condicion SQL adicional sobre EMP");
  runCmd->add_option("--usuario", run.usuario, "Usuario (por omision el de la sesion)");
  runCmd->add_option("--empresa", run.empresa, "Nombre de la empresa para el reporte");
  runCmd->add_option("--tipo-nom", run.tipoNom, "Tipo de nomina para el reporte");
  runCmd->add_option("--clase-nom", run.claseNom, "Clase de nomina para el reporte");
  runCmd->add_option("--mes", run.mes, "Mes para el reporte");
  runCmd->add_option("--periodo", run.periodo, "Periodo para el reporte");
  runCmd->add_option("--version-texto", run.versionTexto, "Texto de version para el log");
  runCmd->add_flag("--web", run.web, "Corrida web: sin ventanas, siempre con archivo de salida");
  runCmd->add_option("--instalacion", run.instalacion,
                     "Carpeta del archivo de salida de la corrida web (por omision la actual)");
  runCmd->add_option("--destino", run.destino,
                     "Destino: Pantalla, Impresora, Archivo, Disco o MetaFile");
  runCmd->add_option("--archivo", run.archivo, "Nombre del archivo de salida");
  runCmd->add_option("--impresora", run.impresora, "Impresora");
  runCmd->add_option("--copias", run.copias, "Numero de copias");
  runCmd->add_flag("--horizontal", run.horizontal, "Reporte horizontal");
  runCmd->add_option("--fuente", run.fuente, "Fuente del reporte");
  runCmd->add_flag("--si", run.si, "Acepta las opciones dadas sin preguntar");

  std::string logDb;
  long long runId = -1;
  CLI::App* log = app.add_subcommand("log", "Muestra el log de una corrida");
  prepare(*log);
  log->add_option("--db", logDb, "Archivo SQLite o URI postgresql://");
  log->add_option("--corrida", runId, "Numero de la corrida (por omision la ultima)");

  std::string checkDb;
  std::string checkYear;
  CLI::App* check = app.add_subcommand("check", "Revisa la base sin calcular nada");
  prepare(*check);
  check->add_option("--db", checkDb, "Archivo SQLite o URI postgresql://");
  check->add_option("--ano", checkYear, "Ano cuya UVT se revisa (por omision el actual)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RequiredError& e) {
    return reportError("falta una opcion obligatoria: " + std::string(e.what()), 2);
  } catch (const CLI::ParseError& e) {
    return reportError("linea de comando no valida: " + std::string(e.what()), 2);
  }

  using namespace kvpl3::cli;
  try {
    if (*init) return initCommand(databaseLocation(db), demo);
    if (*runCmd) return runCommand(run);
    if (*log) return logCommand(databaseLocation(logDb), runId);
    if (*check) return checkCommand(databaseLocation(checkDb), checkYear);
  } catch (const UsageError& e) {
    return reportError(e.what(), 2);
  } catch (const std::exception& e) {
    return reportError(e.what(), 1);
  }
  return 0;
}
