// Reading a CSV file for an import: the dialects that spreadsheets write
// (separator, decimal mark, date order, encoding), the header's column
// names and their usual aliases, and every value converted to its column's
// kind. The file is read one line at a time, so a file of any size takes
// the same memory; every problem is kept (up to a limit) with the line an
// editor shows, instead of stopping at the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/field_rules.h"
#include "platform/store/rows.h"
#include "platform/store/schema.h"
#include "platform/store/store.h"

namespace kvpl3::store {

enum class DateOrder {
  Iso,           // AAAA-MM-DD
  DayMonth,      // DD/MM/AAAA (two digits for the day and the month)
  ShortDayMonth  // D/M/AAAA (one or two digits)
};

enum class Encoding { Utf8, Latin1, Windows1252 };

struct CsvDialect {
  char separator = 0;  // ',', ';' or '\t'; 0: the one the header line uses
  char decimal = 0;    // '.' or ','; 0: ',' when the separator is ';', else '.'
  DateOrder dates = DateOrder::Iso;
  Encoding encoding = Encoding::Utf8;
};

// The option texts ("," ";" "tab", "." ",", "AAAA-MM-DD" "DD/MM/AAAA"
// "D/M/AAAA", "utf-8" "latin1" "windows-1252"); InputError naming the
// option for any other.
char separatorOption(std::string_view text);
char decimalOption(std::string_view text);
DateOrder dateOrderOption(std::string_view text);
Encoding encodingOption(std::string_view text);

// An amount as written in a spreadsheet (blanks, a sign, a leading '$',
// thousands separators in groups of three, the decimal mark) as a plain
// number text ("-1996000.5"), or nullopt when it is not one.
std::optional<std::string> plainAmount(std::string_view text, char decimal);
// A date in the order given, as AAAA-MM-DD text, or nullopt when it is not
// written in that order (whether the day is real is checked apart).
std::optional<std::string> isoDate(std::string_view text, DateOrder order);

// The column a header name stands for: the column's own name or one of its
// aliases, letter case, accents, blanks and '_' ignored ("Código
// empleado", "AÑO", "Fecha pago"); nullptr when none.
const ColumnInfo* columnForHeader(const TableInfo& table, std::string_view name);

class CsvTableReader {
 public:
  // InputError for a table that does not exist or that only kvpl3 writes.
  CsvTableReader(std::string_view table, const CsvDialect& dialect, std::size_t limit);

  const TableInfo& table() const { return *table_; }

  // Reads the whole stream. After the header line, `header` gets the
  // columns (the schema's names, in the file's order) and may throw to stop
  // the import; then `row` gets each record without problems, with the
  // line where it starts. A header with a problem ends the reading.
  void read(std::istream& in, const std::function<void(const std::vector<std::string>&)>& header,
            const std::function<void(int64_t, const std::vector<Value>&)>& row);

  // Problems of the file (each message starts with "CSV línea N" or "CSV
  // encabezado"), the first `limit` of them in line order, and their count.
  const std::vector<ImportProblem>& problems() const { return problems_; }
  int64_t problemCount() const { return problemCount_; }
  // A problem found elsewhere (the store's checks), counted the same way.
  void addProblem(int64_t line, std::string what);
  char separator() const { return separator_; }
  char decimal() const { return decimal_; }

 private:
  struct Parse;
  void header(const std::vector<std::string>& names);
  void record(int64_t line, const std::vector<std::string>& fields,
              const std::function<void(int64_t, const std::vector<Value>&)>& row);
  std::optional<Value> convert(int64_t line, const std::string& text, const ColumnInfo& column,
                               const ColumnTextRules& rules);

  const TableInfo* table_;
  CsvDialect dialect_;
  std::size_t limit_;
  char separator_ = ',';
  char decimal_ = '.';
  std::vector<const ColumnInfo*> columns_;
  std::vector<ColumnTextRules> rules_;  // of each column, in the file's order
  std::vector<ImportProblem> problems_;
  int64_t problemCount_ = 0;
  bool headerDone_ = false;
  bool headerFailed_ = false;
};

// What an import of a CSV file did.
struct CsvImportResult {
  std::string table;                    // the schema's name
  std::vector<ImportProblem> problems;  // the first ones (at most the limit), by line
  int64_t problemCount = 0;             // all of them
  ImportCheck counts;                   // rows, updates, rows the replace removes
  bool stored = false;                  // false on any problem, and when only checking
};

// Reads the CSV and imports it into the table: every row, or none when the
// file has any problem; with checkOnly, none in any case (everything is
// checked all the same). The store's own checks (keys, repeated rows) count
// as problems of the file, with their lines.
CsvImportResult importCsv(Store& store, std::istream& in, std::string_view table,
                          const CsvDialect& dialect, const ImportOptions& options,
                          std::size_t limit, bool checkOnly);

}  // namespace kvpl3::store
