// Value conventions shared by every step: texts counted in characters,
// number texts, exact decimals, day numbers and the 30/360 day count, and
// the picture-formatted fields of the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvpl3 {

// ---------------------------------------------------------------- texts --
// All texts are UTF-8; widths and cuts count characters (code points) and a
// cut never splits a character.

std::size_t charCount(std::string_view text);
// The first `count` characters of the text (the whole text when shorter).
std::string cutChars(std::string_view text, std::size_t count);
// The same characters, as a view of the text.
std::string_view firstChars(std::string_view text, std::size_t count);
// Cut or blank-padded to exactly `width` characters.
std::string fitText(std::string_view text, std::size_t width);
// Right-aligned in `width` characters (never cut).
std::string padLeft(std::string_view text, std::size_t width);
// Without trailing blanks (the host's CLIP).
std::string clip(std::string_view text);
// The same characters as clip(text), as a view of the text.
std::string_view clipped(std::string_view text);
// Appends fitText(text, width) to `out`.
void appendFitted(std::string& out, std::string_view text, std::size_t width);
// Cuts the text to its first `count` characters in place (cutChars).
void cutCharsInPlace(std::string& text, std::size_t count);
// Without leading blanks.
std::string leftTrim(std::string_view text);
// ASCII letters upper-cased, everything else unchanged.
std::string upper(std::string_view text);
// clip(a) == clip(b): the host compares text codes without trailing blanks.
bool sameText(std::string_view a, std::string_view b);

// -------------------------------------------------------- exact decimals --
// A decimal number held exactly: value = units × 10^(−scale). Used where the
// payroll rules ask for decimal arithmetic (amounts read back from report
// fields, setting ratios such as a percentage ÷ 100, the UVT base rounded to
// cents).
// The 128-bit integer of g++ and clang, a language extension.
__extension__ typedef __int128 DecimalUnits;

class Decimal {
 public:
  Decimal() = default;
  static Decimal fromUnits(DecimalUnits units, int scale);
  // The double's decimal form rounded to 15 significant digits (the form in
  // which every amount is rounded, formatted and compared as a decimal).
  static Decimal fromDouble(double value);
  // A number text: blanks, optional sign, digits with optional '.' and
  // digits (or '.' and digits), blanks. Anything else: std::nullopt.
  static std::optional<Decimal> parse(std::string_view text);

  // The nearest double to the exact decimal value.
  double toDouble() const;
  // Rounded to `decimals` places, halves away from zero.
  Decimal rounded(int decimals) const;
  // Multiplied by 10^power exactly (power may be negative: ÷ 100 is −2).
  Decimal shifted(int power) const;
  // Whole part, truncated toward zero, wrapped to 32 bits.
  int32_t truncatedToInt32() const;
  int sign() const;
  bool isZero() const { return sign() == 0; }
  // Plain text without exponent, grouping or trailing zeros ("0", "-1.5").
  std::string toPlainText() const;
  // Appends the same text to `out`.
  void appendPlainText(std::string& out) const;

  // The value is units() × 10^(−scale()), without trailing zeros in the
  // units (zero has units 0 and scale 0).
  DecimalUnits units() const { return units_; }
  int scale() const { return scale_; }

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend bool operator<(const Decimal& a, const Decimal& b);

 private:
  DecimalUnits units_ = 0;
  int scale_ = 0;
};

// ---------------------------------------------------------- number texts --
// Settings and tax parameters arrive as texts. A text that is not a number
// (see Decimal::parse) or is empty reads as 0.
Decimal decimalFromText(std::string_view text);
double amountFromText(std::string_view text);
// Truncated toward zero and wrapped to 32 bits.
int32_t wholeFromText(std::string_view text);
// Truncated toward zero and wrapped to 16 bits.
int16_t shortFromText(std::string_view text);
// True when the text is empty/blank or a number text (kvpl3 check).
bool isNumberText(std::string_view text);

// Plain decimal text of an amount in a log line: the value rounded to 15
// significant digits (as "%.15g" rounds it), no exponent, no grouping,
// trailing zeros and a bare point removed, leading zero kept, zero is "0",
// negatives start with '-'. Examples: 12, 5.5, 1.03333333333333, 0.1.
std::string plainDecimal(double value);
// Appends the same text to `out`.
void appendPlainDecimal(std::string& out, double value);

// The quotient a ÷ b, or 0 when the divisor is exactly 0: an average over
// zero months is no amount at all, and an infinity or NaN must never reach
// a record, a report field or the export file. Every averaging step divides
// through this.
inline double divideOrZero(double dividend, double divisor) {
  return divisor == 0 ? 0.0 : dividend / divisor;
}

// ----------------------------------------------------------- day numbers --
// Days counted from 28 December 1800 (day 0): 1 January 1801 is 4 and
// 1 January 2012 is 77070. A missing or impossible date is 0.

struct CalendarDate {
  int32_t year = 1800;
  int32_t month = 12;
  int32_t day = 28;
};

// 0 when the parts do not form a real calendar date or lie before day 1.
int32_t dayNumberOf(int32_t year, int32_t month, int32_t day);
// "YYYY-MM-DD" → day number; 0 when empty, malformed or not a real date.
int32_t dayNumberFromIso(std::string_view iso);
// Day number → "YYYY-MM-DD"; empty text for a day number below 1.
std::string isoFromDayNumber(int32_t dayNumber);
// Calendar parts of a day number (day 0 and below count back from
// 28 December 1800, so day 0 itself is 28 December 1800).
CalendarDate calendarOf(int32_t dayNumber);
// True when the text has the ISO date form YYYY-MM-DD (a real date or not).
bool looksLikeIsoDate(std::string_view text);

// 30/360 day count from A to B, both ends included:
// (yB − yA) × 360 + (mB − mA) × 30 + (dB − dA) + 1, with the day of month
// used unchanged (a 31st counts as 31).
int32_t days360(const CalendarDate& a, const CalendarDate& b);
int32_t days360(int32_t fromDay, int32_t toDay);

// Date pictures "D6." and "d6.": dd.mm.yyyy, 10 blanks below day 1.
std::string formatDate6(int32_t dayNumber);
void appendDate6(std::string& out, int32_t dayNumber);
// Time picture "t4.": hh.mm.ss from seconds after midnight.
std::string formatTime4(int32_t secondsOfDay);

// -------------------------------------------------------------- pictures --
// A numeric picture: "n" [−] width [. decimals] [b]. Writing rounds the
// amount (halves away from zero, on its 15-significant-digit decimal form),
// groups the integer digits by three with commas, puts a point before the
// decimals and right-aligns the text in the width. A zero result is written
// without a minus sign, and blank under a "b" picture. A negative value is
// written with a leading minus sign whatever the picture says. A value wider
// than the picture is written in full (the text is then longer than the
// width); no overflow mark is ever used.
struct Picture {
  int width = 0;
  int decimals = 0;
  bool minus = false;
  bool blankWhenZero = false;
};

namespace pic {
inline constexpr Picture n7_2{7, 2, false, false};
inline constexpr Picture n5_2{5, 2, false, false};
inline constexpr Picture n9_2b{9, 2, false, true};
inline constexpr Picture n10_2{10, 2, false, false};
inline constexpr Picture n10{10, 0, false, false};
inline constexpr Picture n12{12, 0, false, false};
inline constexpr Picture n13{13, 0, false, false};
inline constexpr Picture n13_2{13, 2, false, false};
inline constexpr Picture n15{15, 0, false, false};
inline constexpr Picture n15_2{15, 2, false, false};
inline constexpr Picture n_14_2b{14, 2, true, true};
}  // namespace pic

// Parses a picture text such as "n-14.2b"; std::nullopt when malformed.
std::optional<Picture> parsePicture(std::string_view text);

std::string formatPicture(double value, const Picture& picture);
std::string formatPicture(const Decimal& value, const Picture& picture);
// Appends the text formatPicture gives to `out`.
void appendPicture(std::string& out, const Decimal& value, const Picture& picture);
// Reads a picture-formatted text back: the rounded amount it shows (commas
// and blanks ignored, a leading minus sign honoured, blank reads 0).
Decimal readPictureDecimal(std::string_view text);
double readPicture(std::string_view text);

// The amount a text written through the picture shows: the value rounded
// to the picture's decimals (zero for a blank). readPictureDecimal of
// formatPicture(value, picture) gives the same amount, without the text.
Decimal pictureDecimal(const Decimal& value, const Picture& picture);
// The nearest double to it, as amountFromText reads that text (commas and
// blanks left out).
double pictureAmount(const Decimal& value, const Picture& picture);

// A fixed-width text field holding an amount through its picture. The
// field keeps the amount its text shows, so reading it back needs no text;
// the text is written when it is first asked for.
class PictureField {
 public:
  explicit PictureField(Picture picture) : picture_(picture) {}
  void set(double value) { set(Decimal::fromDouble(value)); }
  void set(const Decimal& value) {
    shown_ = pictureDecimal(value, picture_);
    textWritten_ = false;
  }
  double value() const { return shown_.toDouble(); }
  Decimal decimal() const { return shown_; }
  const std::string& text() const {
    if (!textWritten_) {
      text_ = formatPicture(shown_, picture_);
      textWritten_ = true;
    }
    return text_;
  }
  const Picture& picture() const { return picture_; }
  // Blank text of the field's width (the state at the start of a call).
  void clear() {
    shown_ = Decimal();
    text_.assign(static_cast<std::size_t>(picture_.width), ' ');
    textWritten_ = true;
  }

 private:
  Picture picture_;
  Decimal shown_;
  mutable std::string text_ = std::string(static_cast<std::size_t>(picture_.width), ' ');
  mutable bool textWritten_ = true;
};

}  // namespace kvpl3
