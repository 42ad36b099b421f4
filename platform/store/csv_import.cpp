// CSV import: a header row with the table's column names (or their
// aliases), then one row per line; "\n" or "\r\n" line ends.
//
// The records are split by libcsv. Quotes are read as a spreadsheet reads
// them: a field that starts with a double quote is quoted (it may hold the
// separator and line breaks, and a quote inside it is written twice) and
// must end with its closing quote; a quote anywhere else in a field is an
// ordinary character and is kept. So the file reads the same here as when
// it is opened in Excel or LibreOffice, and a hand-written `15" monitor`
// keeps its quote. Text after a closing quote (`"ab"cd`) has no reading
// that keeps every character, and is a problem of its line.
//
// An import is all or nothing: every value is converted and checked, and a
// value that would be stored other than written (a number out of the range
// of an amount, a text the run would cut or that holds a control
// character, see field_rules.h) is a problem with its line and column. The
// store is given only rows without problems, and stores none of them when
// the file has any problem.
#include "platform/store/csv_import.h"

#include <csv.h>
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <sstream>

#include "platform/store/field_rules.h"
#include "run/core/text_safety.h"
#include "run/core/values.h"

namespace kvpl3::store {

namespace {

// libcsv's state after the quote that may close a quoted field (the next
// character decides: another quote, the separator or the line end).
constexpr int kFieldMightHaveEnded = 3;
constexpr int kFieldBegun = 2;

std::string lineText(int64_t line) { return "CSV línea " + std::to_string(line); }

std::string where(int64_t line, const ColumnInfo& column) {
  return lineText(line) + ", columna " + column.name;
}

// Upper case without accents, and every run of blanks, '_', '-' and '.'
// as one '_': the form in which header names are compared.
std::string headerKey(std::string_view name) {
  static const std::pair<std::string_view, char> accents[] = {
      {"á", 'A'}, {"é", 'E'}, {"í", 'I'}, {"ó", 'O'}, {"ú", 'U'}, {"ü", 'U'}, {"ñ", 'N'},
      {"Á", 'A'}, {"É", 'E'}, {"Í", 'I'}, {"Ó", 'O'}, {"Ú", 'U'}, {"Ü", 'U'}, {"Ñ", 'N'}};
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < name.size();) {
    char letter = 0;
    std::size_t length = 1;
    for (const auto& [accented, plain] : accents)
      if (name.substr(i).starts_with(accented)) {
        letter = plain;
        length = accented.size();
      }
    if (!letter) letter = name[i];
    i += length;
    if (letter == ' ' || letter == '_' || letter == '-' || letter == '.') {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  }
  return out;
}

// The names people give the columns, in the form of headerKey.
struct Alias {
  std::string_view table;  // "" for any table
  std::string_view column;
  std::string_view alias;
};
constexpr Alias kAliases[] = {
    {"", "EMPLEADO", "CODIGO_EMPLEADO"},
    {"", "EMPLEADO", "COD_EMPLEADO"},
    {"", "EMPLEADO", "CEDULA"},
    {"", "EMPLEADO", "DOCUMENTO"},
    {"", "EMPLEADO", "IDENTIFICACION"},
    {"EMP", "EMPLEADO", "CODIGO"},
    {"", "CONCEPTO", "CODIGO_CONCEPTO"},
    {"", "CONCEPTO", "COD_CONCEPTO"},
    {"EMP", "APELLIDOS", "APELLIDO"},
    {"EMP", "NOMBRES", "NOMBRE"},
    {"EMP", "F_ANTIGUEDAD", "FECHA_ANTIGUEDAD"},
    {"EMP", "F_ANTIGUEDAD", "FECHA_INGRESO"},
    {"EMP", "TIPO_NOM", "TIPO_NOMINA"},
    {"EMP", "COD_NOM", "CODIGO_NOMINA"},
    {"EMP", "REL_LABORAL", "RELACION_LABORAL"},
    {"EMP", "PROCEDIMTO", "PROCEDIMIENTO"},
    {"EMP", "PORC_RFTE", "PORCENTAJE_RETENCION"},
    {"EMP", "PORC_RFTE", "PORCENTAJE"},
    {"EMP", "FACT_PREST", "FACTOR_PRESTACIONAL"},
    {"PAGOS", "FECHA", "FECHA_PAGO"},
    {"PAGOS", "VALOR", "MONTO"},
    {"PAGOS", "VALOR", "IMPORTE"},
    {"PAGOS", "VALOR", "VALOR_PAGADO"},
    {"AUSENCIAS", "FECHA", "FECHA_AUSENCIA"},
    {"AUSENCIAS", "TIPO", "TIPO_AUSENCIA"},
    {"AUSENCIAS", "DIAS", "DIAS_AUSENCIA"},
    {"AUSENCIAS", "DIAS", "NUMERO_DIAS"},
    {"VARTRAB", "NUMERO", "VARIABLE"},
    {"VARTRAB", "NUMERO", "NUMERO_VARIABLE"},
    {"PARAM_TRIB", "NOMBRE", "PARAMETRO"},
    {"PARAM_TRIB", "ANO", "ANIO"},
    {"POLITICA", "CLAVE", "POLITICA"},
    {"TNM", "TNMLLAVE", "TIPO_NOMINA"},
    {"TNM", "TNMLLAVE", "TIPO_NOM"},
    {"TNM", "TNMLLAVE", "CODIGO"},
    {"TABLA_IMP", "TASA", "TARIFA"},
};

struct IconvCloser {
  void operator()(iconv_t* handle) const {
    iconv_close(*handle);
    delete handle;
  }
};

// The line in UTF-8, or the offset of the first byte that is no character
// of the encoding.
std::string toUtf8(iconv_t converter, const std::string& line, std::size_t& badOffset) {
  badOffset = std::string::npos;
  std::string out(line.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(line.data());
  std::size_t inLeft = line.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
    badOffset = line.size() - inLeft;
    return {};
  }
  out.resize(out.size() - outLeft);
  return out;
}

// The separator the header line uses most, outside quotes; ',' when it
// uses none.
char detectSeparator(std::string_view line) {
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

// Empty, or blanks only.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

bool digitsOnly(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string separatorName(char separator) {
  if (separator == '\t') return "tabulador";
  return std::string("'") + separator + "'";
}

}  // namespace

char separatorOption(std::string_view text) {
  if (text == ",") return ',';
  if (text == ";") return ';';
  if (text == "tab" || text == "\\t" || text == "\t") return '\t';
  throw InputError("--separador: '" + visibleText(text) + "' no es un separador (use , ; o tab)");
}

char decimalOption(std::string_view text) {
  if (text == "." || text == ",") return text[0];
  throw InputError("--decimal: '" + visibleText(text) + "' no es una marca decimal (use . o ,)");
}

DateOrder dateOrderOption(std::string_view text) {
  if (text == "AAAA-MM-DD" || text == "aaaa-mm-dd") return DateOrder::Iso;
  if (text == "DD/MM/AAAA" || text == "dd/mm/aaaa") return DateOrder::DayMonth;
  if (text == "D/M/AAAA" || text == "d/m/aaaa") return DateOrder::ShortDayMonth;
  throw InputError("--formato-fecha: '" + visibleText(text) +
                   "' no es un formato (use AAAA-MM-DD, DD/MM/AAAA o D/M/AAAA)");
}

Encoding encodingOption(std::string_view text) {
  std::string key = headerKey(text);
  if (key == "UTF_8" || key == "UTF8") return Encoding::Utf8;
  if (key == "LATIN1" || key == "LATIN_1" || key == "ISO_8859_1") return Encoding::Latin1;
  if (key == "WINDOWS_1252" || key == "CP1252") return Encoding::Windows1252;
  throw InputError("--codificacion: '" + visibleText(text) +
                   "' no es una codificación conocida (use utf-8, latin1 o windows-1252)");
}

std::optional<std::string> plainAmount(std::string_view text, char decimal) {
  const char thousands = decimal == ',' ? '.' : ',';
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string sign;
  auto takeSign = [&] {
    if (sign.empty() && !text.empty() && (text.front() == '-' || text.front() == '+')) {
      if (text.front() == '-')
        sign = "-";
      else
        sign = "+";
      text.remove_prefix(1);
    }
  };
  takeSign();
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    takeSign();
  }
  std::string_view whole = text, fraction;
  bool hasMark = false;
  if (std::size_t mark = text.find(decimal); mark != std::string_view::npos) {
    whole = text.substr(0, mark);
    fraction = text.substr(mark + 1);
    hasMark = true;
    if (!digitsOnly(fraction)) return std::nullopt;
  }
  std::string digits;
  if (whole.find(thousands) != std::string_view::npos) {
    // 1.996.000: a first group of one to three digits, then groups of three.
    std::size_t start = 0;
    bool first = true;
    while (true) {
      std::size_t end = whole.find(thousands, start);
      std::string_view group =
          whole.substr(start, end == std::string_view::npos ? end : end - start);
      if (!digitsOnly(group) || (first ? group.size() > 3 : group.size() != 3)) return std::nullopt;
      digits += group;
      first = false;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  } else {
    if (!whole.empty() && !digitsOnly(whole)) return std::nullopt;
    digits = whole;
  }
  if (digits.empty() && !hasMark) return std::nullopt;
  if (digits.empty()) digits = "0";
  return sign + digits + (hasMark ? "." + std::string(fraction) : "");
}

std::optional<std::string> isoDate(std::string_view text, DateOrder order) {
  if (order == DateOrder::Iso) return std::string(text);
  std::string_view rest = text;
  std::size_t first = rest.find('/');
  std::size_t second = first == std::string_view::npos ? first : rest.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view day = rest.substr(0, first), month = rest.substr(first + 1, second - first - 1),
                   year = rest.substr(second + 1);
  bool fixed = order == DateOrder::DayMonth;
  auto fits = [&](std::string_view part) {
    return digitsOnly(part) && (fixed ? part.size() == 2 : part.size() >= 1 && part.size() <= 2);
  };
  if (!fits(day) || !fits(month) || !digitsOnly(year) || year.size() != 4) return std::nullopt;
  auto two = [](std::string_view part) {
    return part.size() == 1 ? "0" + std::string(part) : std::string(part);
  };
  return std::string(year) + "-" + two(month) + "-" + two(day);
}

const ColumnInfo* columnForHeader(const TableInfo& table, std::string_view name) {
  std::string key = headerKey(name);
  for (const ColumnInfo& column : table.columns)
    if (headerKey(column.name) == key) return &column;
  for (const Alias& alias : kAliases)
    if ((alias.table.empty() || alias.table == table.name) && alias.alias == key)
      if (const ColumnInfo* column = findColumn(table, alias.column)) return column;
  return nullptr;
}

CsvTableReader::CsvTableReader(std::string_view table, const CsvDialect& dialect, std::size_t limit)
    : table_(findTable(table)), dialect_(dialect), limit_(limit) {
  if (!table_) throw InputError("La tabla " + std::string(table) + " no existe en el esquema");
  // The run register numbers its runs and their log lines itself; rows
  // imported into it would take the numbers of later runs.
  if (writtenByTheProgram(table_->name))
    throw InputError(
        "La tabla " + table_->name +
        " la escribe kvpl3 al final de cada corrida; no se pueden importar filas en ella");
}

void CsvTableReader::addProblem(int64_t line, std::string what) {
  ++problemCount_;
  if (problems_.size() < limit_) problems_.push_back({line, std::move(what)});
}

// The state libcsv's callbacks share with the reader. No exception may
// cross libcsv's C frames: one thrown by the callbacks is kept and thrown
// again once libcsv has returned.
struct CsvTableReader::Parse {
  CsvTableReader* reader;
  const std::function<void(const std::vector<std::string>&)>* header;
  const std::function<void(int64_t, const std::vector<Value>&)>* row;
  std::vector<std::string> fields;
  int64_t recordLine = 1;
  bool atRecordStart = true;
  bool skip = false;  // the record has a problem of its bytes already
  std::exception_ptr failure;

  static void field(void* text, std::size_t size, void* data) {
    auto* parse = static_cast<Parse*>(data);
    parse->fields.emplace_back(text ? static_cast<const char*>(text) : "", text ? size : 0);
  }
  static void end(int, void* data) {
    auto* parse = static_cast<Parse*>(data);
    if (!parse->failure && !parse->skip) {
      try {
        bool wasHeader = !parse->reader->headerDone_;
        parse->reader->record(parse->recordLine, parse->fields, *parse->row);
        if (wasHeader && parse->reader->headerDone_) {
          std::vector<std::string> names;
          for (const ColumnInfo* column : parse->reader->columns_) names.push_back(column->name);
          (*parse->header)(names);
        }
      } catch (...) {
        parse->failure = std::current_exception();
      }
    }
    parse->fields.clear();
    parse->atRecordStart = true;
    parse->skip = false;
  }
};

void CsvTableReader::read(std::istream& in,
                          const std::function<void(const std::vector<std::string>&)>& header,
                          const std::function<void(int64_t, const std::vector<Value>&)>& row) {
  std::unique_ptr<iconv_t, IconvCloser> converter;
  if (dialect_.encoding != Encoding::Utf8) {
    const char* from = dialect_.encoding == Encoding::Latin1 ? "ISO-8859-1" : "WINDOWS-1252";
    iconv_t handle = iconv_open("UTF-8", from);
    if (handle == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("no se puede convertir desde ") + from);
    converter.reset(new iconv_t(handle));
  }
  const char* encodingName = dialect_.encoding == Encoding::Latin1 ? "latin1" : "windows-1252";

  csv_parser parser;
  bool started = false;
  auto start = [&] {
    csv_init(&parser, 0);
    csv_set_space_func(&parser, [](unsigned char) { return 0; });  // blanks are kept
    csv_set_term_func(&parser, [](unsigned char c) { return c == '\n' ? 1 : 0; });
    csv_set_delim(&parser, static_cast<unsigned char>(separator_));
    started = true;
  };
  struct Free {
    csv_parser& parser;
    bool& started;
    ~Free() {
      if (started) csv_free(&parser);
    }
  } freeParser{parser, started};
  Parse parse{this, &header, &row, {}, 1, true, false, nullptr};
  auto rethrow = [&] {
    if (parse.failure) std::rethrow_exception(parse.failure);
  };
  int64_t line = 0;
  int64_t quoteLine = 0;
  std::size_t quoteField = 0;
  std::string text;
  while (!headerFailed_ && std::getline(in, text)) {
    ++line;
    bool ended = !in.eof();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (converter) {
      std::size_t bad = 0;
      std::string utf8 = toUtf8(*converter, text, bad);
      if (bad != std::string::npos) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
        addProblem(line,
                   lineText(line) + ": el byte " + byte + " no es un carácter de " + encodingName);
        if (!headerDone_) {
          headerFailed_ = true;
          break;
        }
        // The line is still split, for the lines after it, but its record
        // is not read.
        utf8 = text;
        parse.skip = true;
      }
      text = std::move(utf8);
    }
    if (line == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (!started) {
      separator_ = dialect_.separator ? dialect_.separator : detectSeparator(text);
      decimal_ = dialect_.decimal ? dialect_.decimal : (separator_ == ';' ? ',' : '.');
      start();
    }
    // An empty line is no record: the next one starts at a later line.
    if (parse.atRecordStart && !text.empty()) {
      parse.recordLine = line;
      parse.atRecordStart = false;
    }
    if (ended) text += '\n';
    // Fed up to each quote, so that the character after a closing quote
    // can be looked at.
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t quote = text.find('"', from);
      std::size_t to = quote == std::string::npos ? text.size() : quote + 1;
      csv_parse(&parser, text.data() + from, to - from, Parse::field, Parse::end, &parse);
      rethrow();
      from = to;
      if (quote == std::string::npos) break;
      if (parser.pstate == kFieldBegun && parser.quoted && parser.entry_pos == 0) {
        quoteLine = line;
        quoteField = parse.fields.size() + 1;
      }
      if (parser.pstate != kFieldMightHaveEnded || from >= text.size()) continue;
      char next = text[from];
      if (next == '"' || next == separator_ || next == '\n') continue;
      addProblem(line, lineText(line) + ", campo " + std::to_string(parse.fields.size() + 1) +
                           ": hay texto después de las comillas que cierran el campo");
      // The rest of the line is skipped; the next line starts a record.
      csv_free(&parser);
      start();
      parse.fields.clear();
      parse.atRecordStart = true;
      parse.skip = false;
      break;
    }
  }
  if (!started) {
    addProblem(1, "CSV vacío: falta la fila de encabezado");
    return;
  }
  if (parser.quoted && parser.pstate == kFieldBegun) {
    addProblem(quoteLine, lineText(quoteLine) + ", campo " + std::to_string(quoteField) +
                              ": comillas sin cerrar hasta el final del archivo");
  } else if (!headerFailed_) {
    csv_fini(&parser, Parse::field, Parse::end, &parse);
    rethrow();
  }
  if (!headerDone_ && !headerFailed_ && problemCount_ == 0)
    addProblem(1, "CSV vacío: falta la fila de encabezado");
}

void CsvTableReader::header(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string shown = clip(leftTrim(name));
    const ColumnInfo* column = columnForHeader(*table_, shown);
    if (!column) {
      std::optional<UnsafeCharacter> bad = firstUnsafeCharacter(name);
      bool notUtf8 = bad && bad->kind == UnsafeKind::InvalidUtf8;
      std::string known;
      for (const ColumnInfo& c : table_->columns) known += (known.empty() ? "" : ", ") + c.name;
      addProblem(1, "CSV encabezado: la columna \"" + visibleText(name) +
                        "\" no existe en la tabla " + table_->name + " (sus columnas son " + known +
                        ")" +
                        (notUtf8 ? "; el archivo no es UTF-8: guárdelo como CSV UTF-8 o use "
                                   "--codificacion windows-1252"
                                 : ""));
      headerFailed_ = true;
      continue;
    }
    if (std::find(columns_.begin(), columns_.end(), column) != columns_.end()) {
      addProblem(1, "CSV encabezado: la columna " + column->name + " aparece dos veces (\"" +
                        visibleText(name) + "\")");
      headerFailed_ = true;
    }
    columns_.push_back(column);
    // A number or a date has no width, and never reaches the export.
    bool text = column->kind == ColumnKind::Code || column->kind == ColumnKind::Text;
    rules_.push_back(text ? columnTextRules(table_->name, column->name) : ColumnTextRules{});
  }
  headerDone_ = !headerFailed_;
}

void CsvTableReader::record(int64_t line, const std::vector<std::string>& fields,
                            const std::function<void(int64_t, const std::vector<Value>&)>& row) {
  if (headerFailed_) return;
  if (!headerDone_) {
    header(fields);
    return;
  }
  if (fields.size() != columns_.size()) {
    std::string hint;
    if (fields.size() == 1 && columns_.size() > 1)
      hint = " (¿el separador no es " + separatorName(separator_) + "? use --separador)";
    addProblem(line, lineText(line) + ": se esperaban " + std::to_string(columns_.size()) +
                         " campos y hay " + std::to_string(fields.size()) + hint);
    return;
  }
  std::vector<Value> values;
  values.reserve(fields.size());
  bool ok = true;
  for (std::size_t c = 0; c < fields.size(); ++c) {
    std::optional<Value> value = convert(line, fields[c], *columns_[c], rules_[c]);
    if (!value) {
      ok = false;
      continue;
    }
    values.push_back(std::move(*value));
  }
  // A setting that names a group or an absence kind holds a code of 4.
  std::optional<std::size_t> keyColumn, valueColumn;
  for (std::size_t c = 0; c < columns_.size() && table_->name == "POLITICA"; ++c) {
    if (columns_[c]->name == "CLAVE") keyColumn = c;
    if (columns_[c]->name == "VALOR") valueColumn = c;
  }
  if (keyColumn && valueColumn)
    if (std::optional<TextProblem> problem =
            settingCodeProblem(fields[*keyColumn], fields[*valueColumn])) {
      addProblem(line, lineText(line) + ", columna VALOR: " + problem->what);
      ok = false;
    }
  if (ok && row) row(line, values);
}

std::optional<Value> CsvTableReader::convert(int64_t line, const std::string& text,
                                             const ColumnInfo& column,
                                             const ColumnTextRules& rules) {
  auto refuse = [&](const std::string& what) {
    addProblem(line, where(line, column) + ": " + what);
    return std::nullopt;
  };
  // A spreadsheet that saves "CSV" in its Windows encoding writes accented
  // letters as bytes that are not UTF-8: the message says how to read it.
  auto textRefused = [&](const std::optional<TextProblem>& problem) {
    if (!problem) return false;
    refuse(problem->what + (problem->invalidUtf8
                                ? "; guarde el archivo como CSV UTF-8 o importe con "
                                  "--codificacion windows-1252"
                                : ""));
    return true;
  };
  if (column.kind == ColumnKind::Code || column.kind == ColumnKind::Text) {
    if (textRefused(textProblem(rules, text))) return std::nullopt;
    if (column.notNull && blank(text)) return refuse("no puede quedar vacía");
    return Value{text};
  }
  // Any other kind is read as a number or a date; a control character or a
  // broken UTF-8 byte in it would also be echoed to the terminal.
  if (textRefused(textProblem(rules, text))) return std::nullopt;
  if (blank(text)) {
    if (column.notNull) return refuse("no puede quedar vacía");
    return Value{};
  }
  switch (column.kind) {
    case ColumnKind::Code:
    case ColumnKind::Text:
    case ColumnKind::Stamp:
      return Value{text};
    case ColumnKind::Date: {
      std::optional<std::string> iso = isoDate(text, dialect_.dates);
      if (!iso || !looksLikeIsoDate(*iso) || dayNumberFromIso(*iso) < 1) {
        std::string format = dialect_.dates == DateOrder::Iso        ? "AAAA-MM-DD"
                             : dialect_.dates == DateOrder::DayMonth ? "DD/MM/AAAA"
                                                                     : "D/M/AAAA";
        std::string hint;
        if (dialect_.dates == DateOrder::Iso && text.find('/') != std::string::npos)
          hint = " (use --formato-fecha DD/MM/AAAA o D/M/AAAA)";
        return refuse("\"" + text + "\" no es una fecha real " + format + hint);
      }
      return Value{*iso};
    }
    case ColumnKind::Real: {
      std::optional<std::string> plain = plainAmount(text, decimal_);
      std::optional<Decimal> value = plain ? Decimal::parse(*plain) : std::nullopt;
      if (!value) {
        char other = decimal_ == '.' ? ',' : '.';
        std::string hint = text.find(other) != std::string::npos
                               ? std::string(" (la marca decimal es '") + decimal_ +
                                     "'; use --decimal " + other + " si es '" + other + "')"
                               : "";
        return refuse("\"" + text + "\" no es un número" + hint);
      }
      // The nearest double, refused when it is not the number written:
      // beyond the range of an amount (it would be stored as an infinity or
      // as 0) or so small that it becomes 0.
      double amount = value->toDouble();
      if (!std::isfinite(amount) || (amount == 0 && !value->isZero()))
        return refuse("\"" + text + "\" está fuera del rango de un importe (de 1e-308 a 1e308)");
      return Value{amount};
    }
    case ColumnKind::Integer:
    case ColumnKind::Id: {
      std::string trimmed = clip(leftTrim(text));
      int64_t value = 0;
      std::string_view digits = trimmed;
      if (digits.starts_with('+')) digits.remove_prefix(1);
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error != std::errc() || end != digits.data() + digits.size())
        return refuse("\"" + text + "\" no es un número entero");
      return Value{value};
    }
  }
  return Value{};
}

CsvImportResult importCsv(Store& store, std::istream& in, std::string_view table,
                          const CsvDialect& dialect, const ImportOptions& options,
                          std::size_t limit, bool checkOnly) {
  CsvTableReader reader(table, dialect, limit);
  CsvImportResult result;
  result.table = reader.table().name;
  std::unique_ptr<TableImport> import;
  reader.read(
      in,
      [&](const std::vector<std::string>& columns) {
        import = store.beginImport(result.table, columns, options);
      },
      [&](int64_t line, const std::vector<Value>& row) {
        if (import) import->add(line, row);
      });
  if (import) result.counts = import->check(limit);
  result.problems = reader.problems();
  for (const ImportProblem& p : result.counts.problems)
    result.problems.push_back({p.line, "CSV línea " + std::to_string(p.line) + ": " + p.what});
  result.counts.problems.clear();
  std::stable_sort(result.problems.begin(), result.problems.end(),
                   [](const ImportProblem& a, const ImportProblem& b) { return a.line < b.line; });
  if (result.problems.size() > limit) result.problems.resize(limit);
  result.problemCount = reader.problemCount() + result.counts.problemCount;
  if (result.problemCount == 0 && !checkOnly && import) {
    import->commit();
    result.stored = true;
  }
  return result;
}

TableRows rowsFromCsv(std::string_view table, std::string_view csvText) {
  CsvTableReader reader(table, CsvDialect{.separator = ','}, 1000);
  TableRows out{reader.table().name, {}, {}};
  std::istringstream in{std::string(csvText)};
  reader.read(
      in, [&](const std::vector<std::string>& columns) { out.columns = columns; },
      [&](int64_t, const std::vector<Value>& row) { out.rows.push_back(row); });
  if (reader.problemCount() > 0) {
    std::vector<ImportProblem> problems = reader.problems();
    std::stable_sort(
        problems.begin(), problems.end(),
        [](const ImportProblem& a, const ImportProblem& b) { return a.line < b.line; });
    std::string message;
    for (const ImportProblem& p : problems) message += (message.empty() ? "" : "\n") + p.what;
    throw InputError(message);
  }
  return out;
}

}  // namespace kvpl3::store
