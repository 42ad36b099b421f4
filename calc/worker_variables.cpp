#include "calc/worker_variables.h"

#include <cstdint>
#include <string>

#include "run/core/procedure.h"
#include "run/core/settings.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// The host reads a worker variable by the low 8 bits of its number.
double declaredValue(Procedure& p, int16_t variableNumber) {
  return p.functions().LEERVRBTRB(static_cast<uint8_t>(variableNumber & 0xFF));
}

// A cap or rate setting: its amount, and whether its text is a positive
// number (the test against zero is made on the decimal value of the text).
struct CapSetting {
  double amount = 0;
  bool positive = false;
};

CapSetting readCapSetting(Procedure& p, std::string_view key) {
  std::string text = readSetting(p, key);
  return {amountFromText(text), decimalFromText(text).sign() > 0};
}

}  // namespace

// The three deductions declared by the worker, each run only when the
// policy names its variable.
void VAR_TRAB(Procedure& p) {
  traceBlankLine(p);
  trace(p, " VAR_TRAB PRF:Vrb_Sld ", p.PRF.Vrb_Sld, " PRF:N_Var_Trab ", p.PRF.N_Var_Trab,
        " PRF:Vrb_Dep ", p.S.set.PRF_Vrb_Dep);
  if (p.PRF.Vrb_Sld > 0) VAR_SALUD(p);
  if (p.PRF.N_Var_Trab > 0) VAR_VIVIENDA(p);
  if (p.S.set.PRF_Vrb_Dep > 0) VAR_DEPEND(p);
}

// Prepaid health: the declared monthly value times the months, then capped.
void VAR_SALUD(Procedure& p) {
  WorkingRecord& w = p.W;
  w.DedSld = declaredValue(p, p.PRF.Vrb_Sld);
  trace(p, " VARIABLE SALUD ", p.PRF.Vrb_Sld, " VALOR ", w.DedSld);
  if (w.DedSld <= 0) return;
  w.DedSld = w.DedSld * w.Denom_2;
  trace(p, " NUEVA VARIABLE SALUD ", p.PRF.Vrb_Sld, " VALOR ", w.DedSld, " DENOM_2$ ", w.Denom_2);
  TOPE_SALUD(p);
}

// The prepaid-health cap is TopSalud UVT, by default 16 UVT per month.
void TOPE_SALUD(Procedure& p) {
  WorkingRecord& w = p.W;
  Settings& set = p.S.set;
  trace(p, " TOPE SALUD, DedSld$ ", w.DedSld);
  if (w.DedSld <= 0) return;

  CapSetting cap = readCapSetting(p, "TopSalud");
  set.TopSalud = cap.positive ? cap.amount : 16 * w.Denom_2;
  trace(p, " Nuevo TopSalud ", set.TopSalud, " DENOM_2$ ", w.Denom_2);
  traceDirect(p, "     Variable de Salud  ", w.DedSld, " TopSalud ", set.TopSalud);

  set.TopSalud = set.TopSalud * p.S.RetVlrUVT;
  traceDirect(p, "     Variable de Salud  ", w.DedSld, " TopSalud ", set.TopSalud, " valor uvt ",
              p.S.RetVlrUVT);
  if (set.TopSalud > 0 && set.TopSalud < w.DedSld) {
    w.DedSld = set.TopSalud;
    traceDirect(p, "     Variable de Salud despues de Tope ", w.DedSld, " TopSalud ", set.TopSalud);
  }
}

// Housing: the declared monthly value (or the monthly amount paid in the
// housing group) is capped per month first and then multiplied by the
// months.
void VAR_VIVIENDA(Procedure& p) {
  WorkingRecord& w = p.W;
  w.DedViv = declaredValue(p, p.PRF.N_Var_Trab);
  trace(p, " VARIABLE VIVIENDA ", p.PRF.N_Var_Trab, " VALOR ", w.DedViv, " Denom_1$ ", w.Denom_1);
  // The housing group is consulted only for a worker who declared housing.
  if (w.DedViv <= 0) return;
  BASE_VIVIENDA(p);
  TOPE_VIVIENDA(p);
  w.DedViv = w.DedViv * w.Denom_2;
  trace(p, " NUEVA VARIABLE VIVIENDA ", w.DedViv, " Denom_2$ ", w.Denom_2);
  trace(p, " Deducible Vivienda ", w.DedViv);
}

// When a housing group is configured and has payments, their monthly
// average replaces the declared value.
void BASE_VIVIENDA(Procedure& p) {
  WorkingRecord& w = p.W;
  Settings& set = p.S.set;
  set.RetAgrupBaseViv = readTextSetting(p, "RetAgrupBaseViv", 4);
  if (clipped(set.RetAgrupBaseViv).empty()) return;

  w.wVivieda =
      p.functions().O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO, set.RetAgrupBaseViv,
                             static_cast<int32_t>(w.F_I), p.S.LOC.F_FIN, 0);
  if (w.wVivieda <= 0) return;
  w.DedViv = divideOrZero(w.wVivieda, w.Denom_1);
  trace(p, " Buscar Base de Vivienda por Agrupacion ", set.RetAgrupBaseViv, " wVivieda$ ",
        w.wVivieda, " DedViv$ ", w.DedViv, " Denom_1$ ", w.Denom_1);
}

// The monthly housing cap is RetTopViv pesos, by default 100 UVT.
void TOPE_VIVIENDA(Procedure& p) {
  WorkingRecord& w = p.W;
  Settings& set = p.S.set;
  if (w.DedViv <= 0) return;

  set.RetTopViv = readAmountSetting(p, "RetTopViv");
  if (set.RetTopViv <= 0) set.RetTopViv = p.S.RetVlrUVT * 100;
  trace(p, " TOPE DE VIVIENDA, DedViv$ ", w.DedViv, " PrfTopViv ", set.RetTopViv);
  if (set.RetTopViv < w.DedViv) {
    w.DedViv = set.RetTopViv;
    trace(p, " DESPUES DE VERIFICAR TOPE DE VIVIENDA, DedViv$ ", w.DedViv, " RetTopViv ",
          set.RetTopViv);
  }
}

// Dependants: a positive declared value only says that the worker has
// dependants; the deduction is PorcDep of the gross income, capped at
// TopDepend UVT (by default 10 % and 32 UVT per month).
void VAR_DEPEND(Procedure& p) {
  WorkingRecord& w = p.W;
  Settings& set = p.S.set;
  w.Dependiente = declaredValue(p, set.PRF_Vrb_Dep);
  traceDirect(p, " VARIABLE DEPENDIENTES ", set.PRF_Vrb_Dep, " Valor ", w.Dependiente);
  if (w.Dependiente <= 0) return;

  CapSetting cap = readCapSetting(p, "TopDepend");
  set.TopDepend = cap.amount;
  // The rate is the setting's percentage ÷ 100, taken in decimal arithmetic.
  Decimal percent = readDecimalSetting(p, "PorcDep");
  set.PorcDep = percent.shifted(-2).toDouble();
  set.Ret_DenDep = readTextSetting(p, "Ret:DenDep", 4);
  traceDirect(p, " RteBaseMes ", set.RteBaseMes, " TopDepend ", set.TopDepend, " DENOM_4$ ",
              w.Denom_4);

  if (!cap.positive) set.TopDepend = 32 * w.Denom_2;
  trace(p, " Nuevo TopDepend ", set.TopDepend, " DENOM_2$ ", w.Denom_2);
  if (percent.sign() <= 0) set.PorcDep = 0.1;
  if (clipped(set.Ret_DenDep).empty()) set.Ret_DenDep = fitText("DV", 4);
  traceDirect(p, "    Total de Ingresos Brutos  ", p.S.LOC.ING_BRUT, " DENOM_1$ ", w.Denom_1,
              " DENOM_2$ ", w.Denom_2, " DENOM_3$ ", w.Denom_3, " DENOM_4$ ", w.Denom_4,
              " Ret:DenDep ", set.Ret_DenDep);

  w.Dependiente = p.S.LOC.ING_BRUT * set.PorcDep;
  traceDirect(p, "    Variable de Dependientes  ", w.Dependiente, " TopDepend ", set.TopDepend,
              " Ingresos brutos ", p.S.LOC.ING_BRUT, " PorcDep ", set.PorcDep);
  set.TopDepend = set.TopDepend * p.S.RetVlrUVT;
  traceDirect(p, "    Variable de Dependientes  ", w.Dependiente, " TopDepend ", set.TopDepend,
              " valor uvt ", p.S.RetVlrUVT);
  if (set.TopDepend > 0 && set.TopDepend < w.Dependiente) {
    w.Dependiente = set.TopDepend;
    traceDirect(p, "    Variable de Dependientes Final despues de Tope ", w.Dependiente,
                " TopDepend ", set.TopDepend);
  }
}

}  // namespace kvpl3
