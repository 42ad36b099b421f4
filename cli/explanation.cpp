/*
 * Turns one employee's stored figures and details into an account of how the percentage came out,
 * as numbered Spanish text or as one JSON document. Both forms read the same two arrays through
 * the Figure and Detail indexes, so those numbers must match the order in which the run stored
 * them. The text form passes its numbers through the formatting helpers, while the JSON form keeps
 * them as raw numbers. Apart from the table percentage, which the text derives again to compare it
 * with the one shown, amounts are printed as stored and not recalculated.
 */
#include "cli/explanation.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kvpl3::cli {

namespace {

// The figures of a results row (host::EmployeeResult's order).
enum Figure {
  kIncome = 0,
  kOtherIncome = 1,
  kPensions = 2,
  kHousing = 3,
  kPrepaidHealth = 4,
  kDependants = 5,
  kHealth = 6,
  // Index 7 is skipped because neither account shows that figure, so the values here cannot be
  // left to count themselves.
  kBase = 8,
  kExemptSalary = 9,
  kTaxableBase = 10,
  kMonthlyBase = 11,
  kBaseUvt = 12,
  kDivisor = 13,
};

// What the pass used on its way (host::EmployeeResult's details).
enum Detail {
  kUvtValue = 0,
  kBonusDeduction = 1,
  kPensionsCap = 2,
  kHousingCap = 3,
  kPrepaidHealthCap = 4,
  kDependantsCap = 5,
  kExemptCap = 6,
  kTableRow = 7,
  kRate = 8,
  kSubtractUvt = 9,
  kAddUvt = 10,
  kTaxUvt = 11,
};

// A number the Colombian way: thousands with a point, decimals with a comma.
std::string colombian(double value, int decimals) {
  // The sign is dropped before formatting so that the grouping counts digits only. With two
  // decimals 1234567.891 becomes "1234567" and ",89"; points go in where the digits left are a
  // multiple of three, before the 2 and the 5, giving "1.234.567,89".
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
  std::string digits = text, fraction;
  std::size_t point = digits.find('.');
  if (point != std::string::npos) {
    fraction = "," + digits.substr(point + 1);
    digits.resize(point);
  }
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  // The sign is decided on the rounded text, not on the value alone: -0.3 without decimals is "0",
  // never "-0".
  bool negative = value < 0 && (grouped + fraction).find_first_not_of("0.,") != std::string::npos;
  return (negative ? "-" : "") + grouped + fraction;
}

// Rounds to whole pesos, so a quotient printed from these texts may differ slightly when redone by
// hand.
std::string pesos(double value) { return "$ " + colombian(value, 0); }
std::string decimal2(double value) { return colombian(value, 2); }
// A rate or a count of units without the decimals it does not have.
std::string plain(double value) {
  // The tolerance lets a value with a tiny binary tail still count as whole: 28 gives "28", 2.5
  // gives "2,50".
  return std::fabs(value - std::round(value)) < 1e-9 ? colombian(value, 0) : decimal2(value);
}

std::string capText(double cap, const std::string& what) {
  // A cap of zero or less adds nothing to the line. The qualifier brings its own leading blank, as
  // in " (tope por mes: $ 500.000)".
  return cap > 0 ? " (tope" + what + ": " + pesos(cap) + ")" : "";
}

}  // namespace

std::string explanationText(const store::ExportedRun& run, const store::ExportedEmployee& e) {
  const double* f = e.figures;
  const double* d = e.details;
  std::ostringstream out;
  out << "Corrida " << run.id << (run.simulation ? " (simulación)" : "") << ", concepto "
      << run.conceptCode << ", período " << run.period << "\n";
  out << "Empleado " << e.employee << ": " << e.fullName << "\n";
  out << "Porcentaje anterior " << decimal2(e.percentBefore) << " %, nuevo "
      << decimal2(e.percentStored) << " %\n\n";
  int step = 0;
  // Numbers are given as lines are written, so steps that depend on a condition leave no gap in
  // the sequence.
  auto line = [&](const std::string& text) { out << ++step << ". " << text << "\n"; };
  line("Ingresos del período: " + pesos(f[kIncome]) + ", en " + decimal2(f[kDivisor]) +
       " meses (el divisor).");
  line("Deducción por bonos (ya restada de los ingresos): " + pesos(d[kBonusDeduction]) + ".");
  line("Otros ingresos: " + pesos(f[kOtherIncome]) + ".");
  line("Aportes obligatorios a pensión: " + pesos(f[kPensions]) + capText(d[kPensionsCap], "") +
       ".");
  line("Aportes obligatorios a salud: " + pesos(f[kHealth]) + ".");
  line("Intereses de vivienda: " + pesos(f[kHousing]) + capText(d[kHousingCap], " por mes") + ".");
  line("Medicina prepagada: " + pesos(f[kPrepaidHealth]) + capText(d[kPrepaidHealthCap], "") + ".");
  line("Dependientes: " + pesos(f[kDependants]) + capText(d[kDependantsCap], "") + ".");
  line("Base, los ingresos menos aportes y deducciones: " + pesos(f[kBase]) + ".");
  line("Renta exenta: " + pesos(f[kExemptSalary]) + capText(d[kExemptCap], "") + ".");
  line("Base gravable, la base menos la renta exenta: " + pesos(f[kTaxableBase]) + ".");
  line("Base gravable mensual: " + pesos(f[kTaxableBase]) + " / " + decimal2(f[kDivisor]) + " = " +
       pesos(f[kMonthlyBase]) + ".");
  line("Base en UVT: " + pesos(f[kMonthlyBase]) + " / " + pesos(d[kUvtValue]) +
       " (valor de la UVT) = " + decimal2(f[kBaseUvt]) + " UVT.");
  // A row number above zero means the base fell in a row of the table; only then do the rate and
  // UVT details describe one.
  if (d[kTableRow] > 0) {
    line("Fila de la tabla de retención desde " + plain(d[kSubtractUvt]) + " UVT: tasa marginal " +
         plain(d[kRate]) + " %, más " + plain(d[kAddUvt]) + " UVT.");
    // Written straight to the stream, without a number, because it belongs to the step above. For
    // 200 UVT in a row from 150 at 28 % plus 10 it reads (200 − 150) × 28 % + 10 = 24 UVT, and the
    // next step then gives 24 / 200 × 100 = 12 %.
    out << "   Impuesto: (" << decimal2(f[kBaseUvt]) << " − " << plain(d[kSubtractUvt]) << ") × "
        << plain(d[kRate]) << " % + " << plain(d[kAddUvt]) << " = " << decimal2(d[kTaxUvt])
        << " UVT.\n";
    // The table's percentage is the tax over the base, both in UVT; the
    // run shows it with two decimals.
    double table = f[kBaseUvt] > 0 ? d[kTaxUvt] / f[kBaseUvt] * 100 : 0;
    // Within a hundredth the run's own percentage is printed, so that rounding does not look like
    // a disagreement: a derived 7.434 against a shown 7.44 prints 7,44. A larger gap prints the
    // derived value, and the check below then adds a step.
    bool asShown = std::fabs(table - e.percentShown) < 0.01;
    line("Porcentaje de la tabla: " + decimal2(d[kTaxUvt]) + " / " + decimal2(f[kBaseUvt]) +
         " × 100 = " + decimal2(asShown ? e.percentShown : table) + " %.");
  } else {
    line(
        "La base no cae en ninguna fila de la tabla de retención: el porcentaje de la tabla es "
        "0,00 %.");
  }
  // Repeats the comparison for both cases, with a base of zero counting as 0 % to avoid the
  // division. Without a row the table gives 0, and anything under half a hundredth still counts as
  // that.
  bool shownFromTable = d[kTableRow] > 0
                            ? std::fabs((f[kBaseUvt] > 0 ? d[kTaxUvt] / f[kBaseUvt] * 100 : 0) -
                                        e.percentShown) < 0.01
                            : std::fabs(e.percentShown) < 0.005;
  if (!shownFromTable)
    line("Por las reglas del procedimiento 1 la corrida mostró " + decimal2(e.percentShown) +
         " %.");
  // The wording follows two flags, whether the employee was updated and whether the run was a
  // simulation, but the percentage named is the stored one in all four cases.
  if (!e.updated)
    line(std::string(run.simulation ? "El empleado no se actualizaría: quedaría con "
                                    : "El empleado no se actualizó: queda con ") +
         decimal2(e.percentStored) + " %.");
  else
    line(std::string(run.simulation ? "Porcentaje que se guardaría al aplicarla: "
                                    : "Porcentaje guardado: ") +
         decimal2(e.percentStored) + " %.");
  return out.str();
}

// Keys come out in the order they are assigned, since the ordered document keeps insertion order.
// Caps are written even when zero, where the text leaves them out.
std::string explanationJson(const store::ExportedRun& run, const store::ExportedEmployee& e) {
  const double* f = e.figures;
  const double* d = e.details;
  nlohmann::ordered_json doc;
  doc["corrida"] = run.id;
  doc["simulacion"] = run.simulation;
  doc["empleado"] = e.employee;
  doc["nombre"] = e.fullName;
  doc["porcentaje_anterior"] = e.percentBefore;
  doc["porcentaje_mostrado"] = e.percentShown;
  doc["porcentaje"] = e.percentStored;
  doc["actualizado"] = e.updated;
  doc["ingresos"] = f[kIncome];
  doc["divisor"] = f[kDivisor];
  doc["deduccion_bonos"] = d[kBonusDeduction];
  doc["otros_ingresos"] = f[kOtherIncome];
  doc["aportes_pension"] = f[kPensions];
  doc["tope_aportes_pension"] = d[kPensionsCap];
  doc["aportes_salud"] = f[kHealth];
  doc["vivienda"] = f[kHousing];
  doc["tope_vivienda"] = d[kHousingCap];
  doc["salud_prepagada"] = f[kPrepaidHealth];
  doc["tope_salud_prepagada"] = d[kPrepaidHealthCap];
  doc["dependientes"] = f[kDependants];
  doc["tope_dependientes"] = d[kDependantsCap];
  doc["base"] = f[kBase];
  doc["renta_exenta"] = f[kExemptSalary];
  doc["tope_renta_exenta"] = d[kExemptCap];
  doc["base_gravable"] = f[kTaxableBase];
  doc["base_mensual"] = f[kMonthlyBase];
  doc["valor_uvt"] = d[kUvtValue];
  doc["base_uvt"] = f[kBaseUvt];
  // Without a row the key stays, with null, so a reader can tell "no row" from a row whose numbers
  // are zero.
  if (d[kTableRow] > 0)
    doc["fila_tabla"] = {
        {"tasa", d[kRate]}, {"resta_uvt", d[kSubtractUvt]}, {"suma_uvt", d[kAddUvt]}};
  else
    doc["fila_tabla"] = nullptr;
  doc["impuesto_uvt"] = d[kTaxUvt];
  return doc.dump(2) + "\n";
}

}  // namespace kvpl3::cli
