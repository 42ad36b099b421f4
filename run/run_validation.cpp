// Start of the run body: the trace switch, the checks of the period and of
// the year's tax unit, and the settings read once per run.
#include "run/core/settings.h"
#include "run/core/values.h"
#include "run/run_body.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

void readRunLevelSettings(Procedure& p) {
  Settings& set = p.S.set;
  set.RetSemBas = readTextSetting(p, "RetSemBas", 4);
  set.RetSemPen = readTextSetting(p, "RetSemPen", 4);
  set.RetSemPm1Ps1 = readTextSetting(p, "RetSemPm1Ps1", 1);
  set.RetSemPm1Ps2 = readTextSetting(p, "RetSemPm1Ps2", 1);
  set.RetSemPm1Ps3 = readTextSetting(p, "RetSemPm1Ps3", 1);
  set.RetSemDenB = readWholeSetting(p, "RetSemDenB");
  set.RetDen1Prop = readTextSetting(p, "RetDen1Prop", 4);
  set.RetSemDenP = readWholeSetting(p, "RetSemDenP");
  set.RetSemDenS = readWholeSetting(p, "RetSemDenS");
  set.RetAgTik = readTextSetting(p, "RetAgTik", 4);
  set.RetAgrupa_2 = readTextSetting(p, "RetAgrupa_2", 4);
  set.RetAgrupa_Int = readTextSetting(p, "RetAgrupa_Int", 4);
  set.RetSemDenD = readWholeSetting(p, "RetSemDenD");
}

}  // namespace

bool validateRunAndReadSettings(Procedure& p) {
  copyConceptIntoTabC(p);

  // The switch is the low byte of RetDebug: 256 is off like 0.
  p.S.set.RetDebug = readWholeSetting(p, "RetDebug");
  p.S.traceSwitch = static_cast<uint8_t>(p.S.set.RetDebug & 0xFF);
  p.S.set.RetDebugEmp = readTerminatedSetting(p, "RetDebugEmp", 20);

  // The banner comes before RetDebugEmp can switch the trace on.
  trace(p,
        " ------------------INICIA CALCULO SEMESTRAL DE LA RETENCION EN LA FUENTE VERSION "
        "2012 -----------------------------------");
  trace(p, " Version ", Clip(p.SYF.CNFOPCION));
  if (!clipped(p.S.set.RetDebugEmp).empty()) p.S.traceSwitch = 1;

  WorkingRecord& W = p.W;
  W.ErrFechas = 0;
  if (p.GLO.F_I < 1) W.ErrFechas = 1;
  if (p.GLO.F_F < 1) W.ErrFechas = 1;

  p.S.RetVlrUVT = amountFromText(p.functions().LEERESSO_P("UVT", p.SYF.ANO, 1, 0));
  if (!(p.S.RetVlrUVT > 0)) {
    logAlwaysDirect(p, "Tabla ESSO ValorUVT No encontrado , para el AÑO SYF:ANO ",
                    fitText(p.SYF.ANO, 4));
    W.ErrFechas = 1;
  }

  if (W.ErrFechas == 1) {
    // Both causes get the same message; only the missing tax unit adds its
    // own log line above.
    if (p.isWebRun())
      logAlways(p,
                " VEXO : Fechas para el recalculo MAL DEFINIDAS, ATENCION proceso no "
                "continuado ");
    else
      p.host.windows->messageBox("Fechas para el recalculo MAL DEFINIDAS ",
                                 "ATENCION proceso no continuado");
    p.runOutcome = "FECHAS MAL DEFINIDAS";
    return false;
  }

  copyConceptIntoTabC(p);
  readRunLevelSettings(p);

  p.S.LOC.F_INI = p.GLO.F_I;
  p.S.LOC.F_FIN = p.GLO.F_F;
  trace(p, " LOC:F_INI ", Date6(p.S.LOC.F_INI), " LOC:F_FIN ", Date6(p.S.LOC.F_FIN));
  return true;
}

void runBody(Procedure& p) {
  if (!validateRunAndReadSettings(p)) return;
  selectAndCalculateEmployees(p);
}

}  // namespace kvpl3
