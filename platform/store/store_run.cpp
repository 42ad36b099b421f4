#include "platform/store/store_run.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/store/exact_sum.h"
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

std::string StoreRun::VARCPTGEN(std::string_view key, std::string_view, std::string_view,
                                std::string_view conceptCode, std::optional<uint8_t>) {
  // The key is made in a buffer kept from call to call: a setting read
  // before costs no allocation to find.
  while (!conceptCode.empty() && conceptCode.back() == ' ') conceptCode.remove_suffix(1);
  settingKey_.assign(conceptCode);
  settingKey_ += '\0';
  settingKey_ += key;
  auto known = settings_.find(settingKey_);
  if (known != settings_.end()) return known->second;
  std::string value = readSetting(std::string(conceptCode), key);
  settings_.emplace(settingKey_, value);
  return value;
}

// The employee's payments of the group's concepts dated from the first to
// the last day. The comparisons are the ones a query would make: codes
// without trailing blanks, dates by their day, rows without a real date or
// an amount left out; the sum does not depend on the rows' order.
double StoreRun::O_SALPRO(std::string_view, std::string_view, std::string_view employee,
                          std::string_view group, int32_t fromDay, int32_t toDay, int32_t) {
  std::string_view groupCode = clipped(group);
  if (groupCode.empty()) return 0;
  GroupMembers& members = groupMembers(groupCode);
  const std::vector<DatedPayment>& payments = paymentsOf(clipped(employee));
  learnMembers(members);
  const int8_t* known = members.known.data();
  paymentSum_.clear();
  for (const DatedPayment& payment : payments) {
    if (payment.day < fromDay || payment.day > toDay) continue;
    if (known[payment.conceptId] != kMember) continue;
    paymentSum_.add(payment.amount);
  }
  return paymentSum_.value();
}

StoreRun::GroupMembers& StoreRun::groupMembers(std::string_view groupCode) {
  for (const std::unique_ptr<GroupMembers>& members : groupMembers_)
    if (members->code == groupCode) return *members;
  auto members = std::make_unique<GroupMembers>();
  members->code.assign(groupCode);
  members->concepts = &conceptsOfGroup(members->code);
  groupMembers_.push_back(std::move(members));
  return *groupMembers_.back();
}

// Whether the group holds a concept is found once per run.
void StoreRun::learnMembers(GroupMembers& members) {
  const std::vector<std::string>& concepts = *members.concepts;
  for (std::size_t id = members.known.size(); id < conceptNames_.size(); ++id)
    members.known.push_back(std::find(concepts.begin(), concepts.end(), conceptNames_[id]) !=
                                    concepts.end()
                                ? kMember
                                : kNotMember);
}

uint32_t StoreRun::conceptId(const std::string& conceptCode) {
  if (conceptNames_.size() <= kFewConcepts) {
    for (std::size_t id = 0; id < conceptNames_.size(); ++id)
      if (conceptNames_[id] == conceptCode) return static_cast<uint32_t>(id);
  } else {
    auto known = conceptIds_.find(conceptCode);
    if (known != conceptIds_.end()) return known->second;
  }
  auto id = static_cast<uint32_t>(conceptNames_.size());
  conceptNames_.push_back(conceptCode);
  // The map takes over from the one-by-one comparison once there are many.
  if (conceptNames_.size() == kFewConcepts + 1) {
    for (std::size_t i = 0; i < conceptNames_.size(); ++i)
      conceptIds_.emplace(conceptNames_[i], static_cast<uint32_t>(i));
  } else if (conceptNames_.size() > kFewConcepts + 1) {
    conceptIds_.emplace(conceptCode, id);
  }
  return id;
}

const std::vector<std::string>& StoreRun::conceptsOfGroup(const std::string& groupCode) {
  auto known = groupConcepts_.find(groupCode);
  if (known != groupConcepts_.end()) return known->second;
  return groupConcepts_.emplace(groupCode, readGroupConcepts(groupCode)).first->second;
}

// The rows come mostly in the order of their concept: a run of rows of the
// same concept is numbered once.
const std::vector<StoreRun::DatedPayment>& StoreRun::paymentsOf(std::string_view employee) {
  if (paymentsRead_ && paymentsEmployee_ == employee) return datedPayments_;
  payments_.clear();
  datedPayments_.clear();
  paymentsRead_ = false;
  paymentsEmployee_.assign(employee);
  readPayments(paymentsEmployee_, payments_);
  datedPayments_.reserve(payments_.size());
  const std::string* previous = nullptr;
  uint32_t id = 0;
  for (const Payment& payment : payments_) {
    // A payment without a real date lies in no range.
    if (payment.day < 1 || !payment.hasAmount) continue;
    if (previous == nullptr || payment.conceptCode != *previous) {
      id = conceptId(payment.conceptCode);
      previous = &payment.conceptCode;
    }
    datedPayments_.push_back({payment.day, id, payment.amount});
  }
  paymentsRead_ = true;
  return datedPayments_;
}

std::string StoreRun::LEERESSO_P(std::string_view name, std::string_view year, int32_t, int32_t) {
  std::string parameter = clip(name);
  int64_t wholeYear = wholeFromText(year);
  std::string cacheKey = parameter + '\0' + std::to_string(wholeYear);
  auto known = taxParameters_.find(cacheKey);
  if (known != taxParameters_.end()) return known->second;
  std::string text = readTaxParameter(parameter, wholeYear);
  taxParameters_.emplace(std::move(cacheKey), text);
  return text;
}

// A failed read leaves the record as it was (its key included).
host::FileStatus StoreRun::getPayrollType(host::PayrollTypeRecord& tnm) {
  std::string key = clip(tnm.TNMLLAVE);
  auto known = payrollTypes_.find(key);
  if (known == payrollTypes_.end()) known = payrollTypes_.emplace(key, readPayrollType(key)).first;
  if (!known->second) return notFound("TNM", "no hay tipo de nómina " + key + " en TNM");
  tnm.NOMBRE = *known->second;
  return {};
}

std::string firstDate(int32_t day) { return day >= 1 ? isoFromDayNumber(day) : "0000-00-00"; }
std::string lastDate(int32_t day) { return day >= 1 ? isoFromDayNumber(day) : ""; }

bool isRealDate(std::string_view iso) { return dayNumberFromIso(iso) >= 1; }

std::string settingText(std::string value) {
  if (looksLikeIsoDate(value)) return std::to_string(dayNumberFromIso(value));
  return value;
}

std::string logLineText(std::string_view line) { return clip(cutChars(line, kLogLineWidth)); }

std::string_view logLineText(std::string_view line, std::string& storage) {
  // A line of no more bytes than the width has no more characters either.
  if (line.size() > kLogLineWidth) {
    storage = logLineText(line);
    return storage;
  }
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return line;
}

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

std::string employeeCode(std::string_view text) {
  return clip(codeField(text, host::kEmployeeCodeWidth));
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

host::PolicyRecord policyFromValues(const std::string& claseTimp, int64_t nVarTrab, int64_t vrbSld,
                                    double prcObl, double exnSem) {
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
