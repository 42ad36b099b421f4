// What a stored text may hold so that a run reads it as it is stored: the
// widths of the codes that the run keeps in fixed-width fields, and the
// characters that no text may hold. Imports refuse a text that breaks these
// rules, and kvpl3 check reports one that is already stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvpl3::store {

// What the run does with a code longer than its field.
enum class LongCode {
  SkipsEmployee,  // the employee is skipped (EMP:EMPLEADO, EMP:COD_NOM)
  ReadsItCut,     // the field holds only its first characters
  RowsUnused,     // the run looks rows up by a code of the field's width,
                  // so rows with a longer code are never found
};

struct FieldWidth {
  std::size_t width;
  LongCode effect;
};

// The width of the column's field, in characters, when the run keeps it in
// a fixed-width field.
std::optional<FieldWidth> fieldWidth(std::string_view table, std::string_view column);

// True for the columns whose text becomes a column of the export file,
// where '|' separates the columns.
bool reachesTheExport(std::string_view table, std::string_view column);

// True for the tables that only kvpl3 itself writes (the run register, its
// log, the runs' results and the change counters): no import may add rows
// to them, and the database check does not judge their texts.
bool writtenByTheProgram(std::string_view table);

// What is wrong with a text of a column (Spanish, without the place; the
// text itself is shown with its control characters made visible), and what
// a run does with such a text (empty when nothing in particular).
struct TextProblem {
  std::string what;
  std::string consequence;
  bool invalidUtf8 = false;  // a byte that is not UTF-8 (a file in another encoding)
  bool tooLong = false;      // more characters than the field holds
};

// A setting whose value is a code that the run reads into a field of 4
// characters and looks rows up by (a concept group, the absence kind):
// what is wrong with the value, or nullopt.
std::optional<TextProblem> settingCodeProblem(std::string_view key, std::string_view value);

// The first problem of the text as a value of the column, or nullopt when
// it has none. Trailing blanks do not count in a width.
std::optional<TextProblem> textProblem(std::string_view table, std::string_view column,
                                       std::string_view text);

}  // namespace kvpl3::store
