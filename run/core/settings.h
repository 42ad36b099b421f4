// Reading policy settings through the host's VARCPTGEN. Each key is read
// with its own kinds ("AG","AG" for the four concept-group keys of the
// accumulations, "No","No" for the rest), its concept argument (CPT:Concepto,
// or characters 6 to 9 of GLO:TAB_C for seven keys) and its flag (0 passed
// for nine keys, left out for the rest). An undefined setting comes back
// blank and reads as blank text or 0. The host's answer and its number
// are kept for the rest of the call (run/core/setting_cache.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/core/procedure.h"

namespace kvpl3 {

// The setting's text as the host returns it (valid until the next read of
// the same key).
const std::string& readSetting(Procedure& p, std::string_view key);
// A text setting cut to `width` characters and blank-padded.
std::string readTextSetting(Procedure& p, std::string_view key, std::size_t width);
// A terminated text setting of up to `maxChars` characters (not padded).
std::string readTerminatedSetting(Procedure& p, std::string_view key, std::size_t maxChars);
// Whole-number and day-number settings: the decimal value truncated toward
// zero, wrapped to 32 bits (16 bits for the short variant).
int32_t readWholeSetting(Procedure& p, std::string_view key);
int16_t readShortSetting(Procedure& p, std::string_view key);
// Amount settings: the decimal value of the text as a double.
double readAmountSetting(Procedure& p, std::string_view key);
// The exact decimal value of the text (for ratios taken in decimal
// arithmetic, such as a setting ÷ 100).
Decimal readDecimalSetting(Procedure& p, std::string_view key);

// Characters 6 to 9 of GLO:TAB_C receive the first four characters of
// CPT:Concepto, blank-filled.
void copyConceptIntoTabC(Procedure& p);
// Characters 6 to 9 of GLO:TAB_C.
std::string tabCConcept(const Procedure& p);

}  // namespace kvpl3
