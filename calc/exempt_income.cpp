#include "calc/exempt_income.h"

#include <string>

#include "run/core/procedure.h"
#include "run/core/settings.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// The exempt income is capped at 240 tax units for every month of the period.
constexpr double kExemptUvtPerMonth = 240;
// Current law gives the cap in tax units a year (790 since 2023, art. 206
// num. 10 E.T.); each month of the period takes a twelfth of it.
constexpr double kMonthsPerYear = 12;

// The monthly cap in money at one tax unit value: 240 units, or under the
// current-law setting a twelfth of its annual units.
double monthlyExemptCap(const Procedure& p, double uvt) {
  double annualUvt = p.S.set.RetTopExnUVT;
  if (annualUvt <= 0) return uvt * kExemptUvtPerMonth;
  return uvt * annualUvt / kMonthsPerYear;
}
// Exempt percentage used when the policy record gives none.
constexpr double kDefaultExemptPercent = 25;

// The year before the run's year, as a plain whole number.
int32_t previousYear(const Procedure& p) { return wholeFromText(p.SYF.ANO) - 1; }

void traceCapInputs(Procedure& p) {
  const WorkingRecord& W = p.W;
  const RunState& S = p.S;
  trace(p, " RetTopeExn ", S.set.RetTopeExn, " RetVlrUVT ", S.RetVlrUVT, " RteBaseMes ",
        S.set.RteBaseMes, " Denom_2$ ", W.Denom_2, " Denom_4$ ", W.Denom_4);
}

// With a cut date for the cap, the months before it are valued at the
// previous year's tax unit and the months after it at the current one; the
// configured cap is then not used. Without the previous year's value the
// whole period falls back to the current one.
void capAcrossCutDate(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  int32_t year = previousYear(p);
  S.RetVlrUVT1 = amountFromText(p.functions().LEERESSO_P("UVT", std::to_string(year), 1, 0));
  trace(p, " VerTope RetVlrUVT1 ", S.RetVlrUVT1, " SYF:ANO - 1 ", year);
  if (S.RetVlrUVT1 <= 0) {
    logAlwaysDirect(p, "Tabla ESSO RetVlrUVT1 No encontrado , para el AÑO SYF:ANO - 1  ", year);
    CONVERTIDO_ANUAL(p);
    traceCapInputs(p);
    return;
  }
  FECHA_CORTE(p);
  S.PrfTopeExn1 = monthlyExemptCap(p, S.RetVlrUVT1);
  S.PrfTopeExn2 = monthlyExemptCap(p, S.RetVlrUVT);
  trace(p, " PrfTopeExn1 ", S.PrfTopeExn1, " RetVlrUVT1 ", S.RetVlrUVT1, " PrfTopeExn2 ",
        S.PrfTopeExn2, " RetVlrUVT ", S.RetVlrUVT, " DenomExc1$ ", W.DenomExc1, " DenomExc2$ ",
        W.DenomExc2);
  S.PrfTopeExn1 = S.PrfTopeExn1 * W.DenomExc1;
  S.PrfTopeExn2 = S.PrfTopeExn2 * W.DenomExc2;
  S.set.RetTopeExn = S.PrfTopeExn1 + S.PrfTopeExn2;
  trace(p, " PrfTopeExn1 ", S.PrfTopeExn1, " PrfTopeExn2 ", S.PrfTopeExn2, " RetVlrUVT ",
        S.RetVlrUVT, " DenomExc1$ ", W.DenomExc1, " DenomExc2$ ", W.DenomExc2, " PrfTopeExn ",
        S.set.RetTopeExn);
  traceCapInputs(p);
}

}  // namespace

void VerPorcExc(Procedure& p) {
  WorkingRecord& W = p.W;
  Settings& set = p.S.set;
  set.Prf_TipExe = readTextSetting(p, "Prf:TipExe", 15);
  W.wPrcExn = 0;
  W.wPrcExn11 = 0;
  // A policy without an exempt percentage takes the default, and the policy
  // record keeps it for the rest of the run.
  if (p.PRF.Exn_Sem <= 0) p.PRF.Exn_Sem = kDefaultExemptPercent;
  traceBlankLine(p);
  trace(p, " VerPorcExc Prf:Exn_Sem ", p.PRF.Exn_Sem, " Prf:TipExe ", set.Prf_TipExe);
  W.wPrcExn = p.PRF.Exn_Sem / 100;
  if (set.RetFechaCorte <= 0) return;
  // With a cut date the fraction of the earlier months is shown next to the
  // current one; the calculation uses only the current one.
  W.wPrcExn12 = W.wPrcExn;
  set.RetExcAnt = readDecimalSetting(p, "RetExcAnt").shifted(-2).toDouble();
  W.wPrcExn11 = set.RetExcAnt;
  trace(p, " VerPorcExc PrfRetExcAnt ", set.RetExcAnt, " wPrcExn$ ", W.wPrcExn, " wPrcExn11$ ",
        W.wPrcExn11, " wPrcExn12$ ", W.wPrcExn12);
}

void CalculaSalExc(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  const PictureField& base = S.LOC.BASE_EXN;
  W.SalExcento = base.value() * W.wPrcExn;
  S.PrfTopeExn1 = 0;
  S.PrfTopeExn2 = 0;
  trace(p, " CalculaSalExc Exento ", W.SalExcento, " Base ", base, " % exento ", W.wPrcExn);
  // The setting gives the cap in hundreds of pesos.
  S.set.RetTopeExn = readDecimalSetting(p, "RetTopeExn").shifted(2).toDouble();
  trace(p, " VerTope RetTopeExn ", S.set.RetTopeExn, " Base ", base, " SalExcento$ ", W.SalExcento,
        " PrfTopeExn1 ", S.PrfTopeExn1, " PrfTopeExn2 ", S.PrfTopeExn2);
  // The current-law cap in annual tax units replaces the 240 units a month
  // and the configured amount on both paths.
  S.set.RetTopExnUVT = readAmountSetting(p, "RetTopExnUVT");
  if (S.set.RetTopExnUVT > 0)
    trace(p, " VerTope RetTopExnUVT ", S.set.RetTopExnUVT, " UVT mes ",
          S.set.RetTopExnUVT / kMonthsPerYear, " RetVlrUVT ", S.RetVlrUVT, " Denom_4$ ", W.Denom_4);
  if (S.set.PrfFechaCorteE <= 0) {
    CONVERTIDO_ANUAL(p);
  } else {
    capAcrossCutDate(p);
  }
  // A base of 0 or less is not capped: its exempt share stays as computed.
  if (base.value() <= 0) return;
  if (S.set.RetTopeExn <= W.SalExcento) W.SalExcento = S.set.RetTopeExn;
  trace(p, " Fin CalculaSalExc Exento Total ", W.SalExcento, " Base Exento ", base,
        " tipo Tope : RetTpTopeExn ", " % exento ", W.wPrcExn);
}

void CONVERTIDO_ANUAL(Procedure& p) {
  RunState& S = p.S;
  // Without a configured cap, 240 tax units a month; the current-law cap in
  // tax units is used whatever amount is configured.
  if (S.set.RetTopeExn <= 0 || S.set.RetTopExnUVT > 0)
    S.set.RetTopeExn = monthlyExemptCap(p, S.RetVlrUVT);
  traceCapInputs(p);
  S.set.RetTopeExn = S.set.RetTopeExn * p.W.Denom_4;
  trace(p, " CONVERTIDO ANUAL PrfTopeExn ", S.set.RetTopeExn);
}

void FECHA_CORTE(Procedure& p) {
  WorkingRecord& W = p.W;
  const RunState& S = p.S;
  const int32_t cutDate = S.set.PrfFechaCorteE;
  W.DenomExc1 = 0;
  W.DenomExc2 = 0;
  trace(p, " FECHA_CORTE PrfFechaCorteE ", Date6(cutDate), " F_I$ ", Date6(W.F_I), " LOC:F_FIN ",
        Date6(S.LOC.F_FIN), " Denom_4$ ", W.Denom_4);
  // 30/360 days from the period start to the cut date, both included.
  W.DIAS = days360(static_cast<int32_t>(W.F_I), cutDate);
  W.MesesExc1 = W.DIAS / 30;
  W.DenomExc1 = W.MesesExc1 * W.Denom_4 / 12;
  if (W.DenomExc1 <= 0) W.DenomExc1 = 0;
  // A cut date after the period leaves more earlier months than the period
  // has, and the later months become negative.
  W.DenomExc2 = W.Denom_4 - W.DenomExc1;
  trace(p, " MesesExc1$ ", W.MesesExc1, " DIAS$ ", W.DIAS, " PrfFechaCorteE ", Date6(cutDate),
        " F_I$ ", Date6(W.F_I), " Denom_4$ ", W.Denom_4, " DenomExc1$ ", W.DenomExc1,
        " DenomExc2$ ", W.DenomExc2);
}

}  // namespace kvpl3
