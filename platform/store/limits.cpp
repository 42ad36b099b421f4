/*
 * Reads a store's limits from the environment, writes seconds and megabytes the way messages show
 * them, and passes wait notices to one process-wide handler. A variable that is unset or empty
 * leaves its default in place.
 */
#include "platform/store/limits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "platform/store/store.h"

namespace kvpl3::store {

namespace {

// A positive number written with a point or a comma; nothing else.
double positiveNumber(const char* name, const char* text) {
  std::string value(text);
  for (char& c : value)
    if (c == ',') c = '.';
  char* end = nullptr;
  double number = value.empty() ? 0 : std::strtod(value.c_str(), &end);
  // strtod alone would also take signs, leading blanks, exponents, hexadecimal and "inf"; the
  // character test refuses them, so 1e3 fails while 0,5 gives 0.5. The end test catches a second
  // point, as in 1.2.3.
  if (value.empty() || end == nullptr || *end != '\0' || !std::isfinite(number) || number <= 0 ||
      value.find_first_not_of("0123456789.") != std::string::npos)
    throw InputError(std::string("la variable de entorno ") + name +
                     " debe ser un número positivo (tiene '" + text + "')");
  return number;
}

WaitNotice& currentNotice() {
  static WaitNotice notice = [](const std::string& what) {
    std::cerr << "kvpl3: " << what << "\n" << std::flush;
  };
  return notice;
}

}  // namespace

StoreLimits limitsFromEnvironment() {
  StoreLimits limits;
  if (const char* text = std::getenv("KVPL3_FILTRO_SEGUNDOS"); text && *text)
    limits.filterSeconds = positiveNumber("KVPL3_FILTRO_SEGUNDOS", text);
  if (const char* text = std::getenv("KVPL3_FILTRO_MEMORIA_MB"); text && *text) {
    double megabytes = positiveNumber("KVPL3_FILTRO_MEMORIA_MB", text);
    // The cap is 2^20 MB, or 2^40 bytes, so the conversion below fits in int64_t.
    if (megabytes > 1024 * 1024)
      throw InputError(
          "la variable de entorno KVPL3_FILTRO_MEMORIA_MB pasa de 1048576 MB (tiene '" +
          std::string(text) + "')");
    limits.filterMemoryBytes = static_cast<int64_t>(megabytes * 1024 * 1024);
  }
  if (const char* text = std::getenv("KVPL3_ESPERA_SEGUNDOS"); text && *text)
    limits.lockWaitSeconds = positiveNumber("KVPL3_ESPERA_SEGUNDOS", text);
  return limits;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  // Three decimals always leave a point where the trimming stops: 30.000 becomes 30. and then 30,
  // keeping its own zero, and 0.500 becomes 0,5.
  std::string out(text);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  for (char& c : out)
    if (c == '.') c = ',';
  return out + " s";
}

std::string megabytesText(int64_t bytes) {
  double megabytes = static_cast<double>(bytes) / (1024 * 1024);
  std::string text = secondsText(megabytes);
  // Drops the two characters of " s" that secondsText appends, so both texts share one number
  // format.
  return text.substr(0, text.size() - 2) + " MB";
}

void setWaitNotice(WaitNotice notice) { currentNotice() = std::move(notice); }

void noticeWait(const std::string& what) {
  // Calling an empty std::function throws, so setting an empty notice silences the waits.
  if (currentNotice()) currentNotice()(what);
}

}  // namespace kvpl3::store
