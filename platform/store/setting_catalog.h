// Every policy setting that the run reads, with what a payroll office needs
// to know to fill it in: how the run reads its value, its unit, its default,
// an example and the step of the calculation that reads it. kvpl3 check
// and kvpl3 fijar use it to recognise the keys, and the user guide's
// reference of the settings is checked against it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kvpl3::store {

// How the run reads a setting's value.
enum class SettingKind {
  Group,   // a concept group of AGRUPACION (4 characters)
  Code,    // a letter or short code compared with fixed values
  Text,    // a text (a name, an employee code)
  Whole,   // a whole number
  Amount,  // a number with decimals
  Day,     // a date AAAA-MM-DD or a day number
};

// The unit of a numeric setting, for the plausibility checks.
enum class SettingUnit { None, Pesos, Uvt, Percent, Months, Days, TaxUnitValue };

struct SettingInfo {
  std::string_view key;
  SettingKind kind;
  SettingUnit unit;
  std::string_view unitText;   // Spanish, as the guide shows it
  std::string_view byDefault;  // Spanish: what a blank or missing value means
  std::string_view example;
  std::string_view step;     // Spanish: the step of the calculation that reads it
  std::string_view meaning;  // Spanish
};

// Every setting, in the order of the guide.
const std::vector<SettingInfo>& settingCatalog();
// The setting of that key (compared exactly, as the run compares it).
const SettingInfo* findSetting(std::string_view key);
// The known key nearest to an unknown one (letter case ignored, at most a
// few letters away), for a "did you mean" hint.
std::optional<std::string_view> nearestSettingKey(std::string_view key);

}  // namespace kvpl3::store
