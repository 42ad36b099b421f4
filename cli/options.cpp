#include "cli/options.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "run/values.h"

namespace kvpl3::cli {

std::string databaseLocation(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("KVPL3_DB"); env != nullptr && *env != '\0') return env;
  return "kvpl3.db";
}

int32_t parseDateOption(const std::string& optionName, const std::string& text) {
  if (clip(leftTrim(text)).empty()) return 0;
  std::string trimmed = clip(leftTrim(text));
  if (!looksLikeIsoDate(trimmed))
    throw UsageError("fecha ilegible en " + optionName + ": '" + text +
                     "' (use el formato AAAA-MM-DD)");
  return dayNumberFromIso(trimmed);
}

std::string loginName() {
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr)
    return pw->pw_name;
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "";
}

void applyRunOptions(const RunOptions& o, host::RunGlobals& GLO, host::SystemGlobals& SYF,
                     host::ConceptRecord& CPT) {
  if (charCount(o.concepto) > 4)
    throw UsageError("el concepto '" + o.concepto + "' tiene más de 4 caracteres");
  CPT.Concepto = fitText(o.concepto, 4);

  GLO.F_I = parseDateOption("--desde", o.desde);
  GLO.F_F = parseDateOption("--hasta", o.hasta);

  std::string year = o.ano;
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
    if (folder.back() != '/') folder += '/';
    SYF.INSTALL = folder;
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
