#include "denominators/denominators.h"

#include "denominators/absences.h"
#include "run/core/procedure.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

namespace {

// Calendar mode "J" (either letter case) counts real calendar days on a
// 365-day year; any other value counts 30-day months on a 360-day year.
bool calendarDaysMode(const Procedure& p) { return upper(clip(p.S.set.Prf_TipCld)) == "J"; }

int32_t wholePeriodDays(const Procedure& p) { return calendarDaysMode(p) ? 365 : 360; }

// The settings as the trace shows them: the proration mode with its four
// characters, the calendar mode and the split switch with one.
Fit prorationModeShown(const Procedure& p) { return Fit(p.S.set.RetDen1Prop, 4); }
Fit calendarModeShown(const Procedure& p) { return Fit(p.S.set.Prf_TipCld, 1); }
Fit splitSwitchShown(const Procedure& p) { return Fit(p.S.set.RetSinDivDen, 1); }

// "S" in either letter case keeps the whole denominators in both halves of
// the split instead of dividing them.
bool keepWholeDenominators(const Procedure& p) { return upper(clip(p.S.set.RetSinDivDen)) == "S"; }

// In the real-day mode an exact (upper-case) "P" takes the month count
// DIAS / 30 and everything else the share of a 365-day year.
void prorateCalendarDays(Procedure& p) {
  WorkingRecord& W = p.W;
  // Dates kept in REALs count as their whole day numbers.
  W.DIAS =
      static_cast<double>(static_cast<int32_t>(W.FECHA_FINAL)) - static_cast<int32_t>(W.F_I) + 1;
  if (clipped(p.S.set.RetDen1Prop) == "P") {
    W.DENOMG = W.DIAS / 30;
    return;
  }
  W.DENOMG = W.DIAS * W.DENOMG / 365;
}

// The 30-day mode caps the end day at 30 (the start day is never capped).
// Here "P", blank-trimmed and in either case, takes the share of a 360-day
// year; "PM" and "PC" take it only for a denominator of 13 over more than
// 330 or 359 days; every other case takes the month count DIAS / 30.
void prorateThirtyDayMonths(Procedure& p) {
  WorkingRecord& W = p.W;
  CalendarDate start = calendarOf(static_cast<int32_t>(W.F_I));
  CalendarDate end = calendarOf(static_cast<int32_t>(W.FECHA_FINAL));
  W.DIA_FIN = end.day > 30 ? 30 : end.day;
  end.day = W.DIA_FIN;
  W.DIAS = days360(start, end);
  trace(p, " EPrfDen1Prop DIAS$ ", W.DIAS, " DENOMG$ ", W.DENOMG, " PrfDen1Prop ",
        prorationModeShown(p));

  const std::string mode = upper(clip(p.S.set.RetDen1Prop));
  const bool proportional = mode == "P" || (mode == "PM" && W.DENOMG == 13 && W.DIAS > 330) ||
                            (mode == "PC" && W.DENOMG == 13 && W.DIAS > 359);
  W.DENOMG = proportional ? W.DIAS * W.DENOMG / 360 : W.DIAS / 30;
}

// A hire inside the period: each denominator is prorated from the seniority
// date to the end of the period, and its day base becomes the days counted.
void prorateForHire(Procedure& p, double& denominator, int32_t& dayBase) {
  p.W.DENOMG = denominator;
  p.W.FECHA_FINAL = p.S.LOC.F_FIN;
  PROPDENO_(p);
  denominator = p.W.DENOMG;
  dayBase = static_cast<int32_t>(p.W.DIAS);
}

// First half of the cut-off split: F_I to the cut-off date, in 30-day
// months whatever the calendar mode, with neither day capped.
void splitBeforeCutOff(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  W.DIAS = days360(static_cast<int32_t>(W.F_I), set.RetFechaCorte);
  W.Meses = W.DIAS / 30;
  W.Denombase11 = W.Meses;
  W.Denom11 = W.Meses * W.Denom_1 / 12;
  if (W.Denom11 <= 0) W.Denom11 = 0;
  W.Denom12 = W.Denom_1 - W.Denom11;
  trace(p, " Meses$ ", W.Meses, " DIAS$ ", W.DIAS, " PrfFechaCorte ", Date6{set.RetFechaCorte},
        " f_I$ ", Date6{W.F_I}, " Denom_1$ ", W.Denom_1, " Denom11$ ", W.Denom11, " Denom12$ ",
        W.Denom12);
  if (!keepWholeDenominators(p)) return;
  W.Denom11 = W.Denom_1;
  W.Denom12 = W.Denom_1;
  trace(p, " RetSinDivDen ", splitSwitchShown(p), " Denom11$ ", W.Denom11, " Denom12$ ", W.Denom12);
}

// Second half: the day after the cut-off to the end of the period. Denom21
// holds the months after the cut-off scaled by Denom_1 (not Denom_2), and
// Denom22 the rest of Denom_2.
void splitAfterCutOff(Procedure& p) {
  WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  W.F_CORTE1 = static_cast<double>(set.RetFechaCorte) + 1;
  W.DIAS = days360(static_cast<int32_t>(W.F_CORTE1), p.S.LOC.F_FIN);
  W.Meses = W.DIAS / 30;
  W.Denombase21 = W.Meses;
  W.Denom21 = W.Meses * W.Denom_1 / 12;
  if (W.Denom21 <= 0) W.Denom21 = 0;
  W.Denom22 = W.Denom_2 - W.Denom21;
  trace(p, " Meses$ ", W.Meses, " DIAS$ ", W.DIAS, " PrfFechaCorte ", Date6{set.RetFechaCorte},
        " f_I$ ", Date6{W.F_I}, " Denom_1$ ", W.Denom_1, " Denom21$ ", W.Denom21, " Denom_2$ ",
        W.Denom_2, " Denom22$ ", W.Denom22);
  if (keepWholeDenominators(p)) {
    W.Denom21 = W.Denom_2;
    W.Denom22 = W.Denom_2;
    trace(p, " RetSinDivDen ", splitSwitchShown(p), " Denom21$ ", W.Denom21, " Denom22$ ",
          W.Denom22);
  }
  trace(p, " RetSinDivDen ", splitSwitchShown(p), " Denom11$ ", W.Denom11, " Denom12$ ", W.Denom12);
}

}  // namespace

void PROPDENO_(Procedure& p) {
  if (calendarDaysMode(p))
    prorateCalendarDays(p);
  else
    prorateThirtyDayMonths(p);
  trace(p, " EN PROPDENO_ FECHA FINAL ", Date6{p.W.FECHA_FINAL}, " FECHA INICIAL ", Date6{p.W.F_I},
        " DIAS$ ", p.W.DIAS, " DENOMG$ ", p.W.DENOMG, " PrfDen1Prop ", prorationModeShown(p));
}

void calculaDenominadores(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  const Settings& set = S.set;
  const int32_t seniority = p.EMP.F_ANTIGUEDAD;

  traceBlankLine(p, 35);
  trace(p, " Inicia calculaDenominadores PrfDenomina_1 ", set.RetSemDenB, " PrfDenomina_2 ",
        set.RetSemDenP, " PrfDenomina_3 ", set.RetSemDenS, " PrfDenomina_4 ", set.RetSemDenD);

  // The month counts of the settings. Denom_4 falls back to the setting of
  // Denom_2 (not to Denom_2 itself); a result of 0 or less is repaired below.
  W.Denom_1 = set.RetSemDenB;
  S.LOC.DENOM_1.set(static_cast<double>(set.RetSemDenB));
  W.Denom_2 = set.RetSemDenP >= 1 ? set.RetSemDenP : set.RetSemDenB;
  W.Denom_4 = set.RetSemDenD >= 1 ? set.RetSemDenD : set.RetSemDenP;
  trace(p, " CalculaDenominadores antes de EMP:F_ANTIGUEDAD ", Date6{seniority}, " LOC:F_INI ",
        Date6{S.LOC.F_INI}, " Prf:TipCld ", calendarModeShown(p), " DENOM_1$ ", W.Denom_1,
        " Denom_2$ ", W.Denom_2, " PrfDen1Prop ", prorationModeShown(p), " Denom_4$ ", W.Denom_4);

  S.DIASDEN1 = S.DIASDEN2 = S.DIASDEN4 = wholePeriodDays(p);
  trace(p, " EMP:F_ANTIGUEDAD ", Date6{seniority}, " LOC:F_INI ", Date6{S.LOC.F_INI}, " F_I$ ",
        Date6{W.F_I});

  // Hired inside the period: the employee's period starts at the seniority
  // date and every denominator covers only the days from there to the end.
  if (seniority > S.LOC.F_INI) {
    S.LOC.MOVDEN = 1;
    W.F_I = seniority;
    prorateForHire(p, W.Denom_1, S.DIASDEN1);
    prorateForHire(p, W.Denom_2, S.DIASDEN2);
    prorateForHire(p, W.Denom_4, S.DIASDEN4);
    S.LOC.DENOM_1.set(W.Denom_1);
  }

  trace(p, " Prf:TipCld ", calendarModeShown(p), " DIASDEN1 ", S.DIASDEN1, " DIASDEN2 ", S.DIASDEN2,
        " F_I$ ", Date6{W.F_I});
  if (W.Denom_2 <= 0) W.Denom_2 = W.Denom_1;
  if (W.Denom_4 <= 0) W.Denom_4 = W.Denom_1;

  RevisaAusencias(p);

  // Denom_3 is not computed here: the line shows whatever it holds (the
  // previous employee's health denominator, 0 for the first employee).
  trace(p, " Fin calculaDenominadores DENOM_1$ ", W.Denom_1, " DENOM_2$ ", W.Denom_2, " DENOM_3$ ",
        W.Denom_3, " Denom_4$ ", W.Denom_4, " RetDen1Prop ", prorationModeShown(p), " DIAS$ ",
        W.DIAS, " RetSemDenB ", set.RetSemDenB);
  S.LOC.DENOM_1.set(W.Denom_1);

  // Without a cut-off the split fields are left alone: they keep the values
  // of the last employee that had one, and their readers test the cut-off.
  if (set.RetFechaCorte > 0) {
    splitBeforeCutOff(p);
    splitAfterCutOff(p);
  }

  trace(p, " DENOM_1$ ", W.Denom_1, " DENOM_2$ ", W.Denom_2, " Denom11$ ", W.Denom11, " Denom12$ ",
        W.Denom12, " Denom21$ ", W.Denom21, " Denom22$ ", W.Denom22, " RetSinDivDen ",
        splitSwitchShown(p), " Denombase11$ ", W.Denombase11, " Denombase21$ ", W.Denombase21);
}

}  // namespace kvpl3
