/*
 * Gets policy settings from the host and hands them over in the form the caller asks for. Each
 * reader goes through currentSetting, which finds the key's cache entry, works out the concept
 * argument of the moment and calls VARCPTGEN only when the entry is unread or was read for another
 * argument. Readers that convert to a number or a fixed width keep the result in the entry. The
 * argument is taken from p.CPT.Concepto or p.GLO.TAB_C at each read, so a change to either takes
 * effect at the next read of a key that depends on it.
 */
#include "run/core/settings.h"

#include <algorithm>
#include <array>
#include <optional>

#include "run/core/setting_cache.h"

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
  // Widened to nine characters first, so that the code lands on characters 6 to 9 even in a
  // shorter text: TAB_C "AB" with Concepto "12" becomes "AB", three blanks, "12" and two blanks.
  std::string tab = fitText(p.GLO.TAB_C, std::max<std::size_t>(charCount(p.GLO.TAB_C), 9));
  std::string head = cutChars(tab, 5);
  // Skips the bytes of the first nine characters, not nine bytes, so an accented letter is not
  // split.
  std::string tail = charCount(tab) > 9 ? tab.substr(cutChars(tab, 9).size()) : "";
  p.GLO.TAB_C = head + fitText(cutChars(p.CPT.Concepto, 4), 4) + tail;
}

namespace {

// Characters 6 to 9 of GLO:TAB_C, blank-filled where TAB_C is shorter,
// written over `code`.
void writeTabCConcept(const Procedure& p, std::string& code) {
  std::string_view tab = p.GLO.TAB_C;
  code.clear();
  appendFitted(code, tab.substr(firstChars(tab, 5).size()), 4);
}

// The key's entry, its text read for the concept argument of this moment.
SettingCache::Entry& currentSetting(Procedure& p, std::string_view key) {
  SettingCache& cache = p.settingCache;
  SettingCache::Entry& setting = cache.entry(key);
  // These three depend on the key alone, so they are settled before its first read.
  if (!setting.read) {
    setting.groupKinds = contains(kGroupKinds, key);
    setting.tabCConcept = contains(kTabCConcept, key);
    setting.passesFlag = setting.tabCConcept || contains(kFlagOnly, key);
  }
  std::string_view conceptCode = p.CPT.Concepto;
  if (setting.tabCConcept) {
    // conceptCode becomes a view of this buffer, which must stay unchanged until assign has copied
    // it.
    writeTabCConcept(p, cache.conceptScratch);
    conceptCode = cache.conceptScratch;
  }
  // Only the last argument's text is kept: reading a key for concepts A, B and A again asks the
  // host three times.
  if (setting.read && setting.conceptCode == conceptCode) return setting;
  std::string_view kind = setting.groupKinds ? "AG" : "No";
  std::optional<uint8_t> flag;
  if (setting.passesFlag) flag = 0;
  setting.assign(conceptCode, p.functions().VARCPTGEN(key, kind, kind, conceptCode, flag));
  return setting;
}

}  // namespace

std::string tabCConcept(const Procedure& p) {
  std::string code;
  writeTabCConcept(p, code);
  return code;
}

const std::string& readSetting(Procedure& p, std::string_view key) {
  return currentSetting(p, key).text;
}

std::string readTextSetting(Procedure& p, std::string_view key, std::size_t width) {
  SettingCache::Entry& setting = currentSetting(p, key);
  if (!setting.hasFitted || setting.fittedWidth != width) {
    setting.fitted.clear();
    appendFitted(setting.fitted, setting.text, width);
    setting.fittedWidth = width;
    setting.hasFitted = true;
  }
  return setting.fitted;
}

std::string readTerminatedSetting(Procedure& p, std::string_view key, std::size_t maxChars) {
  return std::string(firstChars(currentSetting(p, key).text, maxChars));
}

int32_t readWholeSetting(Procedure& p, std::string_view key) {
  SettingCache::Entry& setting = currentSetting(p, key);
  if (!setting.hasWhole) {
    setting.whole = wholeFromText(setting.text);
    setting.hasWhole = true;
  }
  return setting.whole;
}

int16_t readShortSetting(Procedure& p, std::string_view key) {
  SettingCache::Entry& setting = currentSetting(p, key);
  if (!setting.hasShort) {
    // Values beyond 16 bits wrap: "40000" gives -25536.
    setting.shortValue = shortFromText(setting.text);
    setting.hasShort = true;
  }
  return setting.shortValue;
}

double readAmountSetting(Procedure& p, std::string_view key) {
  SettingCache::Entry& setting = currentSetting(p, key);
  if (!setting.hasAmount) {
    setting.amount = amountFromText(setting.text);
    setting.hasAmount = true;
  }
  return setting.amount;
}

Decimal readDecimalSetting(Procedure& p, std::string_view key) {
  SettingCache::Entry& setting = currentSetting(p, key);
  // Kept apart from the double of readAmountSetting, so one key can be read both ways.
  if (!setting.hasDecimal) {
    setting.decimal = decimalFromText(setting.text);
    setting.hasDecimal = true;
  }
  return setting.decimal;
}

}  // namespace kvpl3
