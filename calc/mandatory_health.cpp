#include "calc/mandatory_health.h"

#include <cstdint>
#include <string>

#include "denominators/health_denominator.h"
#include "run/core/procedure.h"
#include "run/core/settings.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

constexpr std::size_t kVariableNameWidth = 20;
constexpr std::size_t kEmployeeCodeWidth = 20;
constexpr std::size_t kPayrollCodeWidth = 20;

void readHealthSettings(Procedure& p) {
  Settings& set = p.S.set;
  set.PrfAgrup_Cpt_Sl = readTextSetting(p, "PrfAgrup_Cpt_Sl", 4);
  set.Prf_VaribSldObl = readTextSetting(p, "Prf:VaribSldObl", 35);
  set.Prf_Fechaini = readWholeSetting(p, "Prf:Fechaini");
  set.Prf_Fechafin = readWholeSetting(p, "Prf:Fechafin");
  set.Prf_NoVerAnt = readTextSetting(p, "Prf:NoVerAnt", 5);
  set.Prf_SldVlrCero = readTextSetting(p, "Prf:SldVlrCero", 5);
  set.Prf_VerPerAct = readTextSetting(p, "Prf:VerPerAct", 4);
}

// The health period defaults to the employee's reference period.
void applyPeriodDefaults(Procedure& p) {
  Settings& set = p.S.set;
  if (set.Prf_Fechaini <= 0) set.Prf_Fechaini = static_cast<int32_t>(p.W.F_I);
  p.W.F_I_SALUD = set.Prf_Fechaini;
  if (set.Prf_Fechafin <= 0) set.Prf_Fechafin = p.S.LOC.F_FIN;
  p.S.Prf_FechainiO = set.Prf_Fechaini;
}

// A seniority date later than the start moves the start of the health
// period. Under the strict rule ("S", exact case) it moves it only when it
// lies strictly inside the period. Under the other rule a move past the end
// of the period may replace the end by Prf:FechafinN, which is read only then.
void applySeniorityRule(Procedure& p) {
  Settings& set = p.S.set;
  const int32_t seniority = p.EMP.F_ANTIGUEDAD;
  if (clipped(set.Prf_NoVerAnt) == "S") {
    if (seniority > p.S.Prf_FechainiO && seniority < set.Prf_Fechafin) {
      set.Prf_Fechaini = seniority;
      p.S.LOC.MOVDENSAL = 1;
    }
    return;
  }
  if (seniority <= set.Prf_Fechaini) return;
  set.Prf_Fechaini = seniority;
  p.S.LOC.MOVDENSAL = 1;
  if (clipped(set.Prf_VerPerAct) == "S" && seniority > set.Prf_Fechafin) {
    set.Prf_FechafinN = readWholeSetting(p, "Prf:FechafinN");
    set.Prf_Fechafin = set.Prf_FechafinN;
  }
}

// The variable's key: the employee code and the variable name without
// trailing blanks, every other field cleared.
host::EmployeeVariableRecord variableKey(const Procedure& p) {
  host::EmployeeVariableRecord emv;
  emv.EMPLEADO = clip(cutChars(p.EMP.EMPLEADO, kEmployeeCodeWidth));
  emv.VARIABLE = clip(cutChars(clip(p.S.set.Prf_VaribSldObl), kVariableNameWidth));
  return emv;
}

void addHealthVariable(Procedure& p) {
  p.EMV = variableKey(p);
  p.EMV.COD_NOM = cutChars(p.EMP.COD_NOM, kPayrollCodeWidth);
  p.EMV.VALOR = plainDecimal(p.W.VALOR_SALUD);
  host::FileStatus status = p.files().addEmployeeVariable(p.EMV);
  if (!status.ok())
    logAlwaysDirect(p, " en add ERROR ", status.text, " ", status.fileName, " ", status.code);
  traceDirect(p, " ADD EMPV ", p.EMP.EMPLEADO, " VALOR SALUD ", p.W.VALOR_SALUD, " ERROR ",
              status.text, " ", status.fileName, " RetSinActEMP ", p.S.set.RetSinActEMP);
}

// Only the value of a variable that exists already changes.
void updateHealthVariable(Procedure& p) {
  p.EMV.VALOR = plainDecimal(p.W.VALOR_SALUD);
  host::FileStatus status = p.files().putEmployeeVariable(p.EMV);
  if (!status.ok())
    logAlwaysDirect(p, " en Put ERROR ", status.text, " ", status.fileName, " ", status.code);
  traceDirect(p, " PUT EMPV ", p.EMP.EMPLEADO, " VALOR SALUD ", p.W.VALOR_SALUD, " RetSinActEMP ",
              p.S.set.RetSinActEMP);
}

}  // namespace

// Mandatory health withheld over the health period, averaged over Denom_3
// and stored as the employee's health variable.
void DED_SAL(Procedure& p) {
  WorkingRecord& w = p.W;
  Settings& set = p.S.set;

  readHealthSettings(p);
  trace(p, " Para el Empleado ", Clip(p.EMP.EMPLEADO), " EN DED_SAL Prf:Fechaini ",
        Date6(set.Prf_Fechaini), " Prf:Fechafin ", Date6(set.Prf_Fechafin), " F_I$ ", Date6(w.F_I),
        " LOC:F_FIN ", Date6(p.S.LOC.F_FIN), " Prf:VaribSldObl ", Clip(set.Prf_VaribSldObl),
        " Prf:NoVerAnt ", set.Prf_NoVerAnt, " Prf:VerPerAct ", set.Prf_VerPerAct);

  applyPeriodDefaults(p);
  applySeniorityRule(p);
  trace(p, " NUEVA POR INGRESO Prf:Fechaini ", Date6(set.Prf_Fechaini), " Prf:FechainiO ",
        Date6(p.S.Prf_FechainiO), " Prf:Fechafin ", Date6(set.Prf_Fechafin), " EMP:F_ANTIGUEDAD ",
        Date6(p.EMP.F_ANTIGUEDAD), " LOC:MOVDENSAL ", p.S.LOC.MOVDENSAL, " Prf:VerPerAct ",
        set.Prf_VerPerAct);

  w.wDedsld = 0;
  trace(p, " PrfAgrup_Cpt_SL ", set.PrfAgrup_Cpt_Sl, " Prf:VaribSldObl ", set.Prf_VaribSldObl);
  // Without a group there is no total, no revision of Denom_3 and no write.
  if (clipped(set.PrfAgrup_Cpt_Sl).empty()) return;

  w.wDedsld = p.functions().O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO,
                                     set.PrfAgrup_Cpt_Sl, set.Prf_Fechaini, set.Prf_Fechafin, 0);
  // The report shows the total as accumulated, before the zero rule.
  p.S.RPT.BASESAL.set(w.wDedsld);
  trace(p, " DED_SAL Deduciones Salud wDedsld$ ", w.wDedsld, " de Agrupacion ", set.PrfAgrup_Cpt_Sl,
        " entre el ", Date6(set.Prf_Fechaini), " y el ", Date6(set.Prf_Fechafin));

  // A total of zero or less goes on (as zero) only when Prf:SldVlrCero says so.
  if (w.wDedsld <= 0) {
    w.wDedsld = 0;
    if (upper(clip(set.Prf_SldVlrCero)) != "S") return;
    trace(p, " DED_SAL Deduciones Salud wDedsld$ EN cERO SE continua el proceso");
  }

  trace(p, " Antes de REV_DENOM wDedsld$ ", w.wDedsld, " Denom_3$ ", w.Denom_3, " RteBaseMes ",
        set.RteBaseMes);
  REV_DENOM(p);
  w.wDedsld = divideOrZero(w.wDedsld, w.Denom_3);
  trace(p, " Despues de REV_DENOM wDedsld$ ", w.wDedsld, " divisor ", w.Denom_3, " RteBaseMes ",
        set.RteBaseMes);

  ACTUALIZA_VARI(p);
}

// Writes the monthly mandatory health into the employee variable named by
// Prf:VaribSldObl: the existing variable gets the new value, a missing one is
// created. A failed write is logged and the run goes on.
void ACTUALIZA_VARI(Procedure& p) {
  WorkingRecord& w = p.W;
  const Settings& set = p.S.set;

  trace(p, " INICIA ACTUALIZA_VARI Despues Deduciones Salud ", w.wDedsld, " Prf:VaribSldObl ",
        set.Prf_VaribSldObl, " RetSinActEMP ", set.RetSinActEMP);
  if (clipped(set.Prf_VaribSldObl).empty()) return;
  // "S" in either case forbids updating the employee's data; "V" does not
  // stop this write.
  if (upper(clip(set.RetSinActEMP)) == "S") {
    trace(p,
          " No graba Variable de empleado para Salud porque no es permitido actualizar "
          "RetSinActEMP ",
          set.RetSinActEMP);
    return;
  }

  w.VALOR_SALUD = w.wDedsld;
  p.EMV = variableKey(p);
  host::FileStatus found = p.files().getEmployeeVariable(p.EMV);
  if (found.ok())
    updateHealthVariable(p);
  else
    addHealthVariable(p);
  traceDirect(p, " FIN ACTUALIZA_VARI EMPLEADO ", p.EMP.EMPLEADO, " VALOR SALUD ", w.VALOR_SALUD,
              " Prf:VaribSldObl ", set.Prf_VaribSldObl, " RetSinActEMP ", set.RetSinActEMP);
}

}  // namespace kvpl3
