/*
 * Judges payroll data already loaded into a CheckData and returns what is wrong with it as a list
 * of findings with Spanish messages. findProblems and findWarnings are the two ways in: each fills
 * one Findings list, whose severity is fixed when it is made, by passing it through the check
 * functions, and the order of those calls is the order of the findings. No check touches a
 * database; storedTextQueries and countedQueries only build SQL text. Both ways in share
 * checkCounted and the setting catalog's findSetting, and divide the subjects between them so that
 * one fault is not reported as both severities.
 */
#include "platform/store/check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>

#include "platform/store/field_rules.h"
#include "platform/store/schema.h"
#include "platform/store/setting_catalog.h"
#include "run/core/values.h"

namespace kvpl3::store {

namespace {

// The caps that Ley 2277 de 2022 set from 2023 on, with their legal figure.
struct CurrentLawCap {
  std::string_view key;
  // Text, because it is only printed in the warning about missing caps; the stored value is
  // compared with 0, not with this figure.
  std::string_view figure;
};
// The order here is the order in which missing caps are named in the message.
constexpr std::array<CurrentLawCap, 3> kCurrentLawCaps = {
    {{"RetTopExnUVT", "790"}, {"RetTopGlbPor", "40"}, {"RetTopGlbUVT", "1340"}}};
constexpr int32_t kFirstCurrentLawYear = 2023;

// Fifteen significant digits hide the binary tail of a double and drop trailing zeros: 95.0 gives
// "95" and 0.1 gives "0.1". From 1e15 up the format turns to an exponent, which plain() avoids.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// The opening of the messages about a setting. The concept is clipped but the key stands as
// stored, so a misspelt key shows as it was typed.
std::string settingName(const SettingRow& row) {
  return "POLITICA " + clip(row.conceptCode) + " " + row.key;
}

// The key of a setting's finding: its concept and its key.
std::string settingKey(const SettingRow& row) { return clip(row.conceptCode) + " " + row.key; }

// The findings of one severity, in the order found.
class Findings {
 public:
  // The severity goes into each finding added, so a check function works for either list without
  // knowing which one it fills.
  explicit Findings(bool warning) : warning_(warning) {}
  void add(std::string code, std::string table, std::string key, std::string message) {
    // An aggregate: the values must keep the order of CheckFinding's fields.
    list_.push_back(
        {std::move(code), warning_, std::move(table), std::move(key), std::move(message)});
  }
  // A finding about a setting.
  void setting(std::string code, const SettingRow& row, std::string message) {
    add(std::move(code), "POLITICA", settingKey(row), std::move(message));
  }
  // Moves the list out, so it is the last call made on the object.
  std::vector<CheckFinding> take() { return std::move(list_); }

 private:
  bool warning_;
  std::vector<CheckFinding> list_;
};

// Gives at most one finding for a row. Day settings are tested first because they accept two
// forms, a date or a day number; the other numeric kinds accept only a number.
void checkSettingValue(const SettingRow& row, Findings& out) {
  if (isDaySettingKey(row.key)) {
    // The shape comes before the calendar: a text such as 2023-02-30 looks like a date, yet has no
    // day number of 1 or more, and gets its own code rather than "not a date".
    if (looksLikeIsoDate(row.value)) {
      if (dayNumberFromIso(row.value) < 1)
        out.setting(
            "FECHA_NO_REAL", row,
            settingName(row) + ": \"" + row.value + "\" no es una fecha real; se lee como 0");
      return;
    }
    if (!isNumberText(row.value))
      out.setting("FECHA_NO_VALIDA", row,
                  settingName(row) + ": \"" + row.value +
                      "\" no es una fecha (AAAA-MM-DD) ni un número de día; se lee como 0");
    // Day settings count as numeric in isNumericSettingKey too; going on would report the same bad
    // value a second time as NUMERO_NO_VALIDO.
    return;
  }
  if (isNumericSettingKey(row.key) && !isNumberText(row.value))
    out.setting("NUMERO_NO_VALIDO", row,
                settingName(row) + ": \"" + row.value + "\" no es un número; se lee como 0");
}

// Expects groups already clipped, as findProblems builds them, since the lookup uses a clipped
// name.
void checkSettingGroup(const SettingRow& row, const std::set<std::string>& groups, Findings& out) {
  // A longer code would be read cut, and could name another group.
  if (std::optional<TextProblem> problem = settingCodeProblem(row.key, row.value)) {
    out.setting("CODIGO_MUY_LARGO", row,
                settingName(row) + ": " + problem->what + "; " + problem->consequence);
    // A code that is too long is not looked up as well: its first characters may match a group
    // nobody meant, or miss one, and either answer would mislead.
    return;
  }
  if (!isGroupSettingKey(row.key)) return;
  std::string group = clip(cutChars(row.value, 4));
  // A blank group is accepted without a finding; only a name that leads to no group is reported.
  if (group.empty() || groups.count(group)) return;
  out.setting("AGRUPACION_SIN_CONCEPTOS", row,
              settingName(row) + ": la agrupación \"" + group +
                  "\" no tiene conceptos en AGRUPACION; su acumulado será 0");
}

// The voluntary pension and AFC group names a part of the pension and AFC
// group: a voluntary concept outside it is never taken off the income, and
// the global cap would count mandatory contributions as exempt income.
void checkVoluntaryGroup(const CheckData& data, Findings& out) {
  // Both maps go from concept to group, filled in one pass because the two settings of a concept
  // may come in either order. If a key is repeated for a concept, the last row wins.
  std::map<std::string, std::string> pensionGroup, voluntaryGroup;
  for (const SettingRow& row : data.settings) {
    std::string group = clip(cutChars(row.value, 4));
    if (row.key == "RetSemPen") pensionGroup[clip(row.conceptCode)] = group;
    // A blank voluntary group leaves nothing to compare, so such a concept never enters the map
    // and gets no finding.
    if (row.key == "RetSemVol" && !group.empty()) voluntaryGroup[clip(row.conceptCode)] = group;
  }
  // Pairs of group and concept: one set serves both to walk through the members of the voluntary
  // group and to look them up in the pension group.
  std::set<std::pair<std::string, std::string>> members;
  for (const auto& [group, conceptCode] : data.groupConcepts)
    members.emplace(clip(group), clip(conceptCode));
  for (const auto& [conceptCode, voluntary] : voluntaryGroup) {
    // A missing RetSemPen gives an empty string here, so it takes the same path as one stored
    // blank.
    std::string pension = pensionGroup[conceptCode];
    if (pension.empty()) {
      out.add("VOLUNTARIOS_SIN_PENSION", "POLITICA", conceptCode + " RetSemVol",
              "POLITICA " + conceptCode + " RetSemVol: RetSemPen está en blanco; los " +
                  "aportes de la agrupación \"" + voluntary + "\" no se restan del ingreso");
      // Without a pension group each voluntary member would fail the test below; the one finding
      // above stands for them all.
      continue;
    }
    for (const auto& [group, member] : members) {
      // With voluntary group V, pension group P and concept 310 in V, the pair (P, 310) must exist
      // too. When both settings name the same group, each member finds itself and nothing is
      // reported.
      if (group != voluntary || members.count({pension, member})) continue;
      out.add("VOLUNTARIO_FUERA_DE_PENSION", "POLITICA", conceptCode + " RetSemVol",
              "POLITICA " + conceptCode + " RetSemVol: el concepto " + member +
                  " de la agrupación \"" + voluntary + "\" no está en la agrupación \"" + pension +
                  "\" de RetSemPen; sus aportes no se restan del ingreso");
    }
  }
}

// Every concept with settings needs the UVT value that each employee's
// calculation divides by.
void checkConceptUvt(const std::vector<SettingRow>& settings, Findings& out) {
  // Two sets, because the UVT row of a concept may come after its other rows: only when all rows
  // are read is it known which concepts lack one. Sets also keep it to one finding for each
  // concept.
  std::set<std::string> concepts, withUvt;
  for (const SettingRow& row : settings) {
    concepts.insert(clip(row.conceptCode));
    // A UVT of 0, or a text read as 0, counts as missing, since it could not serve as a divisor.
    if (row.key == "RetVlrUVT" && amountFromText(row.value) > 0)
      withUvt.insert(clip(row.conceptCode));
  }
  for (const std::string& conceptCode : concepts)
    if (!withUvt.count(conceptCode))
      out.add("UVT_POLITICA_FALTA", "POLITICA", conceptCode + " RetVlrUVT",
              "POLITICA " + conceptCode +
                  " RetVlrUVT: falta el valor de la UVT (o no es mayor que 0) para el concepto");
}

// The plain form of a number for a finding: the amount read, without
// exponent or grouping.
std::string plain(double value) { return Decimal::fromDouble(value).toPlainText(); }

// A UVT is tens of thousands of pesos: a value far outside that is another
// unit or a typing slip (52.374 for 52374).
constexpr double kLowestUvt = 10000;
// Both limits are themselves plausible values. The messages in checkSettingSizes and checkUvt
// spell the range out as text, so a change here must be made there too.
constexpr double kHighestUvt = 1000000;
bool plausibleUvt(double value) { return value >= kLowestUvt && value <= kHighestUvt; }

// Keys the run does not read: a slip of a known key is a problem (the
// setting meant is missing), any other key only a warning.
void checkSettingKeys(const std::vector<SettingRow>& settings, Findings& out) {
  for (const SettingRow& row : settings) {
    // settingWarnings tests for the opposite answer of nearestSettingKey, so an unknown key ends
    // up in one of the two lists and not in both. Change the two conditions together.
    if (findSetting(row.key)) continue;
    if (std::optional<std::string_view> nearest = nearestSettingKey(row.key))
      out.setting("CLAVE_DESCONOCIDA", row,
                  settingName(row) + ": kvpl3 no lee esa clave; ¿quiso decir " +
                      std::string(*nearest) + "?");
  }
}

// Values whose size shows a wrong unit: caps in pesos where UVT are read
// and the reverse, percentages above 100, a UVT that is not one.
void checkSettingSizes(const CheckData& data, std::string_view year, Findings& out) {
  for (const SettingRow& row : data.settings) {
    const SettingInfo* setting = findSetting(row.key);
    // Without a catalog entry there is no unit to judge by, and a text that is no number has no
    // size; both cases are left to checkSettingKeys and checkSettingValue.
    if (!setting || !isNumberText(row.value)) continue;
    double value = amountFromText(row.value);
    // Zero must stop here: it would otherwise pass for an amount below 1000 and be reported as UVT
    // typed where pesos are read.
    if (value <= 0) continue;
    std::string name = settingName(row) + ": " + plain(value);
    switch (setting->unit) {
      case SettingUnit::TaxUnitValue:
        // An implausible UVT is reported as such and not also as different from PARAM_TRIB, which
        // would only repeat the fault.
        if (!plausibleUvt(value)) {
          out.setting("UVT_IMPROBABLE", row,
                      name + " no parece el valor de una UVT (de 10000 a 1000000 pesos)");
        } else if (data.uvtOfYear && *data.uvtOfYear > 0 && *data.uvtOfYear != value) {
          // The comparison is exact, so a difference of any size is reported; without a positive
          // UVT for the year there is nothing to compare, and checkUvt reports that.
          out.setting("UVT_DISTINTA", row,
                      name + " no es la UVT de " + std::string(year) + " en PARAM_TRIB (" +
                          plain(*data.uvtOfYear) + "); la corrida usa el valor de la política");
        }
        break;
      case SettingUnit::Uvt:
        // A cap of 1340 UVT passes; 100000 or more is taken for pesos.
        if (value >= 100000)
          out.setting("VALOR_EN_PESOS", row,
                      name + " parece un valor en pesos; la política se lee en " +
                          std::string(setting->unitText));
        break;
      case SettingUnit::Pesos:
        // The reverse case: 999 is taken for UVT, while 1000 passes as pesos.
        if (value < 1000)
          out.setting("VALOR_EN_UVT", row,
                      name + " parece un valor en UVT; la política se lee en " +
                          std::string(setting->unitText));
        break;
      case SettingUnit::Percent:
        if (value > 100) out.setting("PORCENTAJE_MAYOR_100", row, name + " es más de 100 %");
        break;
      // These units have no size rule. They are listed instead of covered by a default, so that a
      // compiler can warn when a new unit is left out of the switch.
      case SettingUnit::None:
      case SettingUnit::Months:
      case SettingUnit::Days:
        break;
    }
  }
}

// The concept of the run to come needs settings of its own.
void checkRunConcept(const CheckData& data, const CheckRequest& request, Findings& out) {
  std::string wanted = clip(request.conceptCode);
  // A blank concept in the request means that no particular run is asked about, so there is
  // nothing to require.
  if (wanted.empty()) return;
  for (const SettingRow& row : data.settings)
    if (clip(row.conceptCode) == wanted) return;
  out.add(
      "CONCEPTO_SIN_POLITICAS", "POLITICA", wanted,
      "POLITICA: el concepto " + wanted + " no tiene políticas; kvpl3 calcular no corre sin ellas");
}

// The code of rows of an employee not in EMP, by their table.
std::string orphanCode(const std::string& table) {
  // Every table but AUSENCIAS gets the payment code. That fits countedQueries, which asks for this
  // kind only on PAGOS and AUSENCIAS; another table there needs a code here.
  return table == "AUSENCIAS" ? "AUSENCIA_SIN_EMPLEADO" : "PAGO_SIN_EMPLEADO";
}

// Employees not in EMP are problems (their rows are never used, most often
// for a misspelt code); the other counted findings are warnings.
void checkCounted(const CheckData& data, const CheckRequest& request, Findings& out,
                  bool warnings) {
  for (const CountedCodes& counted : data.counted) {
    // Picks the kinds for the severity asked. With warnings true, a concept in no group gives true
    // != true, so it is handled; an unknown employee gives false != true and is skipped. With
    // warnings false it is the other way round, so the two calls together cover each entry once.
    if ((counted.kind != CountedCodes::Kind::EmployeeNotInEmp) != warnings) continue;
    // Names at most kListedCodes codes, even if more were loaded; the rest are summed up in one
    // closing finding below.
    for (std::size_t i = 0; i < counted.codes.size() && i < kListedCodes; ++i) {
      const auto& [code, rows] = counted.codes[i];
      std::string filas = std::to_string(rows) + (rows == 1 ? " fila" : " filas");
      switch (counted.kind) {
        case CountedCodes::Kind::EmployeeNotInEmp:
          out.add(orphanCode(counted.table), counted.table, clip(code),
                  counted.table + ": el empleado " + clip(code) + " no está en EMP; " +
                      (rows == 1 ? "su fila no se usa" : "sus " + filas + " no se usan"));
          break;
        case CountedCodes::Kind::ConceptInNoGroup:
          out.add("CONCEPTO_SIN_AGRUPACION", counted.table, clip(code),
                  counted.table + ": el concepto " + clip(code) +
                      " no está en ninguna agrupación de AGRUPACION; " +
                      (rows == 1 ? "su fila no cuenta" : "sus " + filas + " no cuentan") +
                      " en ningún acumulado");
          break;
        // The row count is not used for this kind: its query returns a constant 0.
        case CountedCodes::Kind::EmployeeWithoutPayments:
          out.add("EMPLEADO_SIN_PAGOS", "EMP", clip(code),
                  "EMP " + clip(code) + ": no tiene pagos en PAGOS entre " + request.from + " y " +
                      request.to + "; su ingreso será 0");
          break;
      }
    }
    // The closing finding tells how many codes were left out: a total of kListedCodes + 3 gives "y
    // 3". It has a blank key, except that its table still says where to look.
    if (counted.total > kListedCodes) {
      std::string more = std::to_string(counted.total - kListedCodes);
      switch (counted.kind) {
        case CountedCodes::Kind::EmployeeNotInEmp:
          out.add(orphanCode(counted.table), counted.table, "",
                  counted.table + ": y " + more + " empleados más que no están en EMP");
          break;
        case CountedCodes::Kind::ConceptInNoGroup:
          out.add("CONCEPTO_SIN_AGRUPACION", counted.table, "",
                  counted.table + ": y " + more + " conceptos más que no están en AGRUPACION");
          break;
        case CountedCodes::Kind::EmployeeWithoutPayments:
          out.add("EMPLEADO_SIN_PAGOS", "EMP", "",
                  "EMP: y " + more + " empleados más sin pagos en el período");
          break;
      }
    }
  }
}

void checkUvt(const CheckData& data, std::string_view year, Findings& out) {
  // The year as a number is needed for the year before it: "2024" asks PARAM_TRIB for 2024 and
  // 2023.
  int32_t wholeYear = wholeFromText(year);
  // A stored value of 0 or less is treated like a missing one.
  if (!data.uvtOfYear || *data.uvtOfYear <= 0)
    out.add("UVT_FALTA", "PARAM_TRIB", "UVT " + std::string(year),
            "PARAM_TRIB: falta el valor de UVT para el año " + std::string(year) +
                "; la corrida se detiene antes de calcular");
  if (!data.uvtOfPreviousYear || *data.uvtOfPreviousYear <= 0)
    out.add("UVT_ANTERIOR_FALTA", "PARAM_TRIB", "UVT " + std::to_string(wholeYear - 1),
            "PARAM_TRIB: falta el valor de UVT para el año " + std::to_string(wholeYear - 1) +
                " (año anterior)");
  auto unlikely = [&](const std::optional<double>& uvt, int32_t ofYear) {
    // Values of 0 or less were reported above as missing; leaving them out here keeps it to one
    // finding for each year.
    if (uvt && *uvt > 0 && !plausibleUvt(*uvt))
      out.add("UVT_IMPROBABLE", "PARAM_TRIB", "UVT " + std::to_string(ofYear),
              "PARAM_TRIB: la UVT de " + std::to_string(ofYear) + " es " + plain(*uvt) +
                  ", que no parece un valor en pesos (de 10000 a 1000000)");
  };
  unlikely(data.uvtOfYear, wholeYear);
  unlikely(data.uvtOfPreviousYear, wholeYear - 1);
}

// Needs at least one band, all of one class, sorted by their lower limit: it reads front() and
// back() and compares only neighbours. Bands 0 to 95, 95 to 150 and 150 without limit give no
// finding.
void checkClassBands(const std::string& taxClass, const std::vector<TaxTableBand>& bands,
                     Findings& out) {
  std::string name = "TABLA_IMP clase " + taxClass;
  if (bands.front().from > 0)
    out.add("TABLA_SIN_INICIO", "TABLA_IMP", taxClass,
            name + ": no hay fila para bases de 0 a " + number(bands.front().from) + " UVT");
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const TaxTableBand& band = bands[i];
    // Equal limits count as empty too: a band from 95 to 95 covers nothing.
    if (band.to && *band.to <= band.from)
      out.add("TABLA_FILA_VACIA", "TABLA_IMP", taxClass,
              name + ": la fila desde " + number(band.from) + " hasta " + number(*band.to) +
                  " no cubre ninguna base");
    if (i + 1 == bands.size()) break;
    const TaxTableBand& next = bands[i + 1];
    // Only the last band may lack an upper limit. An open one before it covers all that follows,
    // and the continue keeps the comparisons below from reading a limit that is not there.
    if (!band.to) {
      out.add("TABLA_FILAS_CRUZADAS", "TABLA_IMP", taxClass,
              name + ": la fila desde " + number(band.from) +
                  " sin límite superior se cruza con la fila desde " + number(next.from));
      continue;
    }
    // Neighbours must meet at the same number. With 0 to 95 followed by 100 there is a gap from 95
    // to 100; followed by 90, the two bands cross.
    if (next.from > *band.to)
      out.add("TABLA_HUECO", "TABLA_IMP", taxClass,
              name + ": hueco entre " + number(*band.to) + " y " + number(next.from) + " UVT");
    if (next.from < *band.to)
      out.add("TABLA_FILAS_CRUZADAS", "TABLA_IMP", taxClass,
              name + ": las filas desde " + number(band.from) + " y desde " + number(next.from) +
                  " se cruzan");
  }
  if (bands.back().to)
    out.add("TABLA_SIN_FINAL", "TABLA_IMP", taxClass,
            name + ": no hay fila para bases por encima de " + number(*bands.back().to) + " UVT");
}

// Splits the rows into runs of one class and checks each run when it ends. Rows of a class must
// therefore stand together: a class split in two would be checked as two tables, with false gaps.
void checkTaxTable(const CheckData& data, Findings& out) {
  std::set<std::string> classes;
  std::vector<TaxTableBand> bands;
  for (std::size_t i = 0; i < data.taxBands.size(); ++i) {
    bands.push_back(data.taxBands[i]);
    // The size test comes first, so the row after the last is never read.
    bool last = i + 1 == data.taxBands.size() ||
                !sameText(data.taxBands[i + 1].taxClass, data.taxBands[i].taxClass);
    if (!last) continue;
    std::string taxClass = clip(bands.front().taxClass);
    classes.insert(taxClass);
    checkClassBands(taxClass, bands, out);
    bands.clear();
  }
  // Comes after the bands, which can be judged without the PRF record; only the test that its
  // class has rows depends on it.
  if (!data.policyClass) {
    out.add("PRF_FALTA", "PRF", "",
            "PRF: no hay registro de parámetros (clase de tabla, variables del trabajador)");
    return;
  }
  if (!classes.count(clip(*data.policyClass)))
    out.add("CLASE_SIN_FILAS", "PRF", clip(*data.policyClass),
            "PRF: la clase de tabla de impuesto \"" + clip(*data.policyClass) +
                "\" no tiene filas en TABLA_IMP; el porcentaje será 0");
}

// A stored date that is no real calendar day counts as no date at all: a
// payment or an absence on it lies in no period, a seniority date on it is
// missing.
void checkStoredDates(const CheckData& data, Findings& out) {
  // The key of the finding is the date itself, because the loaded data holds the table and the
  // date but not which row they came from.
  for (const auto& [table, date] : data.storedDates)
    if (dayNumberFromIso(date) < 1)
      out.add("FECHA_NO_REAL", table, date,
              table + ": la fecha \"" + date +
                  "\" no es una fecha real (AAAA-MM-DD); esas filas cuentan como sin fecha");
}

// A code the run would cut, or a text with a character that would break
// the export, a log line or the terminal (field_rules.h).
void checkStoredTexts(const CheckData& data, Findings& out) {
  for (const StoredText& stored : data.storedTexts) {
    std::optional<TextProblem> problem = textProblem(stored.table, stored.column, stored.text);
    if (!problem) continue;
    // One text gives one finding even when it has several faults: invalid UTF-8 outranks excess
    // length, and a forbidden character is what remains.
    const char* code = problem->invalidUtf8 ? "TEXTO_NO_UTF8"
                       : problem->tooLong   ? "CODIGO_MUY_LARGO"
                                            : "CARACTER_NO_PERMITIDO";
    out.add(code, stored.table, stored.column,
            stored.table + " " + stored.column + ": " + problem->what +
                (problem->consequence.empty() ? "" : "; " + problem->consequence));
  }
}

}  // namespace

// Built from the schema on the first call and kept for the life of the program, so the reference
// returned stays valid. A code or text column added to a table that qualifies is covered without a
// change here.
const std::vector<TextColumnQuery>& storedTextQueries() {
  static const std::vector<TextColumnQuery> queries = [] {
    std::vector<TextColumnQuery> out;
    for (const TableInfo& table : schemaTables()) {
      if (writtenByTheProgram(table.name)) continue;
      // DISTINCT makes a text repeated over many rows count once, and the ORDER BY keeps the
      // findings in a stable order.
      for (const ColumnInfo& column : table.columns)
        if (column.kind == ColumnKind::Code || column.kind == ColumnKind::Text)
          out.push_back({table.name, column.name,
                         "SELECT DISTINCT " + column.name + " FROM " + table.name + " WHERE " +
                             column.name + " IS NOT NULL ORDER BY 1"});
    }
    return out;
  }();
  return queries;
}

namespace {

// False for a key the catalog lacks, whatever kinds are asked for; an unknown key therefore gets
// no finding about its value, only about itself.
bool ofKind(std::string_view key, std::initializer_list<SettingKind> kinds) {
  const SettingInfo* setting = findSetting(key);
  return setting && std::find(kinds.begin(), kinds.end(), setting->kind) != kinds.end();
}

}  // namespace

// Includes the day settings, which may hold a day number; a caller that also accepts dates has to
// ask isDaySettingKey first, as checkSettingValue does.
bool isNumericSettingKey(std::string_view key) {
  return ofKind(key, {SettingKind::Whole, SettingKind::Amount, SettingKind::Day});
}

bool isDaySettingKey(std::string_view key) { return ofKind(key, {SettingKind::Day}); }

bool isGroupSettingKey(std::string_view key) { return ofKind(key, {SettingKind::Group}); }

// Each entry pairs a query that lists codes with one that counts them all. Both are built on the
// same FROM and WHERE text, so a changed condition applies to the list and to the total alike.
const std::vector<CountedQuery>& countedQueries() {
  static const std::vector<CountedQuery> queries = [] {
    std::vector<CountedQuery> out;
    // One row more than checkCounted names, so a full result shows that the list was cut.
    const std::string limit = " LIMIT " + std::to_string(kListedCodes + 1);
    for (std::string table : {"PAGOS", "AUSENCIAS"}) {
      std::string orphan =
          " FROM " + table +
          " X WHERE NOT EXISTS (SELECT 1 FROM EMP E WHERE E.EMPLEADO = X.EMPLEADO)";
      out.push_back({CountedCodes::Kind::EmployeeNotInEmp, table,
                     "SELECT EMPLEADO, COUNT(*)" + orphan + " GROUP BY EMPLEADO ORDER BY 1" + limit,
                     "SELECT COUNT(DISTINCT EMPLEADO)" + orphan});
      std::string ungrouped = " FROM " + table +
                              " X WHERE NOT EXISTS (SELECT 1 FROM AGRUPACION A WHERE A.CONCEPTO = "
                              "X.CONCEPTO)";
      out.push_back(
          {CountedCodes::Kind::ConceptInNoGroup, table,
           "SELECT CONCEPTO, COUNT(*)" + ungrouped + " GROUP BY CONCEPTO ORDER BY 1" + limit,
           "SELECT COUNT(DISTINCT CONCEPTO)" + ungrouped});
    }
    // Selectable employees, as the run selects them.
    std::string idle =
        " FROM EMP E WHERE E.ESTADO = ' ' AND E.IND_P_LIQ <> '0' AND NOT EXISTS (SELECT 1 FROM "
        "PAGOS P WHERE P.EMPLEADO = E.EMPLEADO AND P.FECHA >= ? AND P.FECHA <= ?)";
    // The only entry with parameters, the first and last day of the period, both inclusive, and
    // the only one that sets the fifth field. The constant 0 fills the place of the row count that
    // the other lists return.
    out.push_back({CountedCodes::Kind::EmployeeWithoutPayments, "EMP",
                   "SELECT E.EMPLEADO, 0" + idle + " ORDER BY 1" + limit, "SELECT COUNT(*)" + idle,
                   true});
    return out;
  }();
  return queries;
}

namespace {

void settingWarnings(const std::vector<SettingRow>& settings, std::string_view year,
                     Findings& out) {
  for (const SettingRow& row : settings)
    if (!findSetting(row.key) && !nearestSettingKey(row.key))
      out.setting("CLAVE_NO_LEIDA", row, settingName(row) + ": kvpl3 no lee esa clave");
  int32_t wholeYear = wholeFromText(year);
  // A year that gives no positive number ends only the cap warnings; the warnings about keys are
  // already made.
  if (wholeYear <= 0) return;
  // Per concept, the current-law caps that are switched on (above 0).
  std::map<std::string, std::set<std::string_view>> capsOn;
  for (const SettingRow& row : settings) {
    // Taken for every row, not just for caps, because the lookup creates the entry: a concept with
    // none of the caps must still be in the map to be warned about. The views kept in the set
    // point at the constant table, so they outlive the rows.
    std::set<std::string_view>& on = capsOn[clip(row.conceptCode)];
    for (const CurrentLawCap& cap : kCurrentLawCaps)
      if (row.key == cap.key && amountFromText(row.value) > 0) on.insert(cap.key);
  }
  const std::string yearText = std::to_string(wholeYear);
  for (const auto& [conceptCode, on] : capsOn) {
    // From 2023 on, one finding for each concept names all it lacks: with only RetTopGlbPor on,
    // the list reads "RetTopExnUVT (790), RetTopGlbUVT (1340)".
    if (wholeYear >= kFirstCurrentLawYear) {
      std::string missing;
      for (const CurrentLawCap& cap : kCurrentLawCaps) {
        if (on.count(cap.key)) continue;
        if (!missing.empty()) missing += ", ";
        missing += std::string(cap.key) + " (" + std::string(cap.figure) + ")";
      }
      if (!missing.empty())
        out.add("TOPES_LEY_2277_FALTAN", "POLITICA", conceptCode,
                "POLITICA " + conceptCode + ": el año " + yearText +
                    " se rige por la Ley 2277 de 2022 y faltan " + missing +
                    "; se calcula sin esos topes");
      continue;
    }
    // Before 2023 the fault is the reverse, a cap that is on, and each one gets a finding with its
    // own key.
    for (const CurrentLawCap& cap : kCurrentLawCaps)
      if (on.count(cap.key))
        out.add("TOPE_ANTES_DE_2023", "POLITICA", conceptCode + " " + std::string(cap.key),
                "POLITICA " + conceptCode + " " + std::string(cap.key) +
                    ": es un tope de la Ley 2277 de 2022, que rige desde 2023, y el año es " +
                    yearText + "; la corrida lo aplica igual");
  }
}

// "TABLA_IMP clase X" names the class X; "PRF PRC_OBL" the column.
std::pair<std::string, std::string> placeOf(const std::string& place) {
  std::size_t blank = place.find(' ');
  // A place without a blank is a table alone, and its key stays empty.
  if (blank == std::string::npos) return {place, ""};
  std::string table = place.substr(0, blank), key = place.substr(blank + 1);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix; 6 is
  // the length of "clase " with its blank. "TABLA_IMP clase 2" gives TABLA_IMP and 2.
  if (key.rfind("clase ", 0) == 0) key = key.substr(6);
  return {table, key};
}

}  // namespace

// Holds what a run can live with: keys nobody reads, caps that do not fit the year, and the
// counted kinds other than unknown employees.
std::vector<CheckFinding> findWarnings(const CheckData& data, const CheckRequest& request) {
  Findings out(/*warning=*/true);
  settingWarnings(data.settings, request.year, out);
  checkCounted(data, request, out, /*warnings=*/true);
  return out.take();
}

std::vector<CheckFinding> findProblems(const CheckData& data, const CheckRequest& request) {
  std::string_view year = request.year;
  Findings out(/*warning=*/false);
  std::set<std::string> groups;
  // Clipped once here, because checkSettingGroup looks up clipped names.
  for (const std::string& group : data.groups) groups.insert(clip(group));
  for (const SettingRow& row : data.settings) {
    checkSettingValue(row, out);
    checkSettingGroup(row, groups, out);
  }
  checkSettingKeys(data.settings, out);
  checkSettingSizes(data, year, out);
  checkVoluntaryGroup(data, out);
  checkConceptUvt(data.settings, out);
  checkRunConcept(data, request, out);
  checkUvt(data, year, out);
  for (const auto& [employee, type] : data.employeesWithoutType)
    out.add(
        "TIPO_NOMINA_DESCONOCIDO", "EMP", clip(employee),
        "EMP " + clip(employee) + ": el tipo de nómina \"" + clip(type) + "\" no existe en TNM");
  checkTaxTable(data, out);
  // The value is not tested again here: whoever fills percentsAbove100 has already chosen what
  // exceeds 100.
  for (const auto& [place, value] : data.percentsAbove100) {
    auto [table, key] = placeOf(place);
    out.add("PORCENTAJE_MAYOR_100", table, key, place + ": " + plain(value) + " es más de 100 %");
  }
  checkCounted(data, request, out, /*warnings=*/false);
  checkStoredDates(data, out);
  checkStoredTexts(data, out);
  return out.take();
}

}  // namespace kvpl3::store
