// CSV import: a header row with the table's column names, then one row per
// line; fields separated by commas, optionally in double quotes (a quote
// inside a quoted field is written twice); "\n" or "\r\n" line ends.
#include <charconv>
#include <string>
#include <vector>

#include "platform/store/schema.h"
#include "platform/store/store.h"
#include "run/values.h"

namespace kvpl3::store {

namespace {

struct CsvRecord {
  int line = 0;  // line where the record starts (1 = first line)
  std::vector<std::string> fields;
};

std::vector<CsvRecord> parseCsv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvRecord record{1, {}};
  std::string field;
  bool quoted = false, fieldStarted = false;
  int line = 1;
  auto endRecord = [&] {
    if (fieldStarted || !record.fields.empty()) {
      record.fields.push_back(field);
      records.push_back(record);
    }
    record = {line, {}};
    field.clear();
    fieldStarted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = fieldStarted = true;
    } else if (c == ',') {
      record.fields.push_back(field);
      field.clear();
      fieldStarted = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else if (c == '\n') {
      ++line;
      endRecord();
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (quoted) throw InputError("CSV: comillas sin cerrar desde la línea " + std::to_string(record.line));
  endRecord();
  return records;
}

std::string where(const CsvRecord& record, const std::string& column) {
  return "CSV línea " + std::to_string(record.line) + ", columna " + column;
}

Value convert(const std::string& text, const ColumnInfo& column, const CsvRecord& record) {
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
      return value->toDouble();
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
  std::vector<CsvRecord> records = parseCsv(csvText);
  if (records.empty()) throw InputError("CSV vacío: falta la fila de encabezado");
  TableRows out{info->name, {}, {}};
  std::vector<const ColumnInfo*> columns;
  for (const std::string& name : records.front().fields) {
    const ColumnInfo* column = findColumn(*info, clip(leftTrim(name)));
    if (!column)
      throw InputError("CSV encabezado: la columna \"" + name + "\" no existe en la tabla " +
                       info->name);
    columns.push_back(column);
    out.columns.push_back(column->name);
  }
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.fields.size() != columns.size())
      throw InputError("CSV línea " + std::to_string(record.line) + ": se esperaban " +
                       std::to_string(columns.size()) + " campos y hay " +
                       std::to_string(record.fields.size()));
    std::vector<Value> row;
    for (std::size_t c = 0; c < columns.size(); ++c)
      row.push_back(convert(record.fields[c], *columns[c], record));
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace kvpl3::store
