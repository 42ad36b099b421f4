// CSV import: a header row with the table's column names, then one row per
// line; fields separated by commas; "\n" or "\r\n" line ends.
//
// Quotes are read as a spreadsheet reads them: a field that starts with a
// double quote is quoted (it may hold commas and line breaks, and a quote
// inside it is written twice) and must end with its closing quote; a quote
// anywhere else in a field is an ordinary character and is kept. So the
// file reads the same here as when it is opened in Excel or LibreOffice,
// and a hand-written `15" monitor` keeps its quote. Text after a closing
// quote (`"ab"cd`) has no reading that keeps every character, and is
// refused.
//
// An import is all or nothing: every value is converted and checked before
// anything is written, and a value that would be stored other than written
// (a number out of the range of an amount, a text the run would cut or
// that holds a control character, see field_rules.h) refuses the whole file
// with its line and column.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/store/field_rules.h"
#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "run/core/text_safety.h"
#include "run/core/values.h"

namespace kvpl3::store {

namespace {

struct CsvRecord {
  int line = 0;  // line where the record starts (1 = first line)
  std::vector<std::string> fields;
};

std::vector<CsvRecord> parseCsv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  enum class State { FieldStart, Unquoted, Quoted, AfterClosingQuote };
  std::vector<CsvRecord> records;
  CsvRecord record{1, {}};
  std::string field;
  State state = State::FieldStart;
  int line = 1;
  int quoteLine = 0;  // where the open quote is
  std::size_t quoteField = 0;
  auto endField = [&] {
    record.fields.push_back(field);
    field.clear();
    state = State::FieldStart;
  };
  auto endRecord = [&] {
    // An empty line is no record.
    if (state != State::FieldStart || !record.fields.empty()) {
      endField();
      records.push_back(record);
    }
    record = {line, {}};
    field.clear();
    state = State::FieldStart;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (state == State::Quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        state = State::AfterClosingQuote;
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == ',') {
      endField();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else if (c == '\n') {
      ++line;
      endRecord();
    } else if (state == State::AfterClosingQuote) {
      throw InputError("CSV línea " + std::to_string(line) + ", campo " +
                       std::to_string(record.fields.size() + 1) +
                       ": hay texto después de las comillas que cierran el campo");
    } else if (c == '"' && state == State::FieldStart) {
      state = State::Quoted;
      quoteLine = line;
      quoteField = record.fields.size() + 1;
    } else {
      field += c;
      state = State::Unquoted;
    }
  }
  if (state == State::Quoted)
    throw InputError("CSV línea " + std::to_string(quoteLine) + ", campo " +
                     std::to_string(quoteField) + ": comillas sin cerrar hasta el final del archivo");
  endRecord();
  return records;
}

std::string where(const CsvRecord& record, const std::string& column) {
  return "CSV línea " + std::to_string(record.line) + ", columna " + column;
}

// A number text as the nearest double, refused when the double is not the
// number written: beyond the range of an amount (it would be stored as an
// infinity or as 0) or so small that it becomes 0.
double amountOf(const Decimal& value, const std::string& text, const CsvRecord& record,
                const ColumnInfo& column) {
  double amount = value.toDouble();
  if (!std::isfinite(amount) || (amount == 0 && !value.isZero()))
    throw InputError(where(record, column.name) + ": \"" + text +
                     "\" está fuera del rango de un importe (de 1e-308 a 1e308)");
  return amount;
}

// A spreadsheet that saves "CSV" in its Windows encoding writes accented
// letters as bytes that are not UTF-8: the message says how to save it.
void refuseText(const std::optional<TextProblem>& problem, const CsvRecord& record,
                const ColumnInfo& column) {
  if (!problem) return;
  throw InputError(where(record, column.name) + ": " + problem->what +
                   (problem->invalidUtf8 ? "; guarde el archivo como CSV UTF-8" : ""));
}

Value convert(const std::string& text, const ColumnInfo& column, const CsvRecord& record,
              const TableInfo& table) {
  if (column.kind == ColumnKind::Code || column.kind == ColumnKind::Text) {
    refuseText(textProblem(table.name, column.name, text), record, column);
    return text;
  }
  // Any other kind is read as a number or a date; a control character or a
  // broken UTF-8 byte in it would also be echoed to the terminal.
  refuseText(textProblem("", column.name, text), record, column);
  switch (column.kind) {
    case ColumnKind::Code:
    case ColumnKind::Text:
      return text;
    case ColumnKind::Stamp:
      if (text.empty()) return std::monostate{};
      return text;
    case ColumnKind::Date:
      if (clip(text).empty()) return std::monostate{};
      if (!looksLikeIsoDate(text) || dayNumberFromIso(text) < 1)
        throw InputError(where(record, column.name) + ": \"" + text +
                         "\" no es una fecha real AAAA-MM-DD");
      return text;
    case ColumnKind::Real: {
      if (clip(text).empty()) return std::monostate{};
      std::optional<Decimal> value = Decimal::parse(text);
      if (!value)
        throw InputError(where(record, column.name) + ": \"" + text + "\" no es un número");
      return amountOf(*value, text, record, column);
    }
    case ColumnKind::Integer:
    case ColumnKind::Id: {
      std::string trimmed = clip(leftTrim(text));
      if (trimmed.empty()) return std::monostate{};
      int64_t value = 0;
      std::string_view digits = trimmed;
      if (digits.starts_with('+')) digits.remove_prefix(1);
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error != std::errc() || end != digits.data() + digits.size())
        throw InputError(where(record, column.name) + ": \"" + text +
                         "\" no es un número entero");
      return value;
    }
  }
  return std::monostate{};
}

}  // namespace

TableRows rowsFromCsv(std::string_view table, std::string_view csvText) {
  const TableInfo* info = findTable(table);
  if (!info) throw InputError("La tabla " + std::string(table) + " no existe en el esquema");
  // The run register numbers its runs and their log lines itself, and the
  // results and change counters are the runs' own record: imported rows
  // would take the numbers of later runs or forge what a run did.
  if (writtenByTheProgram(info->name))
    throw InputError("La tabla " + info->name +
                     " la escribe kvpl3 al final de cada corrida; no se pueden importar filas en ella");
  std::vector<CsvRecord> records = parseCsv(csvText);
  if (records.empty()) throw InputError("CSV vacío: falta la fila de encabezado");
  TableRows out{info->name, {}, {}};
  std::vector<const ColumnInfo*> columns;
  for (const std::string& name : records.front().fields) {
    const ColumnInfo* column = findColumn(*info, clip(leftTrim(name)));
    if (!column)
      throw InputError("CSV encabezado: la columna \"" + visibleText(name) +
                       "\" no existe en la tabla " + info->name);
    columns.push_back(column);
    out.columns.push_back(column->name);
  }
  // A setting that names a group or an absence kind holds a code of 4.
  std::optional<std::size_t> keyColumn, valueColumn;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (info->name != "POLITICA") break;
    if (columns[c]->name == "CLAVE") keyColumn = c;
    if (columns[c]->name == "VALOR") valueColumn = c;
  }
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.fields.size() != columns.size())
      throw InputError("CSV línea " + std::to_string(record.line) + ": se esperaban " +
                       std::to_string(columns.size()) + " campos y hay " +
                       std::to_string(record.fields.size()));
    std::vector<Value> row;
    for (std::size_t c = 0; c < columns.size(); ++c)
      row.push_back(convert(record.fields[c], *columns[c], record, *info));
    if (keyColumn && valueColumn)
      if (std::optional<TextProblem> problem =
              settingCodeProblem(record.fields[*keyColumn], record.fields[*valueColumn]))
        throw InputError(where(record, "VALOR") + ": " + problem->what);
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace kvpl3::store
