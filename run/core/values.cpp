// Value conventions: texts counted in characters, exact decimals, number
// texts, day numbers, the 30/360 count and the numeric pictures.
//
// Limits of the exact decimal. A Decimal holds at most 38 significant
// digits in its 128-bit units. A number text with more than 38 significant
// digits is rounded half away from zero to 38. In a sum or difference whose
// operands' digits span more than 38 places, the finer operand is first
// rounded half away from zero to the last place that keeps the other within
// 38 digits; a sum that would still overflow loses one more place. Rounding,
// shifting and comparison are always exact, and so is the 32-bit wrap of the
// whole part. Payroll amounts, with 15 significant digits, never come near
// these limits.
//
// Floating-point values that are not numbers (NaN, infinities) never arise
// from the payroll rules (every division goes through divideOrZero); should
// one reach a text or a decimal it is taken as 0.
#include "run/core/values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvpl3 {

// ---------------------------------------------------------------- texts --

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte length of the first `count` characters of the text.
std::size_t byteLengthOfChars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  std::size_t seen = 0;
  while (pos < text.size()) {
    if (!isContinuationByte(text[pos])) {
      if (seen == count) return pos;
      ++seen;
    }
    ++pos;
  }
  return text.size();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t charCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if (!isContinuationByte(c)) ++count;
  return count;
}

std::string cutChars(std::string_view text, std::size_t count) {
  return std::string(firstChars(text, count));
}

std::string_view firstChars(std::string_view text, std::size_t count) {
  return text.substr(0, byteLengthOfChars(text, count));
}

std::string fitText(std::string_view text, std::size_t width) {
  std::string out;
  appendFitted(out, text, width);
  return out;
}

std::string padLeft(std::string_view text, std::size_t width) {
  std::size_t chars = charCount(text);
  if (chars >= width) return std::string(text);
  std::string out(width - chars, ' ');
  out += text;
  return out;
}

std::string clip(std::string_view text) { return std::string(clipped(text)); }

std::string_view clipped(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

void appendFitted(std::string& out, std::string_view text, std::size_t width) {
  std::string_view cut = text.substr(0, byteLengthOfChars(text, width));
  out += cut;
  std::size_t chars = charCount(cut);
  if (chars < width) out.append(width - chars, ' ');
}

void cutCharsInPlace(std::string& text, std::size_t count) {
  text.resize(byteLengthOfChars(text, count));
}

std::string leftTrim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return std::string(text.substr(start));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool sameText(std::string_view a, std::string_view b) { return clipped(a) == clipped(b); }

// -------------------------------------------------------- exact decimals --

namespace {

using Units = DecimalUnits;
__extension__ typedef unsigned __int128 Magnitude;

constexpr int kMaxDigits = 38;  // 10^38 − 1 < 2^127

constexpr std::array<Units, kMaxDigits + 1> makePowersOfTen() {
  std::array<Units, kMaxDigits + 1> powers{};
  Units value = 1;
  for (int i = 0; i <= kMaxDigits; ++i) {
    powers[i] = value;
    if (i < kMaxDigits) value *= 10;
  }
  return powers;
}
constexpr std::array<Units, kMaxDigits + 1> kPowersOfTen = makePowersOfTen();

Magnitude magnitudeOf(Units units) {
  return units < 0 ? Magnitude(0) - static_cast<Magnitude>(units) : static_cast<Magnitude>(units);
}

int digitCount(Magnitude m) {
  int digits = 1;
  while (digits <= kMaxDigits && m >= static_cast<Magnitude>(kPowersOfTen[digits])) ++digits;
  return digits;
}

// Room for the digits of any magnitude.
constexpr std::size_t kDigitsRoom = kMaxDigits + 2;

// Writes the decimal digits of m, the most significant first, so that they
// end at `end`; returns where they start. The digits beyond what 64 bits
// hold are taken off with the wide division, the rest with the machine's
// own.
char* writeDigits(Magnitude m, char* end) {
  char* first = end;
  while (m > UINT64_MAX) {
    *--first = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  }
  uint64_t narrow = static_cast<uint64_t>(m);
  do {
    *--first = static_cast<char>('0' + static_cast<int>(narrow % 10));
    narrow /= 10;
  } while (narrow != 0);
  return first;
}

// The decimal digits of m, the most significant first.
std::string digitsOf(Magnitude m) {
  char buffer[kDigitsRoom];
  char* end = buffer + sizeof buffer;
  return std::string(writeDigits(m, end), end);
}

// units ÷ 10^places, halves away from zero.
Units divideRounded(Units units, int places) {
  if (places <= 0) return units;
  // |units| < 1.8 × 10^38, below half of 10^39: nothing is left.
  if (places > kMaxDigits) return 0;
  Units divisor = kPowersOfTen[places];
  Units quotient = units / divisor;
  Units remainder = units % divisor;
  Units absRemainder = remainder < 0 ? -remainder : remainder;
  if (absRemainder >= divisor - absRemainder) quotient += units < 0 ? -1 : 1;
  return quotient;
}

// The sign, integer digits and fraction digits of a number text, or
// nothing when the text does not have the form of one.
struct NumberText {
  bool negative = false;
  std::string_view wholeDigits;
  std::string_view fractionDigits;
};

std::optional<NumberText> scanNumberText(std::string_view text) {
  std::size_t pos = 0;
  std::size_t end = text.size();
  while (pos < end && isBlank(text[pos])) ++pos;
  while (end > pos && isBlank(text[end - 1])) --end;
  NumberText number;
  if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
    number.negative = text[pos] == '-';
    ++pos;
  }
  std::size_t wholeStart = pos;
  while (pos < end && isDigit(text[pos])) ++pos;
  number.wholeDigits = text.substr(wholeStart, pos - wholeStart);
  if (pos < end && text[pos] == '.') {
    ++pos;
    std::size_t fractionStart = pos;
    while (pos < end && isDigit(text[pos])) ++pos;
    number.fractionDigits = text.substr(fractionStart, pos - fractionStart);
  }
  if (pos != end) return std::nullopt;
  if (number.wholeDigits.empty() && number.fractionDigits.empty()) return std::nullopt;
  return number;
}

bool isBlankText(std::string_view text) {
  for (char c : text)
    if (!isBlank(c)) return false;
  return true;
}

// The powers of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to magnitude × 10^exponent when one operation gives
// it: the magnitude and the power of ten are both exact doubles, and one
// multiplication or division of exact operands is correctly rounded, the
// same nearest double (ties to even) that reading the text gives.
std::optional<double> exactlyRounded(uint64_t magnitude, long exponent) {
  constexpr uint64_t kExactIntegers = uint64_t{1} << 53;
  if (magnitude > kExactIntegers || exponent < -22 || exponent > 22) return std::nullopt;
  double m = static_cast<double>(magnitude);
  if (exponent < 0) return m / kExactPowersOfTen[static_cast<std::size_t>(-exponent)];
  return m * kExactPowersOfTen[static_cast<std::size_t>(exponent)];
}

// The double nearest to digits × 10^exponent (locale-independent).
double doubleFromDigits(bool negative, std::string_view digits, long exponent) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return negative ? -0.0 : 0.0;
  std::string_view significant = digits.substr(first);
  if (significant.size() <= 19) {
    uint64_t magnitude = 0;
    for (char c : significant) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (std::optional<double> value = exactlyRounded(magnitude, exponent))
      return negative ? -*value : *value;
  }
  std::string text(significant);
  text += 'e';
  text += std::to_string(exponent);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return negative ? -value : value;
}

// A double of 10^-5 or more and below 10^15 that is not a whole number,
// rounded to 15 significant digits (halves to even, as printf's "%.14e"
// rounds), from its exact value: m × 2^-s with m below 2^53. The digits are
// N = m × 10^k / 2^s for the k that puts N between 10^14 and 10^15, at
// most 10^19 × 2^53 before the division, within 128 bits. Other doubles:
// nothing.
// The fifteen digits and their scale: the value is about digits × 10^-scale,
// 10^14 <= digits < 10^15 (a carry of the rounding may make it 10^15).
struct FifteenDigits {
  uint64_t digits;
  int scale;
};

std::optional<FifteenDigits> fifteenDigitsOf(double value) {
  double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) return std::nullopt;
  // Every double in this range is normal: its significand with the hidden
  // bit is m, and magnitude = m × 2^-shift.
  uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  int biasedExponent = static_cast<int>(bits >> 52);
  int binaryExponent = biasedExponent - 1022;  // magnitude = [0.5, 1) × 2^binaryExponent
  int shift = 53 - binaryExponent;
  if (shift <= 0) return std::nullopt;
  Magnitude m = static_cast<Magnitude>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52));
  // 10^E <= x < 10^(E+1) for E the guess or one more; k = 14 - E.
  int k = 14 - ((binaryExponent - 1) * 78913 >> 18);
  const Magnitude low = static_cast<Magnitude>(kPowersOfTen[14]);
  const Magnitude high = static_cast<Magnitude>(kPowersOfTen[15]);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (k < 0 || k > 19) return std::nullopt;
    Magnitude scaled = m * static_cast<Magnitude>(kPowersOfTen[k]);
    Magnitude digits = scaled >> shift;
    if (digits < low) {
      ++k;
      continue;
    }
    if (digits >= high) {
      --k;
      continue;
    }
    Magnitude rest = scaled & ((Magnitude(1) << shift) - 1);
    Magnitude half = Magnitude(1) << (shift - 1);
    if (rest > half || (rest == half && (digits & 1) != 0)) ++digits;
    return FifteenDigits{static_cast<uint64_t>(digits), k};
  }
  return std::nullopt;
}

// A double of 10^-5 or more and below 10^15 that is not a whole number,
// rounded to 15 significant digits (halves to even, as printf's "%.14e"
// rounds), from its exact value: m × 2^-s with m below 2^53. The digits are
// N = m × 10^k / 2^s for the k that puts N between 10^14 and 10^15, at
// most 10^19 × 2^53 before the division, within 128 bits. Other doubles:
// nothing.
std::optional<Decimal> roundedToFifteenDigits(double value) {
  std::optional<FifteenDigits> rounded = fifteenDigitsOf(value);
  if (!rounded) return std::nullopt;
  Units units = static_cast<Units>(rounded->digits);
  return Decimal::fromUnits(value < 0 ? -units : units, rounded->scale);
}

// Two decimal digits for each number below 100.
constexpr std::array<char, 200> makeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> kDigitPairs = makeDigitPairs();

// Writes the decimal digits of n so that they end at `end`, two at a time;
// returns where they start.
char* writeDigitPairs(uint64_t n, char* end) {
  char* first = end;
  while (n >= 100) {
    std::size_t pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    first -= 2;
    first[0] = kDigitPairs[pair];
    first[1] = kDigitPairs[pair + 1];
  }
  if (n >= 10) {
    first -= 2;
    first[0] = kDigitPairs[n * 2];
    first[1] = kDigitPairs[n * 2 + 1];
  } else {
    *--first = static_cast<char>('0' + n);
  }
  return first;
}

}  // namespace

Decimal Decimal::fromUnits(DecimalUnits units, int scale) {
  Decimal d;
  if (units == 0) return d;
  if (units >= INT64_MIN && units <= INT64_MAX) {
    // The trailing zeros are taken off eight, four, two and one at a time:
    // fewer divisions for the many zeros of a value such as 5.5 rounded to
    // fifteen digits.
    int64_t narrow = static_cast<int64_t>(units);
    while (narrow % 100000000 == 0) {
      narrow /= 100000000;
      scale -= 8;
    }
    if (narrow % 10000 == 0) {
      narrow /= 10000;
      scale -= 4;
    }
    if (narrow % 100 == 0) {
      narrow /= 100;
      scale -= 2;
    }
    if (narrow % 10 == 0) {
      narrow /= 10;
      --scale;
    }
    units = narrow;
  } else {
    while (units % 10 == 0) {
      units /= 10;
      --scale;
    }
  }
  d.units_ = units;
  d.scale_ = scale;
  return d;
}

Decimal Decimal::fromDouble(double value) {
  if (!std::isfinite(value) || value == 0) return Decimal();
  // A whole number below 10^15 is its own fifteen digits.
  if (value > -1e15 && value < 1e15 && value == std::trunc(value))
    return fromUnits(static_cast<int64_t>(value), 0);
  if (std::optional<Decimal> rounded = roundedToFifteenDigits(value)) return *rounded;
  // The shortest text that reads back as the double: when it has at most
  // 15 digits it is the double rounded to 15 digits. The double is the
  // nearest one to that text, and in the normal range any decimal of at
  // most 15 digits comes back unchanged from its nearest double rounded to
  // 15 digits (the double holds more than 15 digits' worth). Below the
  // normal range a double holds fewer digits, and the long way is taken.
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-300 && magnitude <= 1e300) {
    char shortest[40];
    std::to_chars_result end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    const char* c = shortest;
    bool negative = *c == '-';
    if (negative) ++c;
    int64_t units = 0;
    int digits = 0;
    for (; *c != 'e' && digits <= 15; ++c) {
      if (*c == '.') continue;
      units = units * 10 + (*c - '0');
      ++digits;
    }
    if (digits <= 15) {
      bool negativeExponent = c[1] == '-';
      int exponent = 0;
      for (c += 2; c < end.ptr; ++c) exponent = exponent * 10 + (*c - '0');
      if (negativeExponent) exponent = -exponent;
      return fromUnits(negative ? -units : units, digits - 1 - exponent);
    }
  }
  // The exact binary value rounded to 15 significant digits, in the form
  // d.dddddddddddddde±xx (the same text as printf's "%.14e").
  char buffer[40];
  std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific, 14);
  *written.ptr = '\0';
  std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  // One digit, the point, fourteen digits, 'e', the exponent's sign and
  // digits. Fifteen digits fit in 64 bits.
  int64_t units = text[0] - '0';
  for (std::size_t i = 2; i < 16; ++i) units = units * 10 + (text[i] - '0');
  int exponent = 0;
  for (std::size_t i = 18; i < text.size(); ++i) exponent = exponent * 10 + (text[i] - '0');
  if (text[17] == '-') exponent = -exponent;
  return fromUnits(negative ? -units : units, 14 - exponent);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::optional<NumberText> number = scanNumberText(text);
  if (!number) return std::nullopt;
  std::string digits(number->wholeDigits);
  digits += number->fractionDigits;
  long scale = static_cast<long>(number->fractionDigits.size());
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return Decimal();
  digits.erase(0, first);
  // Beyond 38 significant digits the text is rounded half away from zero.
  bool roundUp = false;
  if (digits.size() > static_cast<std::size_t>(kMaxDigits)) {
    roundUp = digits[kMaxDigits] >= '5';
    scale -= static_cast<long>(digits.size()) - kMaxDigits;
    digits.resize(kMaxDigits);
  }
  Units units = 0;
  for (char c : digits) units = units * 10 + (c - '0');
  if (roundUp) ++units;
  return fromUnits(number->negative ? -units : units, static_cast<int>(scale));
}

double Decimal::toDouble() const {
  if (units_ == 0) return 0.0;
  Magnitude magnitude = magnitudeOf(units_);
  if (magnitude <= UINT64_MAX) {
    if (std::optional<double> value =
            exactlyRounded(static_cast<uint64_t>(magnitude), -static_cast<long>(scale_)))
      return units_ < 0 ? -*value : *value;
  }
  return doubleFromDigits(units_ < 0, digitsOf(magnitude), -static_cast<long>(scale_));
}

Decimal Decimal::rounded(int decimals) const {
  if (scale_ <= decimals) return *this;
  return fromUnits(divideRounded(units_, scale_ - decimals), decimals);
}

Decimal Decimal::shifted(int power) const { return fromUnits(units_, scale_ - power); }

int32_t Decimal::truncatedToInt32() const {
  // The whole part is wrapped modulo 2^32 as an exact integer.
  if (scale_ > 0) {
    if (scale_ > kMaxDigits) return 0;
    Units whole = units_ / kPowersOfTen[scale_];
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<Magnitude>(whole)));
  }
  // 10^k is a multiple of 2^32 from k = 32 on.
  if (scale_ <= -32) return 0;
  Magnitude wrapped = static_cast<Magnitude>(units_);
  for (int i = 0; i < -scale_; ++i) wrapped *= 10;
  return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

int Decimal::sign() const { return units_ > 0 ? 1 : (units_ < 0 ? -1 : 0); }

std::string Decimal::toPlainText() const {
  std::string text;
  appendPlainText(text);
  return text;
}

void Decimal::appendPlainText(std::string& out) const {
  if (units_ == 0) {
    out += '0';
    return;
  }
  char buffer[kDigitsRoom];
  char* end = buffer + sizeof buffer;
  char* first = writeDigits(magnitudeOf(units_), end);
  std::string_view digits(first, static_cast<std::size_t>(end - first));
  if (scale_ >= 0 && scale_ <= kMaxDigits) {
    // The usual amount: the text is made in place and appended at once.
    // Sign, "0.", up to 38 zeros and 39 digits fit.
    char text[2 * kDigitsRoom + 4];
    char* t = text;
    if (units_ < 0) *t++ = '-';
    std::size_t decimals = static_cast<std::size_t>(scale_);
    if (decimals == 0) {
      t = std::copy(digits.begin(), digits.end(), t);
    } else if (digits.size() <= decimals) {
      *t++ = '0';
      *t++ = '.';
      t = std::fill_n(t, decimals - digits.size(), '0');
      t = std::copy(digits.begin(), digits.end(), t);
    } else {
      std::size_t whole = digits.size() - decimals;
      t = std::copy(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(whole), t);
      *t++ = '.';
      t = std::copy(digits.begin() + static_cast<std::ptrdiff_t>(whole), digits.end(), t);
    }
    out.append(text, static_cast<std::size_t>(t - text));
    return;
  }
  if (units_ < 0) out += '-';
  if (scale_ <= 0) {
    out += digits;
    out.append(static_cast<std::size_t>(-static_cast<long>(scale_)), '0');
    return;
  }
  std::size_t decimals = static_cast<std::size_t>(scale_);
  if (digits.size() <= decimals) {
    // A value below 1: "0." and the leading zeros of the fraction.
    out += "0.";
    out.append(decimals - digits.size(), '0');
    out += digits;
    return;
  }
  out += digits.substr(0, digits.size() - decimals);
  out += '.';
  out += digits.substr(digits.size() - decimals);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  if (a.units_ == 0) return b;
  if (b.units_ == 0) return a;
  // The common scale: the finer one, unless an operand would then need
  // more than 38 digits; the finer operand is then rounded to it.
  int scale = std::max(a.scale_, b.scale_);
  scale = std::min(scale, a.scale_ + kMaxDigits - digitCount(magnitudeOf(a.units_)));
  scale = std::min(scale, b.scale_ + kMaxDigits - digitCount(magnitudeOf(b.units_)));
  for (;; --scale) {
    auto align = [scale](const Decimal& d) {
      if (d.scale_ >= scale) return divideRounded(d.units_, d.scale_ - scale);
      return d.units_ * kPowersOfTen[scale - d.scale_];
    };
    Units sum;
    if (!__builtin_add_overflow(align(a), align(b), &sum)) return Decimal::fromUnits(sum, scale);
  }
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  return a + Decimal::fromUnits(-b.units_, b.scale_);
}

bool operator==(const Decimal& a, const Decimal& b) {
  // Both are kept without trailing zeros, so equal values look alike.
  return a.units_ == b.units_ && a.scale_ == b.scale_;
}

bool operator<(const Decimal& a, const Decimal& b) {
  if (a.sign() != b.sign()) return a.sign() < b.sign();
  if (a.sign() == 0) return false;
  // Same sign: compare the magnitudes by the place of the leading digit,
  // then digit by digit (the digits of the shorter one, padded with zeros
  // to the other's count, compare as numbers).
  Magnitude ma = magnitudeOf(a.units_);
  Magnitude mb = magnitudeOf(b.units_);
  int countA = digitCount(ma);
  int countB = digitCount(mb);
  long leadA = static_cast<long>(countA) - a.scale_;
  long leadB = static_cast<long>(countB) - b.scale_;
  bool magnitudeLess = leadA < leadB;
  if (leadA == leadB) {
    if (countA <= kMaxDigits && countB <= kMaxDigits) {
      // The shorter one padded to at most 38 digits still fits.
      if (countA < countB) ma *= static_cast<Magnitude>(kPowersOfTen[countB - countA]);
      if (countB < countA) mb *= static_cast<Magnitude>(kPowersOfTen[countA - countB]);
      if (ma == mb) return false;
      magnitudeLess = ma < mb;
    } else {
      std::string da = digitsOf(ma);
      std::string db = digitsOf(mb);
      if (da == db) return false;
      magnitudeLess = da < db;
    }
  }
  return a.sign() > 0 ? magnitudeLess : !magnitudeLess;
}

// ---------------------------------------------------------- number texts --

Decimal decimalFromText(std::string_view text) { return Decimal::parse(text).value_or(Decimal()); }

double amountFromText(std::string_view text) {
  // The nearest double to the whole text (not to a rounded decimal).
  std::optional<NumberText> number = scanNumberText(text);
  if (!number) return 0.0;
  std::string digits(number->wholeDigits);
  digits += number->fractionDigits;
  if (digits.empty()) return 0.0;
  return doubleFromDigits(number->negative, digits,
                          -static_cast<long>(number->fractionDigits.size()));
}

int32_t wholeFromText(std::string_view text) {
  // The integer digits taken modulo 2^32, the fraction cut off.
  std::optional<NumberText> number = scanNumberText(text);
  if (!number) return 0;
  uint32_t wrapped = 0;
  for (char c : number->wholeDigits) wrapped = wrapped * 10u + static_cast<uint32_t>(c - '0');
  if (number->negative) wrapped = 0u - wrapped;
  return static_cast<int32_t>(wrapped);
}

int16_t shortFromText(std::string_view text) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(wholeFromText(text))));
}

bool isNumberText(std::string_view text) {
  return isBlankText(text) || scanNumberText(text).has_value();
}

std::string plainDecimal(double value) {
  std::string text;
  appendPlainDecimal(text, value);
  return text;
}

void appendPlainDecimal(std::string& out, double value) {
  // A whole number below 10^15 is its own fifteen digits (zero, of either
  // sign, is "0").
  if (value > -1e15 && value < 1e15 && value == std::trunc(value)) {
    char digits[24];
    std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value));
    out.append(digits, written.ptr);
    return;
  }
  // The usual amount with decimals: its fifteen digits without their
  // trailing zeros, written with the point in place (what appendPlainText
  // writes for the Decimal of the same digits and scale).
  if (std::optional<FifteenDigits> rounded = fifteenDigitsOf(value)) {
    uint64_t digits = rounded->digits;
    int scale = rounded->scale;
    while (digits % 10000 == 0) {
      digits /= 10000;
      scale -= 4;
    }
    while (digits % 10 == 0) {
      digits /= 10;
      --scale;
    }
    char text[48];
    char* end = text + sizeof text;
    char* first = writeDigitPairs(digits, end);
    std::size_t count = static_cast<std::size_t>(end - first);
    char line[64];
    char* t = line;
    if (value < 0) *t++ = '-';
    if (scale <= 0) {
      t = std::copy(first, end, t);
      t = std::fill_n(t, -scale, '0');
    } else if (count <= static_cast<std::size_t>(scale)) {
      *t++ = '0';
      *t++ = '.';
      t = std::fill_n(t, static_cast<std::size_t>(scale) - count, '0');
      t = std::copy(first, end, t);
    } else {
      char* point = end - scale;
      t = std::copy(first, point, t);
      *t++ = '.';
      t = std::copy(point, end, t);
    }
    out.append(line, static_cast<std::size_t>(t - line));
    return;
  }
  Decimal::fromDouble(value).appendPlainText(out);
}

// ----------------------------------------------------------- day numbers --

namespace {

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return kDays[month - 1];
}

// Days from 1 March of year 0 of the proleptic Gregorian calendar (the
// era-based count of the civil calendar).
constexpr int64_t serialOfCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

CalendarDate civilOfSerial(int64_t serial) {
  int64_t era = (serial >= 0 ? serial : serial - 146096) / 146097;
  int64_t dayOfEra = serial - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day)};
}

// Day 0 is 28 December 1800.
constexpr int64_t kSerialOfDayZero = serialOfCivil(1800, 12, 28);

int digitValue(char c) { return c - '0'; }

}  // namespace

int32_t dayNumberOf(int32_t year, int32_t month, int32_t day) {
  if (month < 1 || month > 12) return 0;
  // Dates come mostly from a few months (a payroll's payments): the day
  // number of each month's first day and its length are kept on the
  // thread, one month for each of 64 places chosen by the month's number.
  struct Month {
    int64_t key = INT64_MIN;
    int64_t firstDay = 0;
    int days = 0;
  };
  thread_local std::array<Month, 64> months;
  int64_t key = static_cast<int64_t>(year) * 12 + (month - 1);
  Month& known = months[static_cast<uint64_t>(key) & 63];
  if (known.key != key) {
    known.firstDay = serialOfCivil(year, month, 1) - kSerialOfDayZero;
    known.days = daysInMonth(year, month);
    known.key = key;
  }
  if (day < 1 || day > known.days) return 0;
  int64_t dayNumber = known.firstDay + (day - 1);
  if (dayNumber < 1 || dayNumber > INT32_MAX) return 0;
  return static_cast<int32_t>(dayNumber);
}

bool looksLikeIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  return isDigit(text[0]) && isDigit(text[1]) && isDigit(text[2]) && isDigit(text[3]) &&
         isDigit(text[5]) && isDigit(text[6]) && isDigit(text[8]) && isDigit(text[9]);
}

int32_t dayNumberFromIso(std::string_view iso) {
  if (!looksLikeIsoDate(iso)) return 0;
  int32_t year = digitValue(iso[0]) * 1000 + digitValue(iso[1]) * 100 + digitValue(iso[2]) * 10 +
                 digitValue(iso[3]);
  int32_t month = digitValue(iso[5]) * 10 + digitValue(iso[6]);
  int32_t day = digitValue(iso[8]) * 10 + digitValue(iso[9]);
  return dayNumberOf(year, month, day);
}

CalendarDate calendarOf(int32_t dayNumber) {
  // A run turns the same few days into dates over and over (the period's
  // ends, each employee's start): the dates last made on this thread are
  // kept, one for each of 64 places chosen by the day's low bits.
  struct Known {
    int32_t dayNumber = INT32_MIN;
    CalendarDate date;
  };
  thread_local std::array<Known, 64> known;
  Known& slot = known[static_cast<uint32_t>(dayNumber) & 63];
  if (slot.dayNumber != dayNumber) {
    slot.date = civilOfSerial(kSerialOfDayZero + dayNumber);
    slot.dayNumber = dayNumber;
  }
  return slot.date;
}

std::string isoFromDayNumber(int32_t dayNumber) {
  if (dayNumber < 1) return "";
  CalendarDate date = calendarOf(dayNumber);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

int32_t days360(const CalendarDate& a, const CalendarDate& b) {
  return (b.year - a.year) * 360 + (b.month - a.month) * 30 + (b.day - a.day) + 1;
}

int32_t days360(int32_t fromDay, int32_t toDay) {
  return days360(calendarOf(fromDay), calendarOf(toDay));
}

std::string formatDate6(int32_t dayNumber) {
  std::string text;
  appendDate6(text, dayNumber);
  return text;
}

void appendDate6(std::string& out, int32_t dayNumber) {
  if (dayNumber < 1) {
    out.append(10, ' ');
    return;
  }
  CalendarDate date = calendarOf(dayNumber);
  if (date.year >= 0 && date.year <= 9999) {
    // dd.mm.yyyy, written digit by digit.
    auto digit = [](int32_t value) { return static_cast<char>('0' + value % 10); };
    char text[10] = {digit(date.day / 10),    digit(date.day),        '.',
                     digit(date.month / 10),  digit(date.month),      '.',
                     digit(date.year / 1000), digit(date.year / 100), digit(date.year / 10),
                     digit(date.year)};
    out.append(text, sizeof text);
    return;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", date.day, date.month, date.year);
  out += buffer;
}

std::string formatTime4(int32_t secondsOfDay) {
  // A time outside one day is taken within its day (never arises: the
  // host's clock gives 0 to 86399).
  int32_t seconds = secondsOfDay % 86400;
  if (seconds < 0) seconds += 86400;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buffer;
}

// -------------------------------------------------------------- pictures --

std::optional<Picture> parsePicture(std::string_view text) {
  Picture picture;
  std::size_t pos = 0;
  auto readNumber = [&](int& out) {
    std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && isDigit(text[pos]) && pos - start < 4) {
      value = value * 10 + digitValue(text[pos]);
      ++pos;
    }
    if (pos == start || (pos < text.size() && isDigit(text[pos]))) return false;
    out = value;
    return true;
  };
  if (pos >= text.size() || text[pos] != 'n') return std::nullopt;
  ++pos;
  if (pos < text.size() && text[pos] == '-') {
    picture.minus = true;
    ++pos;
  }
  if (!readNumber(picture.width) || picture.width < 1) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    if (!readNumber(picture.decimals)) return std::nullopt;
  }
  if (pos < text.size() && text[pos] == 'b') {
    picture.blankWhenZero = true;
    ++pos;
  }
  if (pos != text.size()) return std::nullopt;
  return picture;
}

std::string formatPicture(const Decimal& value, const Picture& picture) {
  std::string text;
  appendPicture(text, value, picture);
  return text;
}

void appendPicture(std::string& out, const Decimal& value, const Picture& picture) {
  std::size_t width = static_cast<std::size_t>(picture.width);
  std::size_t decimals = static_cast<std::size_t>(picture.decimals);
  Decimal shown = value.rounded(picture.decimals);
  if (shown.isZero() && picture.blankWhenZero) {
    out.append(width, ' ');
    return;
  }
  // The rounded value has at most `decimals` fraction digits: its digits
  // split into the whole part and the fraction, the fraction then filled
  // with zeros to the picture's decimals.
  char buffer[kDigitsRoom];
  char* end = buffer + sizeof buffer;
  char* first = writeDigits(magnitudeOf(shown.units()), end);
  std::string_view digits(first, static_cast<std::size_t>(end - first));
  std::string_view wholeDigits = digits;
  std::size_t wholeZeros = 0;     // zeros after the digits of the whole part
  std::size_t fractionZeros = 0;  // zeros before the digits of the fraction
  std::string_view fractionDigits;
  if (shown.isZero()) {
    wholeDigits = "0";
  } else if (shown.scale() <= 0) {
    wholeZeros = static_cast<std::size_t>(-static_cast<long>(shown.scale()));
  } else {
    std::size_t scale = static_cast<std::size_t>(shown.scale());
    if (digits.size() <= scale) {
      wholeDigits = "0";
      fractionZeros = scale - digits.size();
      fractionDigits = digits;
    } else {
      wholeDigits = digits.substr(0, digits.size() - scale);
      fractionDigits = digits.substr(digits.size() - scale);
    }
  }
  std::size_t wholeCount = wholeDigits.size() + wholeZeros;
  std::size_t commas = (wholeCount - 1) / 3;
  std::size_t length = (shown.sign() < 0 ? 1 : 0) + wholeCount + commas;
  if (decimals > 0) length += 1 + decimals;
  // Right-aligned in the width; every character is one byte.
  if (length < width) out.append(width - length, ' ');
  if (shown.sign() < 0) out += '-';
  // Integer digits grouped by three with commas: "1234567" is "1,234,567".
  std::size_t lead = wholeCount % 3 == 0 ? 3 : wholeCount % 3;
  for (std::size_t i = 0; i < wholeCount; ++i) {
    if (i >= lead && (i - lead) % 3 == 0) out += ',';
    out += i < wholeDigits.size() ? wholeDigits[i] : '0';
  }
  if (decimals > 0) {
    out += '.';
    out.append(fractionZeros, '0');
    out += fractionDigits;
    out.append(decimals - fractionZeros - fractionDigits.size(), '0');
  }
}

std::string formatPicture(double value, const Picture& picture) {
  return formatPicture(Decimal::fromDouble(value), picture);
}

Decimal readPictureDecimal(std::string_view text) {
  std::string number;
  for (char c : text)
    if (c != ',' && c != ' ') number += c;
  return decimalFromText(number);
}

double readPicture(std::string_view text) { return readPictureDecimal(text).toDouble(); }

// formatPicture writes the value rounded to the decimals (or blanks for a
// zero), padded and grouped; reading that text back drops the padding and
// the commas, and the trailing zeros of the decimals do not change the
// number.
Decimal pictureDecimal(const Decimal& value, const Picture& picture) {
  return value.rounded(picture.decimals);
}

double pictureAmount(const Decimal& value, const Picture& picture) {
  return pictureDecimal(value, picture).toDouble();
}

}  // namespace kvpl3
