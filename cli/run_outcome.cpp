/*
 * Turns the facts gathered about a run into one exit status and one Spanish reason, and holds the
 * help texts that list the statuses. judgeRun returns at the first case that matches, so the order
 * of its tests is the priority among problems that occur together. The two helpers word the date
 * errors for it. The help texts are written by hand, so a change to ExitStatus has to be carried
 * over to them.
 */
#include "cli/run_outcome.h"

namespace kvpl3::cli {

namespace {

// A text that is empty or all blanks counts as missing; "2023-02-30" is instead quoted back as no
// real day.
std::string dateProblem(const std::string& option, const std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos) return "falta la fecha " + option;
  return option + " '" + text + "' no es un día real del calendario";
}

// Expects at least one invalid date, as judgeRun ensures. With both invalid the two problems are
// joined by " y ", and a missing UVT value is added so that the user learns of it in the same
// attempt.
std::string invalidDatesReason(const RunFacts& f) {
  std::string reason = "fechas mal definidas: ";
  if (!f.desdeValid) reason += dateProblem("--desde", f.desde);
  if (!f.desdeValid && !f.hastaValid) reason += " y ";
  if (!f.hastaValid) reason += dateProblem("--hasta", f.hasta);
  if (!f.taxUnitFound) reason += "; tampoco hay valor de UVT para el año " + f.year;
  return reason + "; no se calculó nada";
}

}  // namespace

RunVerdict judgeRun(const RunFacts& f) {
  const std::string& outcome = f.recorded.outcome;
  if (outcome == "CANCELADA")
    return {kExitCancelled,
            "corrida cancelada en la selección del dispositivo; no se calculó nada"};
  // One recorded outcome stands for two causes, which the validity flags separate. When a date is
  // invalid and the UVT value is missing too, the date decides and the status is 4, not 5.
  if (outcome == "FECHAS MAL DEFINIDAS") {
    if (!f.desdeValid || !f.hastaValid) return {kExitInvalidDates, invalidDatesReason(f)};
    return {kExitNoTaxUnit, "no hay valor de UVT para el año " + f.year +
                                " (tabla PARAM_TRIB); no se calculó nada"};
  }
  if (f.selectionFailure) {
    // Both stores answer a failed query with "Error en la consulta" and a
    // refusal of their guard with a text of its own.
    const host::FileStatus& s = *f.selectionFailure;
    std::string detail = s.driverMessage.empty() ? s.text : s.driverMessage;
    // The status hangs on this exact text: if a store worded its query error differently, the run
    // would end with 6 instead of 7.
    if (s.text == "Error en la consulta")
      return {kExitQueryError, "error en la consulta de empleados: " + detail};
    return {kExitFilterRefused, "filtro rechazado: " + detail};
  }
  // The only refusal that never reaches the store: a statement longer than
  // the statement buffer.
  if (outcome == "SELECCION RECHAZADA")
    return {kExitFilterRefused,
            "filtro rechazado: la sentencia de selección supera 10040 caracteres"};
  // Tested after the refusals, so that a refused selection with a count of zero gets its own
  // status and not the general 8.
  if (f.recorded.processed <= 0)
    return {kExitNobodyProcessed,
            "la corrida no procesó ningún empleado: revise el filtro y los datos (vea kvpl3 log)"};
  // Reached only with at least one employee processed, so a report problem never hides a run that
  // did nothing.
  if (!f.reportProblem.empty())
    return {kExitPrintFailed,
            "los porcentajes se guardaron, pero el reporte falló: " + f.reportProblem};
  return {};
}

// 130 and 143 are not in ExitStatus: they are 128 plus SIGINT (2) or SIGTERM (15), the status with
// which RunInterruption ends the process. Status 3 is listed here too, although judgeRun does not
// return it.
std::string exitStatusHelp() {
  return "Estado de salida de kvpl3 run:\n"
         "  0  corrida terminada con al menos un empleado procesado\n"
         "  1  la base de datos o un archivo no se pudo usar; la corrida no se guardó\n"
         "  2  línea de comando no válida; no se corrió nada\n"
         "  3  corrida terminada desde un diálogo; no se guardó ningún cambio\n"
         "  4  fechas mal definidas (FECHAS MAL DEFINIDAS)\n"
         "  5  no hay valor de UVT para el año\n"
         "  6  filtro rechazado\n"
         "  7  error en la consulta de empleados\n"
         "  8  ningún empleado procesado\n"
         "  9  corrida cancelada en la selección del dispositivo (CANCELADA)\n"
         " 10  el reporte no se pudo imprimir (los porcentajes sí se guardaron)\n"
         "130  corrida interrumpida (SIGINT); no se guardó nada\n"
         "143  corrida interrumpida (SIGTERM); no se guardó nada\n";
}

// 0, 1 and 2 keep the sense they have for a run, while 11 to 13 belong to these two commands
// alone, so a script can tell them from a run's statuses.
std::string historyExitStatusHelp() {
  return "Estado de salida de kvpl3 aplicar y kvpl3 revertir:\n"
         "  0  hecho\n"
         "  1  la base de datos no se pudo usar; no se cambió nada\n"
         "  2  línea de comando no válida; no se cambió nada\n"
         " 11  la corrida no existe, no se guardó, no es una simulación (aplicar), ya se aplicó,\n"
         "     ya se revirtió o es una simulación que no se aplicó (revertir); no se cambió nada\n"
         " 12  los datos de la simulación cambiaron desde que se hizo; no se aplicó nada\n"
         " 13  revertida, salvo los empleados que cambió una corrida posterior (use --forzar)\n";
}

}  // namespace kvpl3::cli
