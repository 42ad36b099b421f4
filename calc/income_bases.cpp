#include "calc/income_bases.h"

#include <cstdint>
#include <string_view>

#include "run/core/procedure.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// The amount paid to the current employee in a concept group between two
// days, both included. The period start is kept as a REAL and passed as its
// whole-number part.
double accumulate(Procedure& p, std::string_view group, int32_t fromDay, int32_t toDay) {
  return p.functions().O_SALPRO(p.EMP.COD_NOM, p.EMP.TIPO_NOM, p.EMP.EMPLEADO, group, fromDay,
                                toDay, 0);
}

int32_t periodStart(const Procedure& p) { return static_cast<int32_t>(p.W.F_I); }

// The main income group over the two sub-periods on either side of the cut
// date: the first ends on the cut date, the second starts the day after. A
// sub-period whose divisor is not positive keeps 0.
void accumulateSubPeriods(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  if (set.RetFechaCorte <= 0) return;
  if (W.Denom11 > 0) {
    W.W_VLR11 = accumulate(p, set.RetSemBas, periodStart(p), set.RetFechaCorte);
    trace(p, " W_VLR11$ ", W.W_VLR11, " de Agrupacion ", set.RetSemBas, " entre el ", Date6(W.F_I),
          " y el ", Date6(set.RetFechaCorte), " DENOM_1$ ", W.Denom_1);
  }
  if (W.Denom12 > 0) {
    int32_t secondStart = set.RetFechaCorte + 1;
    W.W_VLR12 = accumulate(p, set.RetSemBas, secondStart, p.S.LOC.F_FIN);
    trace(p, " W_VLR12$ ", W.W_VLR12, " de Agrupacion ", set.RetSemBas, " entre el ",
          Date6(secondStart), " y el ", Date6(p.S.LOC.F_FIN), " DENOM_1$ ", W.Denom_1);
  }
}

// Employees with the integral-salary relation have only the salary part of
// their pay taxed: the income and both sub-period amounts are reduced by
// the benefit percentage. The switch accepts "I" in either letter case; only
// an upper-case "E" lets the employee's own factor replace the system's.
void reduceIntegralSalary(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  W.wSalInt = sameText(p.EMP.Rel_Laboral, p.VSY.Rel_SalIn) ? 1 : 0;
  if (W.wSalInt != 1 || upper(clip(set.RetSemPm1Ps1)) != "I") return;

  W.wPrcPrest = p.VSY.Porc_Sal_Int;
  if (clipped(set.RetSemPm1Ps2) == "E" && p.EMP.Fact_Prest > 0) W.wPrcPrest = p.EMP.Fact_Prest;

  // A percentage of 0 or less is applied as well.
  double factor = 1 - W.wPrcPrest / 100;
  p.S.LOC.BASEVLR = factor * p.S.LOC.BASEVLR;
  trace(p, " Base Acumulada LOC:BASEVLR ", p.S.LOC.BASEVLR, " % Prestacional Integral ",
        W.wPrcPrest);
  W.W_VLR11 = W.W_VLR11 * factor;
  W.W_VLR12 = W.W_VLR12 * factor;
  trace(p, " LOC:BASEVLR ", p.S.LOC.BASEVLR, " W_VLR11$ ", W.W_VLR11, " W_VLR12$ ", W.W_VLR12);
}

}  // namespace

void CalculabaseAcum(Procedure& p) {
  WorkingRecord& W = p.W;
  LocalFields& LOC = p.S.LOC;
  const Settings& set = p.S.set;

  W.W_VLR11 = 0;
  W.W_VLR12 = 0;
  W.W_VLRAG2 = 0;
  traceBlankLine(p);

  // The main group is accumulated even when its setting is blank.
  double total = accumulate(p, set.RetSemBas, periodStart(p), LOC.F_FIN);
  LOC.BASEVLR = total;
  LOC.ING_BRUT = total;
  trace(p, " Inicia CalculabaseAcum LOC:BASEVLR ", LOC.BASEVLR, " de Agrupacion ", set.RetSemBas,
        " entre el ", Date6(W.F_I), " y el ", Date6(LOC.F_FIN), " DENOM_1$ ", W.Denom_1);

  // No income: nothing else is accumulated, and the other-income fields keep
  // what the previous employee left (the sequence skips this employee).
  if (LOC.BASEVLR <= 0) {
    LOC.BASEVLR = 0;
    return;
  }
  trace(p, " ANTES Base Acumulada ", LOC.BASEVLR, " divisor ", W.Denom_1, " RteBaseMes ",
        set.RteBaseMes);

  // Other income is only reported; it is added to no base.
  OTRO_ING(p);
  p.S.Otros_Ing = W.W_OTROING;
  p.S.RPT.OTROS_ING.set(W.W_OTROING);
  trace(p, " DESPUES BUSCAR OTRO INGRESO ACUMULADO ", W.W_OTROING, " Otros_Ing ", p.S.Otros_Ing,
        " rpt:Otros_ing ", p.S.RPT.OTROS_ING);

  // Base 2 arrives already averaged and is added to the period total as is.
  BASE2(p);
  trace(p, " DESPUES Base Acumulada ", LOC.BASEVLR, " W_VLRAG2$ ", W.W_VLRAG2, " BASE DEVENGADO ",
        W.W_VLRAGDEV);
  LOC.BASEVLR = LOC.BASEVLR + W.W_VLRAG2;
  trace(p, " Base Total Acumulada LOC:BASEVLR ", LOC.BASEVLR, " W_VLRAG2$ ", W.W_VLRAG2);

  // Interest counts in the gross income only, never in the taxable base.
  BASEINT(p);
  LOC.ING_BRUT = LOC.ING_BRUT + W.W_VLRAGint;
  trace(p, " Base Ingresos brutos Total LOC:ING_BRUT ", LOC.ING_BRUT, " valor intereses ",
        W.W_VLRAGint);

  accumulateSubPeriods(p);
  trace(p, " LOC:BASEVLR ", LOC.BASEVLR, " W_VLR11$ ", W.W_VLR11, " W_VLR12$ ", W.W_VLR12);

  reduceIntegralSalary(p);
}

void OTRO_ING(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  trace(p, " OTRO_ING RetAgrupa_Otr ", set.RetAgrupa_Otr);
  W.W_OTROING = 0;
  if (clipped(set.RetAgrupa_Otr).empty()) return;

  W.W_OTROING = accumulate(p, set.RetAgrupa_Otr, periodStart(p), p.S.LOC.F_FIN);
  trace(p, " Calcula Otro Ingreso Acumulada W_OTROING$ ", W.W_OTROING,
        " de Agrupacion RetAgrupa_Otr ", set.RetAgrupa_Otr, " entre el ", Date6(W.F_I), " y el ",
        Date6(p.S.LOC.F_FIN));
  if (W.W_OTROING <= 0) W.W_OTROING = 0;
}

void BASE2(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  W.W_VLRAG2 = 0;
  if (clipped(set.RetAgrupa_2).empty()) return;

  W.W_VLRAG2 = accumulate(p, set.RetAgrupa_2, periodStart(p), p.S.LOC.F_FIN);
  trace(p, " Calcula Base 2 Acumulada W_VLRAG2$ ", W.W_VLRAG2, " de Agrupacion ", set.RetAgrupa_2,
        " entre el ", Date6(W.F_I), " y el ", Date6(p.S.LOC.F_FIN), " LOC:DIASLAB ",
        p.S.LOC.DIASLAB);
  if (W.W_VLRAG2 <= 0) {
    W.W_VLRAG2 = 0;
    return;
  }
  // The Base 2 group is a monthly average; over zero months it is nothing.
  W.W_VLRAG2 = divideOrZero(W.W_VLRAG2, W.Denom_1);
  trace(p, " RteBaseMes ", set.RteBaseMes, " LOC:DIASLAB ", p.S.LOC.DIASLAB, " W_VLRAG2$ ",
        W.W_VLRAG2);
}

void BASEINT(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  trace(p, " BASEINT RetAgrupa_Int ", set.RetAgrupa_Int);
  W.W_VLRAGint = 0;
  if (clipped(set.RetAgrupa_Int).empty()) return;

  // Interest is a period total: it is not divided.
  W.W_VLRAGint = accumulate(p, set.RetAgrupa_Int, periodStart(p), p.S.LOC.F_FIN);
  trace(p, " Calcula Base Intereses Acumulada W_VLRAGint$ ", W.W_VLRAGint, " de Agrupacion ",
        set.RetAgrupa_Int, " entre el ", Date6(W.F_I), " y el ", Date6(p.S.LOC.F_FIN),
        " LOC:DIASLAB ", p.S.LOC.DIASLAB);
  if (W.W_VLRAGint <= 0) {
    W.W_VLRAGint = 0;
    return;
  }
  trace(p, " RteBaseMes ", set.RteBaseMes, " LOC:DIASLAB ", p.S.LOC.DIASLAB, " W_VLRAGint$ ",
        W.W_VLRAGint, " DENOM_1$ ", W.Denom_1);
}

}  // namespace kvpl3
