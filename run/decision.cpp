// The decision of each employee's pass: the last procedure-1 rules decide
// the percentage and procedure code that are shown, the report and export
// lines are produced, the employee is counted, and the new percentage is
// stored unless the employee is marked as not to be updated.
#include "run/core/text_safety.h"
#include "run/core/values.h"
#include "run/output.h"
#include "run/run_body.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// "S" or "V" in either case keeps the employee record as it is.
bool updateForbidden(const Procedure& p) {
  std::string flag = upper(clip(p.S.set.RetSinActEMP));
  return flag == "S" || flag == "V";
}

// Procedure-1 rules, third part: what the report and export show.
void applyProcedureOneRules(Procedure& p) {
  if (clipped(p.EMP.Procedimto) != "1") return;
  Settings& set = p.S.set;
  PictureField& RFTE_ACT = p.S.RPT.RFTE_ACT;
  LocalFields& LOC = p.S.LOC;
  std::string rule = upper(clip(set.RetSemPm1Ps4));
  std::string updateFlag = upper(clip(set.RetSinActEMP));

  if (rule == "N") {
    if (RFTE_ACT.value() > 0 && (updateFlag == "S" || updateFlag == "V")) RFTE_ACT.set(0.0);
    return;
  }
  if (rule == "A") {
    trace(p, " RetSinActEMP ", set.RetSinActEMP);
    if (!(RFTE_ACT.value() > 0)) return;
    if (updateFlag == "S") {
      RFTE_ACT.set(0.0);
      LOC.PROCEDIMTO2 = "1";
    } else {
      LOC.PROCEDIMTO2 = "2";
    }
    return;
  }
  if (rule == "E") {
    int32_t month = calendarOf(p.GLO.F_I).month;
    trace(p, " RetSemPm1Ps4 Por E RetSinActEMP ", set.RetSinActEMP, " month(GLO:F_I) ", month,
          " RPT:RFTE_ACT ", RFTE_ACT);
    if (month == 12) {
      LOC.PROCEDIMTO2 = "2";
    } else {
      RFTE_ACT.set(0.0);
      LOC.PROCEDIMTO2 = "1";
      trace(p, " RetSinActEMP ", set.RetSinActEMP);
    }
    trace(p, " RetSemPm1Ps4 Por E RetSinActEMP ", set.RetSinActEMP, " LOC:PROCEDIMTO2 ",
          LOC.PROCEDIMTO2, " RPT:RFTE_ACT ", RFTE_ACT);
  }
}

// A character that would break the export is written as a blank, and the
// log says which employee and column lost it.
void logReplacedCharacters(Procedure& p, const std::array<ExportText, 4>& texts) {
  // The code as it is stored, with its control characters made visible, so
  // that the line names the employee unambiguously and stays one line.
  std::string employee = visibleText(clip(p.EMP.EMPLEADO));
  for (const ExportText& column : texts)
    if (column.replaced == 1)
      logAlways(p, "Empleado ", employee, ": en el campo ", column.column,
                " del archivo de salida se reemplazó 1 carácter no permitido por un blanco");
    else if (column.replaced > 1)
      logAlways(p, "Empleado ", employee, ": en el campo ", column.column,
                " del archivo de salida se reemplazaron ", column.replaced,
                " caracteres no permitidos por blancos");
}

void writeOutputLines(Procedure& p, const std::array<ExportText, 4>& texts) {
  if (!p.isWebRun()) p.host.report->printDetail(reportHeader(p), reportDetail(p));
  if (p.destinationIsArchivo() && p.exportFile != nullptr) {
    logReplacedCharacters(p, texts);
    p.exportFile->add(exportDataLine(p, texts));
  }
}

}  // namespace

void decideAndStore(Procedure& p) {
  Settings& set = p.S.set;
  WorkingRecord& W = p.W;
  const PictureField& RFTE_ACT = p.S.RPT.RFTE_ACT;

  trace(p, " Despues de politica ERR# ", W.ERR, " Sin Actualizar EMP ", Clip(set.RetSinActEMP),
        " % Ret Actual ", RFTE_ACT, " Procedimiento anterior ", p.EMP.Procedimto, " RetSemPm1Ps4 ",
        set.RetSemPm1Ps4);

  if (W.ERR > 0) {
    logAlways(p, " ERR# Despues de politica ", W.ERR, " RetSinActEMP ", clip(set.RetSinActEMP),
              " % Ret Actual ", RFTE_ACT, " Procedimiento anterior ", p.EMP.Procedimto);
    return;
  }

  applyProcedureOneRules(p);
  // The lines show the procedure code the rules decided, not the "2" stored
  // below.
  // The text columns as the lines and the results show them; nothing
  // between here and the results changes them.
  const std::array<ExportText, 4> texts = exportTexts(p);
  writeOutputLines(p, texts);
  p.files().recordEmployeeResult(employeeResult(p, texts));
  W.NumProcesados += 1;

  trace(p, " PARA ACTUALIZAR EMP RetSinActEMP ", set.RetSinActEMP, " RetSinActEMPOrg ",
        p.S.RetSinActEMPOrg, " RPT:RFTE_ACT ", RFTE_ACT, " LOC:PROCEDIMTO2 ", p.S.LOC.PROCEDIMTO2);

  if (updateForbidden(p)) return;

  // The stored percentage has exactly the two decimals shown.
  p.EMP.PORC_RFTE = RFTE_ACT.value();
  p.EMP.Procedimto = "2";
  p.S.LOC.PROCEDIMTO2 = p.EMP.Procedimto;
  p.files().updateEmployee(p.EMP);

  trace(p, " ACTUALIZANDO EMP RetSinActEMP ", set.RetSinActEMP, " RetSinActEMPOrg ",
        p.S.RetSinActEMPOrg, " RPT:RFTE_ACT ", RFTE_ACT, " LOC:PROCEDIMTO2 ", p.S.LOC.PROCEDIMTO2);

  if (p.traceOn() && !p.isWebRun()) {
    bool keepTracing =
        p.host.windows->question("Sigue Mostrando?", p.EMP.EMPLEADO + " % " + RFTE_ACT.text());
    if (!keepTracing) p.S.traceSwitch = 0;
  }
}

}  // namespace kvpl3
