#include "run/core/setting_cache.h"

#include <cstring>

namespace kvpl3 {

namespace {

// The keys are short names that differ near their end ("RetSemPm1Ps1",
// "RetSemPm1Ps2"): the length and the first and last eight bytes tell them
// apart; the slot is confirmed by comparing the whole key.
uint64_t keyHash(std::string_view key) {
  uint64_t head = 0, tail = 0;
  if (key.size() >= 8) {
    std::memcpy(&head, key.data(), 8);
    std::memcpy(&tail, key.data() + key.size() - 8, 8);
  } else {
    for (char c : key) head = head << 8 | static_cast<unsigned char>(c);
  }
  // Mixed so that the low bits, which choose the slot, depend on every
  // byte (the keys share their first letters).
  uint64_t h = head ^ (tail * 0x9E3779B97F4A7C15ull) ^ key.size();
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

}  // namespace

void SettingCache::Entry::assign(std::string_view conceptArgument, std::string value) {
  read = true;
  conceptCode.assign(conceptArgument);
  text = std::move(value);
  hasWhole = hasShort = hasAmount = hasDecimal = hasFitted = false;
}

SettingCache::Entry& SettingCache::entry(std::string_view key) {
  if (slots_.empty()) rehash(128);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = keyHash(key) & mask;; slot = (slot + 1) & mask) {
    uint32_t held = slots_[slot];
    if (held == 0) {
      entries_.push_back(std::make_unique<Entry>());
      Entry& added = *entries_.back();
      added.key.assign(key);
      slots_[slot] = static_cast<uint32_t>(entries_.size());
      // At most half the slots in use keeps the probes short.
      if (entries_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
      return added;
    }
    Entry& known = *entries_[held - 1];
    if (known.key == key) return known;
  }
}

void SettingCache::rehash(std::size_t slotCount) {
  slots_.assign(slotCount, 0);
  std::size_t mask = slotCount - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = keyHash(entries_[i]->key) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<uint32_t>(i + 1);
  }
}

}  // namespace kvpl3
