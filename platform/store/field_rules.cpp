/*
 * Judges stored texts and setting values against the limits of the fields a run reads them into.
 * One table of widths drives the work: fieldWidth looks a column up in it, textProblem measures
 * the text against the result, and consequence words the effect in Spanish. Setting values take a
 * separate path through settingCodeProblem, because their limit depends on the key and not on the
 * column. The functions keep no state and report a problem by returning it, with nullopt for none.
 */
#include "platform/store/field_rules.h"

#include <array>

#include "host/records.h"
#include "platform/store/check.h"
#include "platform/store/schema.h"
#include "run/core/text_safety.h"
#include "run/core/values.h"

namespace kvpl3::store {

namespace {

// One row of the lookup below. A column without a row has no width limit at all.
struct WidthRule {
  std::string_view table;
  std::string_view column;
  FieldWidth width;
};

// The codes the run reads into fixed-width fields or compares with one.
constexpr std::array<WidthRule, 18> kWidths = {{
    {"EMP", "EMPLEADO", {host::kEmployeeCodeWidth, LongCode::SkipsEmployee}},
    {"EMP", "COD_NOM", {host::kPayrollCodeWidth, LongCode::SkipsEmployee}},
    {"EMP", "TIPO_NOM", {4, LongCode::ReadsItCut}},
    {"EMP", "REL_LABORAL", {2, LongCode::ReadsItCut}},
    {"EMP", "PROCEDIMTO", {1, LongCode::ReadsItCut}},
    {"PAGOS", "EMPLEADO", {host::kEmployeeCodeWidth, LongCode::RowsUnused}},
    {"AUSENCIAS", "EMPLEADO", {host::kEmployeeCodeWidth, LongCode::RowsUnused}},
    {"AUSENCIAS", "TIPO", {4, LongCode::RowsUnused}},
    {"VARTRAB", "EMPLEADO", {host::kEmployeeCodeWidth, LongCode::RowsUnused}},
    {"EMV", "EMPLEADO", {host::kEmployeeCodeWidth, LongCode::RowsUnused}},
    {"EMV", "VARIABLE", {20, LongCode::RowsUnused}},
    {"EMV", "COD_NOM", {host::kPayrollCodeWidth, LongCode::ReadsItCut}},
    {"TNM", "TNMLLAVE", {4, LongCode::RowsUnused}},
    {"POLITICA", "CONCEPTO", {4, LongCode::RowsUnused}},
    {"AGRUPACION", "GRUPO", {4, LongCode::RowsUnused}},
    {"TABLA_IMP", "CLASE", {2, LongCode::RowsUnused}},
    {"PRF", "CLASE_TIMP", {2, LongCode::ReadsItCut}},
    {"VSY", "REL_SALIN", {2, LongCode::ReadsItCut}},
}};

// The columns of EMP that the export writes (the employee's code, the name
// made of the surnames and names, the procedure code).
constexpr std::array<std::string_view, 4> kExportedColumns = {"EMPLEADO", "APELLIDOS", "NOMBRES",
                                                              "PROCEDIMTO"};

// Ignores case, so "emp" and "EMP" name the same table.
bool sameName(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

// The number of characters appears just for texts that are cut; in the other two cases the
// employee or the rows drop out whole.
std::string consequence(const FieldWidth& width) {
  switch (width.effect) {
    case LongCode::SkipsEmployee:
      return "la corrida omite ese empleado";
    case LongCode::ReadsItCut:
      return "la corrida lo leería cortado a " + std::to_string(width.width) + " caracteres";
    case LongCode::RowsUnused:
      return "la corrida nunca encuentra esas filas";
  }
  // Reached only if the effect holds a value outside the enumeration.
  return "";
}

}  // namespace

std::optional<FieldWidth> fieldWidth(std::string_view table, std::string_view column) {
  for (const WidthRule& rule : kWidths)
    if (sameName(rule.table, table) && sameName(rule.column, column)) return rule.width;
  return std::nullopt;
}

bool reachesTheExport(std::string_view table, std::string_view column) {
  if (!sameName(table, "EMP")) return false;
  for (std::string_view exported : kExportedColumns)
    if (sameName(exported, column)) return true;
  return false;
}

// A table missing from this list counts as open to imports, so a new one that the program writes
// for itself must be added.
bool writtenByTheProgram(std::string_view table) {
  for (std::string_view own :
       {"CORRIDAS", "RRU", "RESULTADOS", "RESULTADOS_EMV", "CAMBIOS", "CORRIDAS_CAMBIOS"})
    if (sameName(table, own)) return true;
  return false;
}

std::optional<TextProblem> settingCodeProblem(std::string_view key, std::string_view value) {
  constexpr std::size_t kWidth = 4;
  // Other keys pass unjudged, whatever their length. RetTipAu must match exactly here, including
  // its case.
  if (!isGroupSettingKey(key) && key != "RetTipAu") return std::nullopt;
  // Counts characters, not bytes, so an accented letter counts as one.
  std::size_t length = charCount(clip(value));
  if (length <= kWidth) return std::nullopt;
  return TextProblem{"\"" + visibleText(value) + "\" tiene " + std::to_string(length) +
                         " caracteres y la política admite " + std::to_string(kWidth),
                     "la corrida leería solo \"" + visibleText(cutChars(value, kWidth)) + "\"",
                     false, true};
}

// Characters are judged before width, so a text with both faults reports the character alone. As
// an example, "ABCDE" in EMP:TIPO_NOM has 5 characters for a field of 4 and comes back with
// tooLong set.
std::optional<TextProblem> textProblem(std::string_view table, std::string_view column,
                                       std::string_view text) {
  std::string shown = "\"" + visibleText(text) + "\"";
  bool exported = reachesTheExport(table, column);
  // A '|' is refused just in exported columns, where it would be taken for a column break.
  Separator separator = exported ? Separator::Unsafe : Separator::Allowed;
  if (std::optional<UnsafeCharacter> unsafe = firstUnsafeCharacter(text, separator))
    return TextProblem{shown + " contiene " + describeUnsafe(*unsafe),
                       exported ? "en el archivo de salida se escribe como un blanco" : "",
                       unsafe->kind == UnsafeKind::InvalidUtf8};
  std::optional<FieldWidth> width = fieldWidth(table, column);
  if (!width) return std::nullopt;
  std::size_t length = charCount(clip(text));
  if (length <= width->width) return std::nullopt;
  return TextProblem{shown + " tiene " + std::to_string(length) + " caracteres y el campo admite " +
                         std::to_string(width->width),
                     consequence(*width), false, true};
}

}  // namespace kvpl3::store
