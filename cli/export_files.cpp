#include "cli/export_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

#include "run/core/text_safety.h"

namespace kvpl3::cli {

namespace {

// How a number is shown in the workbook: pesos and UVT with thousands
// grouping, percentages and the divisor with two decimals.
enum class Shape { kAmount, kPercent };

struct Number {
  double value = 0;
  Shape shape = Shape::kAmount;
};
struct Flag {
  bool value = false;
};
struct Date {
  std::string iso;  // YYYY-MM-DD, or empty
};
using Cell = std::variant<std::string, Number, Flag, Date>;

// The figures of the export line, in its order, with the column names of
// the results table.
constexpr const char* kFigureNames[host::EmployeeResult::kFigures] = {
    "BASE_TOTAL",    "OTROS_ING",  "PENSIONES",      "VIVIENDA", "SALUD_PREP",
    "DEPENDIENTES",  "BASE_SALUD", "RENTAS_EXENTAS", "BASE",     "SAL_EXENTO",
    "BASE_GRAVABLE", "BASE_MES",   "BASE_UVT",       "DIVISOR"};

// The difference of two percentages of two decimals, without the binary
// fraction's tail (7.50 to 10.43 is 2.93, not 2.9299999999999997).
double percentChange(double before, double after) {
  return std::round((after - before) * 100.0) / 100.0;
}

// A stored text as the file may hold it: a byte that is not UTF-8 becomes
// U+FFFD and a control character a blank, so that the workbook opens, the
// CSV text is UTF-8 as its mark says and a line stays one row.
std::string cleanText(std::string_view text) {
  std::string clean;
  while (std::optional<UnsafeCharacter> bad = firstUnsafeCharacter(text, Separator::Allowed)) {
    clean.append(text.substr(0, bad->offset));
    clean += bad->kind == UnsafeKind::InvalidUtf8 ? "\xEF\xBF\xBD" : " ";
    text.remove_prefix(bad->offset + bad->length);
  }
  clean.append(text);
  return clean;
}

std::vector<Cell> employeeCells(const store::ExportedEmployee& e) {
  std::vector<Cell> cells = {
      cleanText(e.employee),
      cleanText(e.fullName),
      cleanText(e.procedureBefore),
      Number{e.percentBefore, Shape::kPercent},
      cleanText(e.procedureStored),
      Number{e.percentStored, Shape::kPercent},
      Number{percentChange(e.percentBefore, e.percentStored), Shape::kPercent},
      Flag{e.updated},
      Flag{e.reverted}};
  for (int i = 0; i < host::EmployeeResult::kFigures; ++i) {
    bool divisor = i == host::EmployeeResult::kFigures - 1;
    cells.push_back(Number{e.figures[i], divisor ? Shape::kPercent : Shape::kAmount});
  }
  cells.push_back(Date{e.seniorityDate.substr(0, 10)});
  return cells;
}

// The shortest text that reads back as the same number, without exponent
// for the sizes a payroll has.
std::string plainNumber(double value, char decimalMark) {
  if (value == 0) value = 0;  // no "-0"
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string result = error == std::errc() ? std::string(text, end) : std::to_string(value);
  if (decimalMark != '.') std::replace(result.begin(), result.end(), '.', decimalMark);
  return result;
}

std::string yesNo(bool value) { return value ? "sí" : "no"; }

// A CSV field, quoted when it holds the separator, a quote or a line end.
// A text that a spreadsheet would take for a formula starts with a quote
// mark, so that opening the file never runs what an employee's name holds.
std::string csvField(std::string text, char separator, bool isText) {
  if (isText && !text.empty() &&
      std::string_view("=+-@").find(text.front()) != std::string_view::npos)
    text.insert(0, 1, '\'');
  if (text.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The run's register row as label and value, for the workbook's second
// sheet and the JSON object.
struct Parameter {
  const char* label;
  const char* key;
  Cell value;
};
std::vector<Parameter> runParameters(const store::ExportedRun& run) {
  return {{"Corrida", "corrida", Number{static_cast<double>(run.id), Shape::kAmount}},
          {"Usuario", "usuario", cleanText(run.user)},
          {"Concepto", "concepto", cleanText(run.conceptCode)},
          {"Período", "periodo", cleanText(run.period)},
          {"Modo", "modo", run.mode},
          {"Simulación", "simulacion", Flag{run.simulation}},
          {"Resultado", "resultado", cleanText(run.outcome)},
          {"Empleados procesados", "procesados",
           Number{static_cast<double>(run.processed), Shape::kAmount}},
          {"Inicio", "inicio", run.start},
          {"Fin", "fin", run.end},
          {"Aplicada", "aplicada", run.applied},
          {"Aplicada por", "aplicada_por", cleanText(run.appliedBy)},
          {"Revertida", "revertida", run.reverted},
          {"Revertida por", "revertida_por", cleanText(run.revertedBy)}};
}

nlohmann::ordered_json jsonValue(const Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  if (const auto* number = std::get_if<Number>(&cell)) {
    // Whole numbers are written without a fraction (32, not 32.0).
    double value = number->value;
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15) return static_cast<int64_t>(value);
    return value;
  }
  if (const auto* flag = std::get_if<Flag>(&cell)) return flag->value;
  const auto& date = std::get<Date>(cell);
  if (date.iso.empty()) return nullptr;
  return date.iso;
}

// A rough width of the text in the workbook's columns: characters, not
// bytes.
std::size_t shownWidth(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// "1.234.567,89" is as wide as "1,234,567.89": the width of the grouped
// text stands for either.
std::string groupedText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string digits = text;
  std::size_t point = digits.find('.');
  std::size_t start = digits[0] == '-' ? 1 : 0;
  std::size_t end = point == std::string::npos ? digits.size() : point;
  for (std::size_t at = end; at > start + 3;) {
    at -= 3;
    digits.insert(at, 1, ',');
  }
  return digits;
}

class Workbook {
 public:
  explicit Workbook(const std::string& path) : book_(workbook_new(path.c_str())) {
    if (book_ == nullptr) throw std::runtime_error("no se pudo crear el libro '" + path + "'");
  }
  ~Workbook() {
    if (book_ != nullptr) workbook_close(book_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  lxw_workbook* get() { return book_; }
  // Writes the file; the object is finished afterwards. The library prints
  // its own English lines on standard error when the file cannot be
  // written: they are left out, and the reason is told once, in Spanish,
  // naming the file as the user gave it.
  void close(const std::string& shownPath) {
    std::fflush(stderr);
    int saved = dup(2);
    int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && nothing >= 0) dup2(nothing, 2);
    errno = 0;
    lxw_error error = workbook_close(book_);
    int cause = errno;
    book_ = nullptr;
    std::fflush(stderr);
    if (saved >= 0) {
      dup2(saved, 2);
      ::close(saved);
    }
    if (nothing >= 0) ::close(nothing);
    if (error == LXW_NO_ERROR) return;
    std::string reason = cause == ENOSPC || cause == EDQUOT ? ": no queda espacio en el disco"
                         : cause == EACCES || cause == EROFS
                             ? ": no hay permiso para escribir en la carpeta"
                             : "";
    throw std::runtime_error("no se pudo escribir el libro '" + shownPath + "'" + reason);
  }

 private:
  lxw_workbook* book_;
};

// Writes the cells of a row; widths keeps each column's widest text.
void writeRow(lxw_worksheet* sheet, lxw_row_t row, const std::vector<Cell>& cells,
              lxw_format* amount, lxw_format* percent, lxw_format* date,
              std::vector<std::size_t>& widths) {
  for (std::size_t c = 0; c < cells.size(); ++c) {
    auto col = static_cast<lxw_col_t>(c);
    std::string shown;
    if (const auto* text = std::get_if<std::string>(&cells[c])) {
      worksheet_write_string(sheet, row, col, text->c_str(), nullptr);
      shown = *text;
    } else if (const auto* number = std::get_if<Number>(&cells[c])) {
      bool isPercent = number->shape == Shape::kPercent;
      worksheet_write_number(sheet, row, col, number->value, isPercent ? percent : amount);
      shown = groupedText(number->value, 2);
    } else if (const auto* flag = std::get_if<Flag>(&cells[c])) {
      shown = yesNo(flag->value);
      worksheet_write_string(sheet, row, col, shown.c_str(), nullptr);
    } else if (const auto& day = std::get<Date>(cells[c]); !day.iso.empty()) {
      lxw_datetime when = {std::atoi(day.iso.substr(0, 4).c_str()),
                           std::atoi(day.iso.substr(5, 2).c_str()),
                           std::atoi(day.iso.substr(8, 2).c_str()),
                           0,
                           0,
                           0};
      worksheet_write_datetime(sheet, row, col, &when, date);
      shown = day.iso;
    }
    if (widths.size() <= c) widths.resize(c + 1, 0);
    widths[c] = std::max(widths[c], shownWidth(shown));
  }
}

void fitColumns(lxw_worksheet* sheet, const std::vector<std::size_t>& widths) {
  for (std::size_t c = 0; c < widths.size(); ++c)
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         static_cast<double>(std::min<std::size_t>(widths[c], 60)) + 2.0, nullptr);
}

}  // namespace

const std::vector<std::string>& exportColumnNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = {"EMPLEADO",   "NOMBRE",      "PTO_ANTES",
                                     "PORC_ANTES", "PTO_NUEVO",   "PORC_NUEVO",
                                     "DIFERENCIA", "ACTUALIZADO", "REVERTIDO"};
    for (const char* figure : kFigureNames) list.emplace_back(figure);
    list.emplace_back("F_ANTIGUEDAD");
    return list;
  }();
  return names;
}

void writeCsv(std::ostream& out, const store::ExportedRun& run, CsvDialect dialect) {
  char separator = dialect == CsvDialect::kSemicolon ? ';' : ',';
  char decimalMark = dialect == CsvDialect::kSemicolon ? ',' : '.';
  out << "\xEF\xBB\xBF";  // the byte order mark: Excel then reads UTF-8
  const std::vector<std::string>& names = exportColumnNames();
  for (std::size_t c = 0; c < names.size(); ++c)
    out << (c ? std::string(1, separator) : "") << names[c];
  out << "\r\n";
  for (const store::ExportedEmployee& employee : run.employees) {
    std::vector<Cell> cells = employeeCells(employee);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c) out << separator;
      if (const auto* text = std::get_if<std::string>(&cells[c]))
        out << csvField(*text, separator, true);
      else if (const auto* number = std::get_if<Number>(&cells[c]))
        out << plainNumber(number->value, decimalMark);
      else if (const auto* flag = std::get_if<Flag>(&cells[c]))
        out << yesNo(flag->value);
      else
        out << std::get<Date>(cells[c]).iso;
    }
    out << "\r\n";
  }
}

namespace {

// A value as it stands in the document at the given depth: dumped with two
// blanks a level, each of its lines after the first indented to the depth.
// Invalid UTF-8 in a stored text is replaced, never a broken document.
std::string jsonAt(const nlohmann::ordered_json& value, int depth) {
  std::string text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

// The document is written an employee at a time, laid out as one dump of
// the whole document would be, so that it is never held whole.
void writeJson(std::ostream& out, const store::ExportedRun& run) {
  nlohmann::ordered_json runObject = nlohmann::ordered_json::object();
  for (const Parameter& parameter : runParameters(run)) {
    nlohmann::ordered_json value = jsonValue(parameter.value);
    if (value.is_string() && value.get<std::string>().empty()) value = nullptr;
    runObject[parameter.key] = value;
  }
  out << "{\n  \"corrida\": " << jsonAt(runObject, 1) << ",\n  \"empleados\": ";
  if (run.employees.empty()) {
    out << "[]\n}\n";
    return;
  }
  out << "[";
  const std::vector<std::string>& names = exportColumnNames();
  bool first = true;
  for (const store::ExportedEmployee& employee : run.employees) {
    std::vector<Cell> cells = employeeCells(employee);
    nlohmann::ordered_json object;
    for (std::size_t c = 0; c < cells.size(); ++c) object[names[c]] = jsonValue(cells[c]);
    out << (first ? "\n    " : ",\n    ") << jsonAt(object, 2);
    first = false;
  }
  out << "\n  ]\n}\n";
}

void writeWorkbook(const std::string& path, const std::string& shownPath,
                   const store::ExportedRun& run) {
  Workbook book(path);
  lxw_format* header = workbook_add_format(book.get());
  format_set_bold(header);
  // The format strings of the file are Excel's own: it shows them with the
  // separators of the user's regional settings (1.234.567,89 in Colombia).
  lxw_format* amount = workbook_add_format(book.get());
  format_set_num_format(amount, "#,##0.00");
  lxw_format* percent = workbook_add_format(book.get());
  format_set_num_format(percent, "0.00");
  lxw_format* date = workbook_add_format(book.get());
  format_set_num_format(date, "yyyy-mm-dd");

  lxw_worksheet* results = workbook_add_worksheet(book.get(), "Resultados");
  const std::vector<std::string>& names = exportColumnNames();
  std::vector<std::size_t> widths(names.size(), 0);
  for (std::size_t c = 0; c < names.size(); ++c) {
    worksheet_write_string(results, 0, static_cast<lxw_col_t>(c), names[c].c_str(), header);
    widths[c] = shownWidth(names[c]) + 2;  // the filter's button
  }
  lxw_row_t row = 1;
  for (const store::ExportedEmployee& employee : run.employees)
    writeRow(results, row++, employeeCells(employee), amount, percent, date, widths);
  fitColumns(results, widths);
  worksheet_freeze_panes(results, 1, 0);
  worksheet_autofilter(results, 0, 0, row - 1, static_cast<lxw_col_t>(names.size() - 1));

  lxw_worksheet* parameters = workbook_add_worksheet(book.get(), "Corrida");
  std::vector<std::size_t> parameterWidths;
  worksheet_write_string(parameters, 0, 0, "Parámetro", header);
  worksheet_write_string(parameters, 0, 1, "Valor", header);
  lxw_format* whole = workbook_add_format(book.get());
  format_set_num_format(whole, "0");
  lxw_row_t at = 1;
  for (const Parameter& parameter : runParameters(run))
    writeRow(parameters, at++, {std::string(parameter.label), parameter.value}, whole, whole, date,
             parameterWidths);
  fitColumns(parameters, parameterWidths);
  book.close(shownPath);
}

}  // namespace kvpl3::cli
