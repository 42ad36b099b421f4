#include "platform/report/font_resolution.h"

#include <fontconfig/fontconfig.h>

namespace kvpl3::report {
namespace {

// Matches a family and returns one property of the best font as text.
std::string matchedProperty(std::string_view family, const char* property) {
  if (!FcInit()) return {};
  // The view need not end in a null character, and fontconfig needs a C string.
  std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // FcFontMatch expects both substitutions first: the configured rules, then defaults for the
  // properties left unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult outcome = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &outcome);
  std::string value;
  FcChar8* text = nullptr;
  if (match && FcPatternGetString(match, property, 0, &text) == FcResultMatch) {
    // The text belongs to the match pattern, so it is copied before that pattern is destroyed.
    value = reinterpret_cast<const char*>(text);
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return value;
}

// Folds only the ASCII letters A to Z, whatever the locale; other bytes must be identical.
bool sameFamily(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i];
    if (x != y) return false;
  }
  return true;
}

bool startsWithFamily(std::string_view family, std::string_view prefix) {
  return family.size() >= prefix.size() && sameFamily(family.substr(0, prefix.size()), prefix);
}

// The installed family whose name begins with the given text (the shortest
// such name), or nothing.
std::string installedFamilyStartingWith(std::string_view prefix) {
  if (!FcInit() || prefix.empty()) return {};
  FcPattern* pattern = FcPatternCreate();
  // The empty pattern selects every font, and the object set limits what is fetched to the family
  // name.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  std::string best;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) {
      continue;
    }
    std::string name = reinterpret_cast<const char*>(family);
    if (!startsWithFamily(name, prefix)) continue;
    // "Liberation Sans" thus picks the family of that very name over "Liberation Sans Narrow".
    // Between equally long names the first one listed stays.
    if (best.empty() || name.size() < best.size()) best = name;
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return best;
}

}  // namespace

std::string resolveFontFamily(std::string_view requested) {
  std::string matched = matchedProperty(requested, FC_FAMILY);
  if (!sameFamily(requested, kReportTypeface)) {
    if (sameFamily(matched, requested)) return matched;
    // The typeface global holds 20 characters: a longer family name
    // arrives cut and is completed to the installed family it begins.
    std::string completed = installedFamilyStartingWith(requested);
    if (!completed.empty()) return completed;
    // Last resort: fontconfig's nearest font, or the requested name itself when there was no match
    // at all.
    return matched.empty() ? std::string(requested) : matched;
  }
  if (sameFamily(matched, kReportTypeface) || sameFamily(matched, kReportTypefaceStandIn)) {
    return matched;
  }
  return std::string(kReportTypefaceStandIn);
}

std::string fontFileFor(std::string_view family) { return matchedProperty(family, FC_FILE); }

}  // namespace kvpl3::report
