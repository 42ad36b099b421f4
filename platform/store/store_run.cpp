#include "platform/store/store_run.h"

#include <cstdio>
#include <stdexcept>

#include "platform/store/store.h"
#include "run/core/values.h"

namespace kvpl3::store {

namespace {

constexpr std::size_t kLogLineWidth = 1500;

// A code blank-padded to its field. A code longer than the field is kept
// whole, so that the run sees that it does not fit and skips the employee
// instead of looking up and updating the employee whose code is the cut
// one.
std::string codeField(std::string_view text, std::size_t width) {
  std::string code = clip(text);
  if (charCount(code) > width) return code;
  return fitText(text, width);
}

}  // namespace

int32_t StoreRun::nextPolicy(host::PolicyRecord& prf) {
  if (!policy_ || policyRead_) return kEndOfFile;
  policyRead_ = true;
  prf = *policy_;
  return 0;
}

std::string StoreRun::FNSQLFMT(std::string_view value) {
  std::string literal = "'";
  for (char c : value) {
    if (c == '\'') literal += '\'';
    literal += c;
  }
  return literal + "'";
}

std::string firstDate(int32_t day) { return day >= 1 ? isoFromDayNumber(day) : "0000-00-00"; }
std::string lastDate(int32_t day) { return day >= 1 ? isoFromDayNumber(day) : ""; }

bool isRealDate(std::string_view iso) { return dayNumberFromIso(iso) >= 1; }

std::string settingText(std::string value) {
  if (looksLikeIsoDate(value)) return std::to_string(dayNumberFromIso(value));
  return value;
}

std::string logLineText(std::string_view line) { return clip(cutChars(line, kLogLineWidth)); }

host::FileStatus notFound(const char* fileName, std::string what) {
  return {kRecordNotFound, "Registro no encontrado", std::move(what), fileName};
}

std::string taxParameterText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string firstCharacter(const std::string& text) {
  return text.empty() ? " " : cutChars(text, 1);
}

host::EmployeeRecord employeeFromTexts(const std::array<std::string_view, kTextColumns>& text,
                                       double porcRfte, double factPrest) {
  host::EmployeeRecord emp;
  emp.EMPLEADO = codeField(text[kEmpleado], host::kEmployeeCodeWidth);
  emp.APELLIDOS = std::string(text[kApellidos]);
  emp.NOMBRES = std::string(text[kNombres]);
  emp.F_ANTIGUEDAD = dayNumberFromIso(std::string(text[kAntiguedad]));
  emp.TIPO_NOM = cutChars(text[kTipoNom], 4);
  emp.COD_NOM = codeField(text[kCodNom], host::kPayrollCodeWidth);
  emp.Rel_Laboral = fitText(text[kRelLaboral], 2);
  emp.Procedimto = firstCharacter(std::string(text[kProcedimto]));
  emp.PORC_RFTE = porcRfte;
  emp.Fact_Prest = factPrest;
  emp.ESTADO = firstCharacter(std::string(text[kEstado]));
  emp.IND_P_LIQ = firstCharacter(std::string(text[kIndPLiq]));
  return emp;
}

host::PolicyRecord policyFromValues(const std::string& claseTimp, int64_t nVarTrab,
                                    int64_t vrbSld, double prcObl, double exnSem) {
  auto sixteenBits = [](int64_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
  };
  host::PolicyRecord prf;
  prf.Clase_TImp = fitText(claseTimp, 2);
  prf.N_Var_Trab = sixteenBits(nVarTrab);
  prf.Vrb_Sld = sixteenBits(vrbSld);
  prf.Prc_Obl = prcObl;
  prf.Exn_Sem = exnSem;
  return prf;
}

host::SystemValuesRecord noSystemValues() {
  host::SystemValuesRecord vsy{};
  vsy.Rel_SalIn = "  ";
  return vsy;
}

host::SystemValuesRecord systemValuesFromRow(double salMinLega, double salMinEmpr,
                                             double salMinConv, double porcSalInt,
                                             const std::string& relSalIn) {
  host::SystemValuesRecord vsy = noSystemValues();
  vsy.SAL_MIN_LEGA = salMinLega;
  vsy.SAL_MIN_EMPR = salMinEmpr;
  vsy.SAL_MIN_CONV = salMinConv;
  vsy.Porc_Sal_Int = porcSalInt;
  vsy.Rel_SalIn = fitText(relSalIn, 2);
  return vsy;
}

host::RunOutcome finalOutcome(const std::optional<host::RunOutcome>& recorded) {
  return recorded.value_or(host::RunOutcome{0, "sin resultado registrado"});
}

void requireNoRun(bool runOpen, const char* operation) {
  if (runOpen) throw std::logic_error(std::string(operation) + " while a run is open");
}

void requireRun(bool runOpen) {
  if (!runOpen) throw std::logic_error("no run is open");
}

void requireFullRow(const TableRows& rows, std::size_t r) {
  const std::vector<Value>& row = rows.rows[r];
  if (row.size() != rows.columns.size())
    throw InputError("Fila " + std::to_string(r + 1) + " de " + rows.table + ": tiene " +
                     std::to_string(row.size()) + " valores para " +
                     std::to_string(rows.columns.size()) + " columnas");
}

}  // namespace kvpl3::store
