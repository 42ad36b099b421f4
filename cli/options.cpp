/*
 * Turns the text of command line options into checked values and, for a calculation, into the
 * global records it reads. Parse functions return the value or throw UsageError with a message
 * that names the option. checkRunOptions tests a whole RunOptions without changing anything, and
 * applyRunOptions then converts the same fields again and writes them to the records. Both use the
 * same fallbacks for an empty user and an empty folder, so these must be changed in both. The
 * remaining functions choose the database location and prepare texts for display.
 */
#include "cli/options.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "run/core/values.h"

namespace kvpl3::cli {

// The option wins over KVPL3_DB, and that over kvpl3.db in the current folder. An empty option or
// variable counts as not given.
std::string databaseLocation(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("KVPL3_DB"); env != nullptr && *env != '\0') return env;
  return "kvpl3.db";
}

// Anything that is not a PostgreSQL URI is taken as a file name and returned unchanged.
std::string shownLocation(const std::string& location) {
  if (!location.starts_with("postgresql://") && !location.starts_with("postgres://"))
    return location;
  std::string shown = location;
  // user:password@ in the authority part (before the first '/', '?' or '#'
  // after the scheme).
  size_t authority = shown.find("://") + 3;
  size_t authorityEnd = shown.find_first_of("/?#", authority);
  if (authorityEnd == std::string::npos) authorityEnd = shown.size();
  size_t at = shown.rfind('@', authorityEnd);
  if (at != std::string::npos && at >= authority) {
    // The colon must come before the @: in "ana:clave@host" the five characters between them
    // become ****, while in "ana@host:5432" the colon belongs to the port and nothing changes. The
    // mask has a fixed width, so it does not show the password's length.
    size_t colon = shown.find(':', authority);
    if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "****");
  }
  // password=... among the parameters.
  size_t query = shown.find('?');
  // Visits each parameter, starting after the '?' and then after each '&'. The next '&' is
  // searched from key again after a replacement, because the text may have changed its length.
  while (query != std::string::npos) {
    size_t key = query + 1;
    if (shown.compare(key, 9, "password=") == 0) {
      size_t value = key + 9;
      size_t end = shown.find('&', value);
      if (end == std::string::npos) end = shown.size();
      shown.replace(value, end - value, "****");
    }
    query = shown.find('&', key);
  }
  return shown;
}

// A text of plain characters is returned as it is and anything else goes in single quotes; an
// empty text becomes '' so that it remains an argument.
std::string shellQuoted(const std::string& text) {
  bool plain = !text.empty();
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
          c == '-' || c == ':' || c == ','))
      plain = false;
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the quoted part is closed, \' is
    // added and a new part is opened: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

void refuseControlCharacters(const std::string& optionName, const std::string& value) {
  // The bytes are read as unsigned because those of accented UTF-8 letters would be negative in a
  // signed char, fall below 0x20 and be refused.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F)
      throw UsageError("la opción " + optionName +
                       " contiene un carácter de control (salto de línea, tabulador u otro); "
                       "escríbala en una sola línea");
}

int parseWholeOption(const std::string& optionName, const std::string& text, int min, int max) {
  std::string range =
      " (un número entero de " + std::to_string(min) + " a " + std::to_string(max) + ")";
  size_t digits = text.starts_with('-') ? 1 : 0;
  // At most 18 digits are allowed because such a number always fits in long long, so std::stoll
  // cannot overflow. A lone "-", a "+5" or a number with blanks is malformed.
  bool wellFormed = text.size() > digits && text.size() - digits <= 18;
  for (size_t i = digits; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) wellFormed = false;
  if (!wellFormed)
    throw UsageError("valor no válido en " + optionName + ": '" + text + "'" + range);
  long long value = std::stoll(text);
  if (value < min || value > max)
    throw UsageError("valor fuera de rango en " + optionName + ": " + text + range);
  // The value lies between two int limits here, so the cast loses nothing.
  return static_cast<int>(value);
}

// Empty means not given and is passed back for the caller to replace; "26" is refused.
std::string parseYearOption(const std::string& optionName, const std::string& text) {
  if (text.empty()) return text;
  bool fourDigits = text.size() == 4;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) fourDigits = false;
  if (!fourDigits)
    throw UsageError("año no válido en " + optionName + ": '" + text +
                     "' (use cuatro cifras, AAAA)");
  return text;
}

std::string currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900);
}

// Returns the spelling from the list whatever case was typed, so PANTALLA gives Pantalla. An empty
// result means unknown.
std::string knownDestination(const std::string& text) {
  for (const char* name : {"Pantalla", "Impresora", "Archivo", "Disco", "MetaFile"})
    if (upper(clip(leftTrim(text))) == upper(name)) return name;
  return {};
}

namespace {

void checkInstallationFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  // With an error code, status does not throw on a folder it cannot examine, and the user gets the
  // message below instead of a system error.
  std::error_code error;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) throw UsageError("la carpeta de instalación '" + folder + "' no existe");
  if (!fs::is_directory(status))
    throw UsageError("la carpeta de instalación '" + folder + "' no es una carpeta");
  // Creating a file in a folder needs both write and search permission.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw UsageError("no se puede escribir en la carpeta de instalación '" + folder + "'");
}

}  // namespace

void checkRunOptions(const RunOptions& o) {
  const std::pair<const char*, const std::string*> texts[] = {{"--db", &o.db},
                                                              {"--concepto", &o.concepto},
                                                              {"--desde", &o.desde},
                                                              {"--hasta", &o.hasta},
                                                              {"--ano", &o.ano},
                                                              {"--filtro", &o.filtro},
                                                              {"--usuario", &o.usuario},
                                                              {"--empresa", &o.empresa},
                                                              {"--tipo-nom", &o.tipoNom},
                                                              {"--clase-nom", &o.claseNom},
                                                              {"--mes", &o.mes},
                                                              {"--periodo", &o.periodo},
                                                              {"--version-texto", &o.versionTexto},
                                                              {"--instalacion", &o.instalacion},
                                                              {"--destino", &o.destino},
                                                              {"--archivo", &o.archivo},
                                                              {"--impresora", &o.impresora},
                                                              {"--fuente", &o.fuente}};
  for (const auto& [name, value] : texts) refuseControlCharacters(name, *value);
  // The session's name is checked too, since applyRunOptions will use it when --usuario is empty.
  if (o.usuario.empty()) refuseControlCharacters("--usuario (el de la sesión)", loginName());

  parseYearOption("--ano", o.ano);
  if (!o.destino.empty() && knownDestination(o.destino).empty())
    throw UsageError("destino desconocido en --destino: '" + o.destino +
                     "' (use Pantalla, Impresora, Archivo, Disco o MetaFile)");

  int32_t from = parseDateOption("--desde", o.desde);
  int32_t to = parseDateOption("--hasta", o.hasta);
  // A value of 0 means that the date was not given, so the order is tested only when both are
  // present. A period of a single day is accepted.
  if (from >= 1 && to >= 1 && from > to)
    throw UsageError("--desde (" + o.desde + ") es posterior a --hasta (" + o.hasta + ")");

  if (o.web)
    checkInstallationFolder(o.instalacion.empty() ? std::filesystem::current_path().string()
                                                  : o.instalacion);
}

// A blank text gives 0, which callers take as no date; anything else must pass looksLikeIsoDate.
int32_t parseDateOption(const std::string& optionName, const std::string& text) {
  if (clip(leftTrim(text)).empty()) return 0;
  std::string trimmed = clip(leftTrim(text));
  if (!looksLikeIsoDate(trimmed))
    throw UsageError("fecha ilegible en " + optionName + ": '" + text +
                     "' (use el formato AAAA-MM-DD)");
  return dayNumberFromIso(trimmed);
}

// The account of the effective user comes first and USER is just the fallback; the result can be
// empty if neither is known.
std::string loginName() {
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr)
    return pw->pw_name;
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "";
}

// May throw after some fields have been written, so the records must not be used after a
// UsageError.
void applyRunOptions(const RunOptions& o, host::RunGlobals& GLO, host::SystemGlobals& SYF,
                     host::ConceptRecord& CPT) {
  if (charCount(o.concepto) > 4)
    throw UsageError("el concepto '" + o.concepto + "' tiene más de 4 caracteres");
  CPT.Concepto = fitText(o.concepto, 4);

  GLO.F_I = parseDateOption("--desde", o.desde);
  GLO.F_F = parseDateOption("--hasta", o.hasta);

  std::string year = o.ano;
  // With --hasta 2026-11-30 and no --ano the year is 2026. Without either it stays empty.
  if (year.empty() && GLO.F_F >= 1) year = std::to_string(calendarOf(GLO.F_F).year);
  SYF.ANO = fitText(year, 4);
  GLO.ANO = clip(SYF.ANO);

  GLO.FILTRADO = o.filtro;
  GLO.USUARIO = o.usuario.empty() ? loginName() : o.usuario;
  GLO.EMPRESA = o.empresa;
  GLO.TIPO_NOM = o.tipoNom;
  GLO.CLASE_NOM = o.claseNom;
  GLO.MES = o.mes;
  GLO.PRD = o.periodo;
  SYF.CNFOPCION = o.versionTexto;

  if (o.web) {
    SYF.PROCESO_WEB = "Vexo.exe";
    std::string folder = o.instalacion;
    if (folder.empty()) folder = std::filesystem::current_path().string();
    // The folder cannot be empty here, so back() is valid. INSTALL always ends in '/' for a web
    // run.
    if (folder.back() != '/') folder += '/';
    SYF.INSTALL = folder;
    // The user's name becomes part of the output file's name, where a separator would point to
    // another folder.
    std::string user = clip(GLO.USUARIO);
    if (user.find('/') != std::string::npos || user.find('\\') != std::string::npos)
      throw UsageError("el usuario '" + user +
                       "' no sirve para nombrar el archivo de salida: no puede contener "
                       "separadores de carpeta");
  } else {
    SYF.PROCESO_WEB = "kvpl3";
  }
}

}  // namespace kvpl3::cli
