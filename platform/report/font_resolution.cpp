#include "platform/report/font_resolution.h"

#include <fontconfig/fontconfig.h>

namespace kvpl3::report {
namespace {

// Matches a family and returns one property of the best font as text.
std::string matchedProperty(std::string_view family, const char* property) {
  if (!FcInit()) return {};
  std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult outcome = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &outcome);
  std::string value;
  FcChar8* text = nullptr;
  if (match && FcPatternGetString(match, property, 0, &text) == FcResultMatch) {
    value = reinterpret_cast<const char*>(text);
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return value;
}

bool sameFamily(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string resolveFontFamily(std::string_view requested) {
  std::string matched = matchedProperty(requested, FC_FAMILY);
  if (!sameFamily(requested, kReportTypeface)) {
    return matched.empty() ? std::string(requested) : matched;
  }
  if (sameFamily(matched, kReportTypeface) ||
      sameFamily(matched, kReportTypefaceStandIn)) {
    return matched;
  }
  return std::string(kReportTypefaceStandIn);
}

std::string fontFileFor(std::string_view family) {
  return matchedProperty(family, FC_FILE);
}

}  // namespace kvpl3::report
