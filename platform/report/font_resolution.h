// Typefaces by family name through fontconfig.
#pragma once

#include <string>
#include <string_view>

namespace kvpl3::report {

// The report's own typeface and its metric-compatible stand-in.
inline constexpr std::string_view kReportTypeface = "Arial Narrow";
inline constexpr std::string_view kReportTypefaceStandIn = "Liberation Sans Narrow";

// The family fontconfig actually uses for the requested one. When the
// report's typeface is asked for and fontconfig offers neither it nor its
// stand-in, the stand-in is named (so its metrics keep the layout).
std::string resolveFontFamily(std::string_view requested);

// The font file fontconfig picks for the family (for diagnostics and tests).
std::string fontFileFor(std::string_view family);

}  // namespace kvpl3::report
