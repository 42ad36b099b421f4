#include "run/core/settings.h"

#include <algorithm>
#include <array>
#include <optional>

#include "run/core/values.h"

namespace kvpl3 {

namespace {

// Keys read with the kinds "AG","AG": the concept groups of accumulations.
constexpr std::array<std::string_view, 4> kGroupKinds = {"RetSemBas", "RetSemPen",
                                                         "RteAgrup_Cpt_Au", "RetSemVol"};

// Keys whose concept argument is characters 6 to 9 of GLO:TAB_C.
constexpr std::array<std::string_view, 7> kTabCConcept = {
    "TopSalud",    "TopDepend",      "PorcDep",       "Ret:DenDep",
    "PRF:Vrb_Dep", "RetNSalTopeBas", "RetNSalTopeTik"};

// Keys that pass the flag 0 (the others leave it out).
constexpr std::array<std::string_view, 2> kFlagOnly = {"RetSalTopeBas", "RetSalTopeTik"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::string_view k : keys)
    if (k == key) return true;
  return false;
}

}  // namespace

void copyConceptIntoTabC(Procedure& p) {
  std::string tab = fitText(p.GLO.TAB_C, std::max<std::size_t>(charCount(p.GLO.TAB_C), 9));
  std::string head = cutChars(tab, 5);
  std::string tail = charCount(tab) > 9 ? tab.substr(cutChars(tab, 9).size()) : "";
  p.GLO.TAB_C = head + fitText(cutChars(p.CPT.Concepto, 4), 4) + tail;
}

std::string tabCConcept(const Procedure& p) {
  // Characters 6 to 9, blank-filled where TAB_C is shorter.
  std::string_view tab = p.GLO.TAB_C;
  std::string code;
  appendFitted(code, tab.substr(firstChars(tab, 5).size()), 4);
  return code;
}

std::string readSetting(Procedure& p, std::string_view key) {
  bool group = contains(kGroupKinds, key);
  std::string_view kind = group ? "AG" : "No";
  bool tabC = contains(kTabCConcept, key);
  std::string tabCCode;
  if (tabC) tabCCode = tabCConcept(p);
  std::string_view conceptCode = tabC ? std::string_view(tabCCode) : p.CPT.Concepto;
  std::optional<uint8_t> flag;
  if (tabC || contains(kFlagOnly, key)) flag = 0;
  return p.functions().VARCPTGEN(key, kind, kind, conceptCode, flag);
}

std::string readTextSetting(Procedure& p, std::string_view key, std::size_t width) {
  return fitText(readSetting(p, key), width);
}

std::string readTerminatedSetting(Procedure& p, std::string_view key, std::size_t maxChars) {
  return cutChars(readSetting(p, key), maxChars);
}

int32_t readWholeSetting(Procedure& p, std::string_view key) {
  return wholeFromText(readSetting(p, key));
}

int16_t readShortSetting(Procedure& p, std::string_view key) {
  return shortFromText(readSetting(p, key));
}

double readAmountSetting(Procedure& p, std::string_view key) {
  return amountFromText(readSetting(p, key));
}

Decimal readDecimalSetting(Procedure& p, std::string_view key) {
  return decimalFromText(readSetting(p, key));
}

}  // namespace kvpl3
