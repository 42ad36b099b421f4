/*
 * Describes the settings of the calculation in one table and answers lookups by key. Each entry
 * tells what kind of value a setting takes, what a blank or 0 stands for, an example and the step
 * it belongs to. findSetting wants the key exactly as written in the table; nearestSettingKey is
 * the way out for a key it does not find, and proposes the closest one by edit distance, ignoring
 * letter case. The table is constant, so the pointers and views handed out refer to its entries
 * and need no release.
 */
#include "platform/store/setting_catalog.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kvpl3::store {

namespace {

using K = SettingKind;
using U = SettingUnit;

// The steps of the calculation, as the guide names them.
constexpr std::string_view kRun = "validación de la corrida";
// By their texts two of these settings work as a pair: RettopProc1 counts only under rule A of
// RetSemPm1Ps4. Left at 0 it means 360 days, so a procedure 1 employee with 359 days worked is not
// updated and gets a percentage of 0, while one with 360 passes to procedure 2.
constexpr std::string_view kEmployee = "ciclo por empleado";
// The zeros form a chain: RetSemDenD falls back to RetSemDenP, which falls back to RetSemDenB, as
// RetSemDenS does. With RetSemDenB at 12, RetSemDenP at 6 and the others at 0, RetSemDenD is 6 and
// RetSemDenS is 12. A changed fallback must be changed in the blank-value text of each setting
// that leans on it.
constexpr std::string_view kDenominators = "denominadores";
// RetSemPm1Ps3 turns this step on; the other two settings say which absences count, and a blank
// RteAgrup_Cpt_Au leaves none to deduct.
constexpr std::string_view kAbsences = "revisión de ausencias";
// The groupings here may be left blank, each with its own result: RetSemBas gives an income of 0,
// the others just leave their part out.
constexpr std::string_view kIncome = "bases acumuladas";
// Mind the units: RetTopTik is in centavos, so its example 142350000 stands for 1,423,500 pesos,
// and it matters only where a cap's unit is Informado. For the divisor, a RetDivTik above 0 wins
// over RetTipDivTik: with 12 and "3" the bonuses are divided by 12, not by Denom_3.
constexpr std::string_view kBonus = "deducción por bonos";
// RetSemPen is also the whole from which RetSemVol, filed under the global cap, marks off the
// voluntary part; the two texts have to agree.
constexpr std::string_view kPension = "deducciones obligatorias";
// Marks PrfAgr_Ded_Sl alone. The similar key PrfAgrup_Cpt_Sl belongs to mandatory health, although
// both stand in the same block of the table.
constexpr std::string_view kHealth = "deducciones de salud";
// The health period has its own dates and takes those of the run's period where they are blank.
// Prf:FechafinN is used only through Prf:VerPerAct, so neither text makes sense without the other.
constexpr std::string_view kMandatoryHealth = "salud obligatoria";
// The caps for the period grow with Denom_2 when left at 0: at 12 months, 16 UVT a month make the
// 192 of TopSalud and 32 make the 384 of TopDepend. RetTopViv is in pesos a month instead; its
// example 5237400 is 100 UVT at the example value of RetVlrUVT, 52374.
constexpr std::string_view kWorker = "variables del trabajador";
// RetTopeExn is in hundreds of pesos, unlike the other amounts: 240 UVT at 52374 are 12,569,760
// pesos, or 125697.6 hundreds, which gives its example 125698. A RetTopExnUVT above 0 replaces
// both that setting and the 240 UVT a month.
constexpr std::string_view kExempt = "renta exenta";
// The percentage and the absolute cap are switched off separately, each by its own 0.
constexpr std::string_view kGlobal = "tope global";
// Marks settings that are only shown in the trace. They stand in the table among the settings of
// other steps, so the step of an entry has to be read from its own field, not from the block it is
// in.
constexpr std::string_view kTrace = "traza";

// Values go by position: key, kind, unit, what to write, what a blank or 0 means, an example, the
// step and the explanation. Adjacent texts of the same type can be swapped without the compiler
// noticing. Keys must be unique, since findSetting stops at the first match, and their mixed
// letter case (PRf:NPAG, PRF:Vrb_Dep, Prf:TipCld) is part of the key. The texts name other
// settings by key, so renaming one means searching the texts too. The order also decides ties in
// nearestSettingKey.
const std::vector<SettingInfo> kCatalog = {
    // ---- the run
    {"RetDebug", K::Whole, U::None, "número", "0: sin traza", "1", kRun,
     "1 escribe en la bitácora la traza detallada de cada empleado; 0 la apaga."},
    {"RetDebugEmp", K::Text, U::None, "código de empleado", "en blanco: ninguno", "E0002", kRun,
     "Empleado cuyo cálculo se escribe en la traza aunque RetDebug esté en 0."},
    // ---- income
    {"RetSemBas", K::Group, U::None, "agrupación", "en blanco: ingreso 0", "INGR", kIncome,
     "Agrupación de los conceptos del ingreso laboral del período."},
    {"RetAgrupa_2", K::Group, U::None, "agrupación", "en blanco: sin Base 2", "BAS2", kIncome,
     "Agrupación de la Base 2 del ingreso."},
    {"RetAgrupa_Int", K::Group, U::None, "agrupación", "en blanco: sin intereses", "INTE", kIncome,
     "Agrupación de los intereses del período."},
    {"RetAgrupa_Otr", K::Group, U::None, "agrupación", "en blanco: sin otros ingresos", "OTRI",
     kIncome, "Agrupación de otros ingresos del período."},
    {"RetSemPm1Ps1", K::Code, U::None, "código: I", "en blanco: sin reducción", "I", kIncome,
     "\"I\" aplica la reducción del salario integral a los empleados cuya relación laboral "
     "(EMP.REL_LABORAL) es la de salario integral (VSY.REL_SALIN)."},
    {"RetSemPm1Ps2", K::Code, U::None, "código: E", "en blanco: factor de VSY", "E", kIncome,
     "\"E\" (mayúscula) usa el factor prestacional del empleado (EMP.FACT_PREST) en lugar del "
     "de VSY.PORC_SAL_INT."},
    // ---- denominators
    {"RetSemDenB", K::Whole, U::Months, "meses", "0", "12", kDenominators,
     "Meses del denominador base (Denom_1); también el de los otros denominadores en 0."},
    {"RetSemDenP", K::Whole, U::Months, "meses", "0: RetSemDenB", "12", kDenominators,
     "Meses por los que se promedia el ingreso (Denom_2)."},
    {"RetSemDenS", K::Whole, U::Months, "meses", "0: RetSemDenB", "12", kDenominators,
     "Meses por los que se promedia la salud obligatoria (Denom_3)."},
    {"RetSemDenD", K::Whole, U::Months, "meses", "0: RetSemDenP", "12", kDenominators,
     "Meses de la renta exenta y de los topes anuales (Denom_4)."},
    {"RetDen1Prop", K::Code, U::None, "código: P, PM o PC", "en blanco: sin prorrateo", "P",
     kDenominators,
     "Prorrateo de los denominadores de quien ingresó dentro del período: P, la parte del año "
     "que trabajó; PM y PC, lo mismo solo para un denominador de 13 con más de 330 o 359 días; "
     "en blanco, los días trabajados divididos por 30."},
    {"Prf:TipCld", K::Code, U::None, "código: J", "en blanco: meses de 30 días", "J", kDenominators,
     "\"J\" cuenta días calendario reales (año de 365 días); otro valor cuenta meses de 30 "
     "días (año de 360)."},
    {"RetFechaCorte", K::Day, U::None, "fecha", "en blanco: sin corte", "2026-01-01", kDenominators,
     "Fecha que divide el período en dos partes, cada una con sus denominadores y sus "
     "aportes."},
    {"RetSinDivDen", K::Code, U::None, "código: S", "en blanco: se dividen", "S", kDenominators,
     "\"S\": con fecha de corte, cada parte conserva el denominador entero en lugar de "
     "dividirlo."},
    // ---- absences
    {"RetSemPm1Ps3", K::Code, U::None, "código: A", "en blanco: sin revisión", "A", kAbsences,
     "\"A\" descuenta de los denominadores los días de ausencia del período."},
    {"RetTipAu", K::Code, U::None, "tipo de ausencia (4)", "en blanco: M", "LNR", kAbsences,
     "Tipo de ausencia (AUSENCIAS.TIPO) cuyos días se descuentan."},
    {"RteAgrup_Cpt_Au", K::Group, U::None, "agrupación", "en blanco: sin ausencias", "AUSE",
     kAbsences, "Agrupación de los conceptos de ausencia."},
    // ---- the employee cycle
    {"RetVlrUVT", K::Amount, U::TaxUnitValue, "pesos", "0: falta la UVT", "52374", kEmployee,
     "Valor de la UVT con el que se calcula cada empleado y el encabezado del reporte; debe "
     "ser la UVT del año en PARAM_TRIB."},
    {"RetSinActEMP", K::Code, U::None, "código: S o V", "en blanco: se actualiza", "S", kEmployee,
     "\"S\" o \"V\": la corrida calcula y reporta, pero no cambia el porcentaje guardado en "
     "EMP."},
    {"RetSemPm1Ps4", K::Code, U::None, "código: S, C, N, A o E", "en blanco: sin regla", "A",
     kEmployee,
     "Regla de los empleados de procedimiento 1 (EMP.PROCEDIMTO = 1): S los omite; C los "
     "calcula sin actualizar EMP; N tampoco actualiza y reporta el porcentaje en 0; A, con "
     "menos días laborados que RettopProc1, no actualiza y deja el porcentaje en 0, si no los "
     "pasa a procedimiento 2; E los pasa a procedimiento 2 si el período empieza en diciembre, "
     "si no deja el porcentaje en 0."},
    {"RettopProc1", K::Whole, U::Days, "días", "0: 360", "360", kEmployee,
     "Con la regla A de RetSemPm1Ps4, días laborados por debajo de los cuales el empleado "
     "de procedimiento 1 no se actualiza."},
    {"PRf:NPAG", K::Code, U::None, "código: S", "en blanco: se calcula", "S", kEmployee,
     "\"S\" (mayúscula) omite a todos los empleados del concepto."},
    {"RteTopDias", K::Whole, U::Days, "días", "0: sin mínimo", "180", kEmployee,
     "Días mínimos en el período, contados desde la fecha de antigüedad; con menos, el "
     "empleado se omite."},
    {"RteBaseMes", K::Text, U::None, "texto (4)", "en blanco", "MES", kTrace,
     "Solo se muestra en la traza; no cambia el cálculo."},
    // ---- bonus deduction
    {"RetAgTik", K::Group, U::None, "agrupación", "en blanco: sin bonos", "BONO", kBonus,
     "Agrupación de los bonos que se restan del ingreso."},
    {"RetTipDivTik", K::Code, U::None, "código: 2 o 3", "en blanco: Denom_1", "2", kBonus,
     "Divisor de los bonos: 2 es Denom_2, 3 es Denom_3, otro valor Denom_1."},
    {"RetDivTik", K::Amount, U::Months, "meses", "0: el de RetTipDivTik", "12", kBonus,
     "Divisor fijo de los bonos; mayor que 0 reemplaza al de RetTipDivTik."},
    {"RetAgBaseTik", K::Group, U::None, "agrupación", "en blanco: sin tope", "BTIK", kBonus,
     "Agrupación de la base con la que se comparan los topes de los bonos."},
    {"RetFactPres", K::Code, U::None, "código: S", "en blanco: S", "S", kBonus,
     "\"S\": en salario integral, la base del tope se reduce con el factor prestacional."},
    {"RetSalTopeBas", K::Text, U::None, "unidad", "en blanco: UVT", "UVT", kBonus,
     "Unidad del tope de la base: UVT, Legal, Empresa, Convencional (salarios mínimos de VSY) "
     "o Informado (RetTopTik)."},
    {"RetNSalTopeBas", K::Amount, U::None, "unidades de RetSalTopeBas", "0: 310", "310", kBonus,
     "Cuántas unidades de RetSalTopeBas tiene el tope de la base."},
    {"RetTopTik", K::Amount, U::None, "centavos", "0: salario mínimo convencional", "142350000",
     kBonus, "Valor de la unidad Informado, en centavos (se divide por 100)."},
    {"RetSalTopeTik", K::Text, U::None, "unidad", "en blanco: UVT", "UVT", kBonus,
     "Unidad del tope de los bonos, como RetSalTopeBas."},
    {"RetNSalTopeTik", K::Amount, U::None, "unidades de RetSalTopeTik", "0: 41", "41", kBonus,
     "Cuántas unidades de RetSalTopeTik tiene el tope de los bonos."},
    // ---- pension and AFC
    {"RetSemPen", K::Group, U::None, "agrupación", "en blanco: sin aportes", "PENS", kPension,
     "Agrupación de los aportes a pensión y AFC, obligatorios y voluntarios, que se restan "
     "del ingreso."},
    {"RetTopeDedObl", K::Code, U::None, "código: S", "en blanco: S", "S", kPension,
     "\"S\" (mayúscula) limita esos aportes a PRF.PRC_OBL % del ingreso."},
    {"TopDed", K::Amount, U::Uvt, "UVT", "0: 3800", "3800", kPension,
     "Tope legal de los aportes a pensión y AFC en el período."},
    // ---- health
    {"PrfAgr_Ded_Sl", K::Group, U::None, "agrupación", "en blanco: sin deducción", "DSAL", kHealth,
     "Agrupación de las deducciones de salud pagadas en el período."},
    {"PrfAgrup_Cpt_Sl", K::Group, U::None, "agrupación", "en blanco: sin salud obligatoria", "SALU",
     kMandatoryHealth, "Agrupación de los aportes obligatorios a salud del empleado."},
    {"Prf:VaribSldObl", K::Text, U::None, "nombre de variable", "en blanco: no se escribe", "SALUD",
     kMandatoryHealth, "Variable de EMV en la que la corrida escribe el aporte mensual a salud."},
    {"Prf:Fechaini", K::Day, U::None, "fecha", "en blanco: inicio del período", "2025-12-01",
     kMandatoryHealth, "Primer día del período de la salud obligatoria."},
    {"Prf:Fechafin", K::Day, U::None, "fecha", "en blanco: fin del período", "2026-11-30",
     kMandatoryHealth, "Último día del período de la salud obligatoria."},
    {"Prf:NoVerAnt", K::Code, U::None, "código: S", "en blanco: regla amplia", "S",
     kMandatoryHealth,
     "\"S\" (mayúscula): el denominador de salud se ajusta solo cuando la antigüedad cae "
     "dentro del período de salud."},
    {"Prf:SldVlrCero", K::Code, U::None, "código: S", "en blanco: no", "S", kMandatoryHealth,
     "\"S\": un total de salud de 0 también se revisa y se escribe (como 0)."},
    {"Prf:VerPerAct", K::Code, U::None, "código: S", "en blanco: no", "S", kMandatoryHealth,
     "\"S\" (mayúscula): si la antigüedad pasa el fin del período de salud, el fin es "
     "Prf:FechafinN."},
    {"Prf:FechafinN", K::Day, U::None, "fecha", "en blanco", "2026-12-31", kMandatoryHealth,
     "Fin del período de salud que usa Prf:VerPerAct."},
    // ---- worker variables
    {"TopSalud", K::Amount, U::Uvt, "UVT en el período", "0: 16 por mes (Denom_2)", "192", kWorker,
     "Tope de la salud prepagada."},
    {"RetTopViv", K::Amount, U::Pesos, "pesos al mes", "0: 100 UVT", "5237400", kWorker,
     "Tope mensual de los intereses de vivienda."},
    {"RetAgrupBaseViv", K::Group, U::None, "agrupación", "en blanco: variable del trabajador",
     "VIVI", kWorker,
     "Agrupación de los pagos de vivienda; si tiene pagos en el período, su promedio mensual "
     "reemplaza el valor que declaró el trabajador."},
    {"PRF:Vrb_Dep", K::Whole, U::None, "número de variable", "0: sin dependientes", "3", kWorker,
     "Número de la variable del trabajador (VARTRAB.NUMERO) que declara dependientes."},
    {"TopDepend", K::Amount, U::Uvt, "UVT en el período", "0: 32 por mes (Denom_2)", "384", kWorker,
     "Tope de la deducción por dependientes."},
    {"PorcDep", K::Amount, U::Percent, "porcentaje", "0: 10", "10", kWorker,
     "Porcentaje del ingreso bruto que se deduce por dependientes."},
    {"Ret:DenDep", K::Text, U::None, "texto (4)", "en blanco", "DV", kTrace,
     "Solo se muestra en la traza; no cambia el cálculo."},
    // ---- exempt income
    {"RetTopeExn", K::Amount, U::None, "cientos de pesos al mes", "0: 240 UVT al mes", "125698",
     kExempt, "Tope mensual de la renta exenta del 25 %, en cientos de pesos."},
    {"PrfFechaCorteE", K::Day, U::None, "fecha", "en blanco: sin corte", "2026-01-01", kExempt,
     "Fecha de corte de la renta exenta: los meses antes usan la UVT del año anterior y los "
     "de después la del año, a 240 UVT al mes."},
    {"RetExcAnt", K::Amount, U::Percent, "porcentaje", "0", "25", kExempt,
     "Con fecha de corte (RetFechaCorte), porcentaje exento de la parte anterior al corte."},
    {"Prf:TipExe", K::Text, U::None, "texto (15)", "en blanco", "LEY2277", kTrace,
     "Solo se muestra en la traza; no cambia el cálculo."},
    {"RetTopExnUVT", K::Amount, U::Uvt, "UVT al año", "0: apagado", "790", kExempt,
     "Tope anual de la renta exenta del 25 % de la Ley 2277 de 2022 (790); reemplaza los 240 "
     "UVT al mes y RetTopeExn."},
    // ---- the global cap
    {"RetTopGlbPor", K::Amount, U::Percent, "porcentaje", "0: apagado", "40", kGlobal,
     "Tope de rentas exentas y deducciones juntas, como porcentaje del ingreso neto (Ley 2277 "
     "de 2022: 40)."},
    {"RetTopGlbUVT", K::Amount, U::Uvt, "UVT al año", "0: apagado", "1340", kGlobal,
     "Tope absoluto de rentas exentas y deducciones juntas (Ley 2277 de 2022: 1340)."},
    {"RetSemVol", K::Group, U::None, "agrupación", "en blanco: todo es obligatorio", "VOLU",
     kGlobal,
     "Parte voluntaria de la agrupación RetSemPen (pensión voluntaria y AFC), que el tope "
     "global cuenta como renta exenta."},
};

// Works on single bytes; the cast to unsigned char is needed because tolower is undefined for
// negative char values.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Counts the fewest insertions, deletions and replacements of one byte that turn a into b. A
// single row of the usual table is enough: before each pass row[j] holds the distance from the
// first i - 1 bytes of a to the first j bytes of b. Two swapped neighbours count as 2, not 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  // From an empty a, reaching the first j bytes of b takes j insertions; with a empty this row is
  // already the answer.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Saves the previous row's value at j - 1, which the next line and the inner loop overwrite
    // before it is needed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      // The three choices are deleting a[i - 1], inserting b[j - 1], and replacing one with the
      // other, free when they are equal. For "ab" and "ac" the last cell is min(1 + 1, 1 + 1, 0 +
      // 1) = 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

const std::vector<SettingInfo>& settingCatalog() { return kCatalog; }

// Letter case counts here: "retvlruvt" gives nullptr, although nearestSettingKey then finds
// RetVlrUVT at distance 0.
const SettingInfo* findSetting(std::string_view key) {
  for (const SettingInfo& setting : kCatalog)
    if (setting.key == key) return &setting;
  return nullptr;
}

// Allows a third of the asked key's length in changes, but at least 1. "RetVlUVT" has 8 bytes, so
// up to 2 are allowed, and RetVlrUVT at distance 1 is returned. An empty key gets nullopt: the
// limit is 1 and the shortest key, TopDed, is 6 away.
std::optional<std::string_view> nearestSettingKey(std::string_view key) {
  std::string wanted = lower(key);
  std::optional<std::string_view> best;
  std::size_t bestDistance = 0;
  for (const SettingInfo& setting : kCatalog) {
    std::size_t distance = editDistance(wanted, lower(setting.key));
    // Strictly less, so the first entry wins a tie: "Prf:Fecha" is 3 away from both Prf:Fechaini
    // and Prf:Fechafin, just within its limit of 9 / 3 = 3, and Prf:Fechaini is returned. Testing
    // best first lets the first entry in, whatever its distance.
    if (!best || distance < bestDistance) {
      best = setting.key;
      bestDistance = distance;
    }
  }
  // Farther than a third of the key is another word, not a slip.
  if (!best || bestDistance > std::max<std::size_t>(1, key.size() / 3)) return std::nullopt;
  // The view refers to the table's entry, in its original letter case, not to the lowered copies,
  // which are gone by now.
  return best;
}

}  // namespace kvpl3::store
