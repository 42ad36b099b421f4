// The employee selection and the per-employee cycle: the four gates, the
// per-employee settings, the first two parts of the procedure-1 rules, the
// resets, and the calls of the denominators, the calculation sequence and
// the decision.
#include "calc/sequence.h"
#include "denominators/denominators.h"
#include "run/core/settings.h"
#include "run/core/text_safety.h"
#include "run/core/values.h"
#include "run/run_body.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// The statement buffer holds 10040 characters.
constexpr std::size_t kStatementBufferChars = 10040;

bool isProcedureOne(const Procedure& p) { return clipped(p.EMP.Procedimto) == "1"; }

std::string procedureOneRule(const Procedure& p) { return upper(clip(p.S.set.RetSemPm1Ps4)); }

int32_t monthOfPeriodStart(const Procedure& p) { return calendarOf(p.GLO.F_I).month; }

void loadPolicyRecord(Procedure& p) {
  p.S.parameterStatement = "SELECT * FROM PRF";
  host::FileStatus status = p.files().selectPolicy(p.S.parameterStatement);
  if (!clipped(status.text).empty()) {
    if (p.isWebRun())
      logAlwaysDirect(p, status.text, " prf ", status.driverMessage);
    else
      p.host.windows->stopDialog(status.text + " prf " + status.driverMessage);
  }
  // Whatever the read leaves in the record serves for the rest of the run.
  p.files().nextPolicy(p.PRF);
}

std::string buildEmployeeStatement(Procedure& p) {
  host::PayrollFunctions& f = p.functions();
  std::string statement = "SELECT * FROM EMP WHERE EMP.ESTADO = " + f.FNSQLFMT(" ") + " AND " +
                          "EMP.IND_P_LIQ <> " + f.FNSQLFMT("0");
  std::string filter = clip(p.GLO.FILTRADO);
  if (!filter.empty()) statement = clip(statement) + " AND " + filter;
  return statement;
}

void traceRunPeriod(Procedure& p) {
  trace(p, " RetDebugEmp ", Clip(p.S.set.RetDebugEmp), " LOC:F_FIN ", Date6(p.S.LOC.F_FIN),
        " GLO:F_F ", Date6(p.GLO.F_F));
}

// Hands the employee statement to the employee file. False when nobody can
// be selected.
bool selectEmployees(Procedure& p) {
  std::string statement = clip(p.S.employeeStatement);
  host::FileStatus status;
  if (charCount(statement) > kStatementBufferChars) {
    // Cutting the condition would select other employees than the user
    // asked for: the statement is refused whole.
    status = {1, "Sentencia demasiado larga",
              "la sentencia de selección supera 10040 caracteres; no se selecciona ningún "
              "empleado",
              "EMP"};
  } else {
    status = p.files().selectEmployees(statement);
  }
  if (status.ok()) return true;
  if (p.isWebRun()) {
    logAlwaysDirect(p, status.text, " ", status.driverMessage, " ", statement);
  } else {
    p.host.windows->setClipboard(statement);
    p.host.windows->stopDialog(status.text + " " + status.driverMessage + " " + statement);
  }
  p.runOutcome = "SELECCION RECHAZADA";
  return false;
}

void readFirstEmployeeSettings(Procedure& p) {
  Settings& set = p.S.set;
  set.RetSinActEMP = readTextSetting(p, "RetSinActEMP", 1);
  set.RetSemPm1Ps4 = readTextSetting(p, "RetSemPm1Ps4", 1);
  set.RettopProc1 = readWholeSetting(p, "RettopProc1");
  set.PRf_NPAG = readTextSetting(p, "PRf:NPAG", 4);
  set.RetAgrupa_Otr = readTextSetting(p, "RetAgrupa_Otr", 4);
}

void readSecondEmployeeSettings(Procedure& p) {
  Settings& set = p.S.set;
  set.RetTipAu = readTextSetting(p, "RetTipAu", 4);
  set.RteAgrup_Cpt_Au = readTextSetting(p, "RteAgrup_Cpt_Au", 4);
  set.RetFechaCorte = readWholeSetting(p, "RetFechaCorte");
  set.RetSinDivDen = readTextSetting(p, "RetSinDivDen", 1);
  set.RteBaseMes = readTerminatedSetting(p, "RteBaseMes", 4);
  // From here on the employee's own tax unit serves, the report header too.
  p.S.RetVlrUVT = readAmountSetting(p, "RetVlrUVT");
  set.RteTopDias = readWholeSetting(p, "RteTopDias");
  set.Prf_TipCld = readTextSetting(p, "Prf:TipCld", 1);
  set.TopDed = readAmountSetting(p, "TopDed");
  set.PRF_Vrb_Dep = readShortSetting(p, "PRF:Vrb_Dep");
  set.PrfFechaCorteE = readWholeSetting(p, "PrfFechaCorteE");
}

// A code longer than its field would be cut for every look-up and for the
// update, and so read and overwrite the data of the employee whose code is
// the cut one. The store hands such a code over whole; the employee is
// skipped before anything is read for it, with a line that names the whole
// code.
bool codesFitTheirFields(Procedure& p) {
  struct Code {
    const char* field;
    const std::string& text;
    std::size_t width;
  };
  const Code codes[] = {{"EMP:EMPLEADO", p.EMP.EMPLEADO, host::kEmployeeCodeWidth},
                        {"EMP:COD_NOM", p.EMP.COD_NOM, host::kPayrollCodeWidth}};
  for (const Code& code : codes) {
    std::size_t length = charCount(clipped(code.text));
    if (length <= code.width) continue;
    // Control characters made visible keep the line one line.
    std::string whole = visibleText(clip(code.text));
    std::string owner =
        &code.text == &p.EMP.EMPLEADO ? "" : " del empleado " + visibleText(clip(p.EMP.EMPLEADO));
    logAlways(p, "Empleado omitido: ", code.field, " \"", whole, "\"", owner, " tiene ", length,
              " caracteres y el campo admite ", code.width);
    return false;
  }
  return true;
}

// One pass of the cycle over the row just read.
void calculateEmployee(Procedure& p) {
  if (!codesFitTheirFields(p)) return;
  RunState& S = p.S;
  Settings& set = S.set;
  LocalFields& LOC = S.LOC;
  WorkingRecord& W = p.W;
  const host::EmployeeRecord& EMP = p.EMP;

  LOC.F_INI = p.GLO.F_I;
  LOC.F_FIN = p.GLO.F_F;
  LOC.ING_BRUT = 0;

  // Under the switch as the previous employee left it.
  trace(p, " ------------------------------------INICIA CALCULO EMPLEADO ", Clip(EMP.EMPLEADO),
        "---------------------------------------------");
  traceRunPeriod(p);

  // Gate 1: hired on or after the period's last day.
  if (EMP.F_ANTIGUEDAD >= 1 && EMP.F_ANTIGUEDAD >= LOC.F_FIN) return;

  if (!clipped(set.RetDebugEmp).empty()) S.traceSwitch = 0;
  S.RPT.BASE.set(0.0);
  LOC.BASE_EXN.set(0.0);
  if (!clipped(set.RetDebugEmp).empty() && clipped(set.RetDebugEmp) == clipped(EMP.EMPLEADO))
    S.traceSwitch = 1;

  trace(p, " ****************Para la Politica KVPL3  Inicia Debug para ", Clip(EMP.APELLIDOS), " ",
        Clip(EMP.NOMBRES), " EMP:F_ANTIGUEDAD ", Date6(EMP.F_ANTIGUEDAD), " LOC:F_FIN ",
        Date6(LOC.F_FIN));

  readFirstEmployeeSettings(p);
  traceDirect(p, " EMP:EMPLEADO ", EMP.EMPLEADO, " PRf:NPAG ", set.PRf_NPAG, " CPT:Concepto ",
              p.CPT.Concepto, " RetAgrupa_Otr ", set.RetAgrupa_Otr);

  // Gate 2: the setting PRf:NPAG "S" (exactly) stops the employee.
  if (clipped(set.PRf_NPAG) == "S") {
    traceDirect(p, " Calculo lo realizado por Npag ", set.PRf_NPAG);
    return;
  }

  if (set.RettopProc1 <= 0) set.RettopProc1 = 360;
  S.RetSinActEMPOrg = fitText(set.RetSinActEMP, 4);
  trace(p, " Empleado ", Clip(EMP.EMPLEADO), " RetSemPm1Ps4 ", set.RetSemPm1Ps4, " EMP:Procedimto ",
        EMP.Procedimto, " RetSinActEMP ", set.RetSinActEMP, " RetSinActEMPOrg ", S.RetSinActEMPOrg,
        " RettopProc1 ", set.RettopProc1);

  // Procedure-1 rules, first part.
  if (isProcedureOne(p)) {
    std::string rule = procedureOneRule(p);
    if (rule == "S") {
      // Gate 3: procedure-1 employees are not recalculated under rule "S".
      logAlways(p, " Empleado ", clip(EMP.EMPLEADO), " RetSemPm1Ps4 ", set.RetSemPm1Ps4,
                " EMP:Procedimto ", EMP.Procedimto, " RetSinActEMP ", set.RetSinActEMP);
      return;
    }
    if (rule == "C") set.RetSinActEMP = "V";
    if (rule == "N") set.RetSinActEMP = "S";
  }

  LOC.MOVDEN = 0;
  LOC.MOVDENSAL = 0;

  readSecondEmployeeSettings(p);

  W.F_I = LOC.F_INI;
  LOC.PROCEDIMTO = EMP.Procedimto.empty() ? " " : cutChars(EMP.Procedimto, 1);
  LOC.PROCEDIMTO2 = LOC.PROCEDIMTO;

  trace(p, " **************Para la Politica KVPL3  Inicia Debug para ", Clip(EMP.APELLIDOS), " ",
        Clip(EMP.NOMBRES), " RteBaseMes ", set.RteBaseMes, " RetVlrUVT ", S.RetVlrUVT,
        " RteTopDias ", set.RteTopDias, " Prf:TipCld ", set.Prf_TipCld);
  trace(p, " EMP:F_ANTIGUEDAD ", Date6(EMP.F_ANTIGUEDAD), " LOC:F_INI ", Date6(LOC.F_INI),
        " LOC:F_FIN ", Date6(LOC.F_FIN));

  LOC.DIASLAB = days360(EMP.F_ANTIGUEDAD, LOC.F_FIN);
  trace(p, " Dias Laborados ", LOC.DIASLAB, " EMP:F_ANTIGUEDAD ", Date6(EMP.F_ANTIGUEDAD),
        " LOC:F_FIN ", Date6(LOC.F_FIN), " EMP:Procedimto ", EMP.Procedimto, " RettopProc1 ",
        set.RettopProc1);

  // Procedure-1 rules, second part.
  if (isProcedureOne(p)) {
    std::string rule = procedureOneRule(p);
    if (rule == "A") {
      set.RetSinActEMP = LOC.DIASLAB < set.RettopProc1 ? "S" : "N";
      trace(p, " RetSinActEMP ", set.RetSinActEMP);
    } else if (rule == "E") {
      trace(p, " RetSemPm1Ps4 Por E RetSinActEMP ", set.RetSinActEMP, " month(GLO:F_I) ",
            monthOfPeriodStart(p));
      if (clipped(set.RetSinActEMP) != "S") {
        set.RetSinActEMP = monthOfPeriodStart(p) == 12 ? "N" : "S";
        trace(p, " RetSinActEMP ", set.RetSinActEMP);
      }
    }
  }

  // Gate 4: too few days inside the period.
  if (set.RteTopDias > 0) {
    if (W.F_I < EMP.F_ANTIGUEDAD) W.F_I = EMP.F_ANTIGUEDAD;
    W.DiasPeriodo = days360(static_cast<int32_t>(W.F_I), LOC.F_FIN);
    trace(p, " Dias Laborados ", W.DiasPeriodo, " Tope en dias ", set.RteTopDias,
          " EMP:F_ANTIGUEDAD ", Date6(EMP.F_ANTIGUEDAD), " F_I$ ", Date6(W.F_I), " LOC:F_FIN ",
          Date6(LOC.F_FIN));
    if (W.DiasPeriodo < set.RteTopDias) return;
  }

  calculaDenominadores(p);

  LOC.APENMB = fitText(cutChars(leftTrim(clip(EMP.APELLIDOS) + " " + clip(EMP.NOMBRES)), 30), 30);
  if (!p.isWebRun()) p.host.windows->setProgressText(clip(LOC.APENMB));

  S.RPT.BASESAL.set(0.0);
  LOC.BASE_EXN.set(0.0);
  W.ERR = 0;

  runCalculationSequence(p);
  decideAndStore(p);
}

}  // namespace

void selectAndCalculateEmployees(Procedure& p) {
  loadPolicyRecord(p);
  p.W.NumProcesados = 0;

  p.S.employeeStatement = buildEmployeeStatement(p);
  trace(p, " FILTRADO ", Clip(p.S.employeeStatement));

  p.S.LOC.F_FIN = p.GLO.F_F;
  traceRunPeriod(p);

  if (selectEmployees(p)) {
    while (p.files().nextEmployee(p.EMP) == 0) calculateEmployee(p);
  }

  if (p.W.NumProcesados <= 0) {
    logAlways(p, "Calculos no realizados - Revise filtrado", clip(p.S.employeeStatement));
    if (p.runOutcome == "TERMINADA") p.runOutcome = "SIN EMPLEADOS PROCESADOS";
  }
}

}  // namespace kvpl3
