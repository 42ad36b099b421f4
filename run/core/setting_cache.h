// The policy settings one call of KVPL3 has read. A setting's value depends
// on its key and its concept argument only, and the host keeps both fixed
// for the whole call (host/payroll_functions.h): each key is asked of the
// host once per concept argument, and its text is converted to a number
// once. Every read still happens where the payroll rules read the setting;
// only the host's answer and its conversions are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/core/values.h"

namespace kvpl3 {

class SettingCache {
 public:
  // One key as the call has read it.
  struct Entry {
    std::string key;
    // How the host is asked for the key: the kinds "AG" instead of "No",
    // the concept argument from GLO:TAB_C instead of CPT:Concepto, the
    // flag 0 passed.
    bool groupKinds = false;
    bool tabCConcept = false;
    bool passesFlag = false;

    // The concept argument of the last read and the host's text for it.
    bool read = false;
    std::string conceptCode;
    std::string text;

    // Conversions of the text, each made when first asked for.
    bool hasWhole = false, hasShort = false, hasAmount = false, hasDecimal = false;
    // The text cut or padded to the width it was last read with.
    bool hasFitted = false;
    std::size_t fittedWidth = 0;
    std::string fitted;
    int32_t whole = 0;
    int16_t shortValue = 0;
    double amount = 0;
    Decimal decimal;

    // Sets the host's text for a concept argument, dropping the
    // conversions of the text it had.
    void assign(std::string_view conceptArgument, std::string value);
  };

  // The entry of the key, added unread when the call has not read it yet.
  // Entries stay where they are for the whole call.
  Entry& entry(std::string_view key);

  // Room for the concept argument taken from GLO:TAB_C.
  std::string conceptScratch;

 private:
  std::vector<std::unique_ptr<Entry>> entries_;
  // Open addressing by a hash of the key's characters: each slot holds an
  // index into entries_ plus one, 0 when free.
  std::vector<uint32_t> slots_;
  void rehash(std::size_t slotCount);
};

}  // namespace kvpl3
