// Value conventions: texts by characters, number texts, exact decimals,
// plain decimal texts, day numbers, the 30/360 count, date and time
// pictures and numeric pictures.
#include "run/core/values.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kvpl3 {
namespace {

// The quotes make leading and trailing blanks visible in a failure message, where many of the
// tested texts differ in nothing else.
std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Turns a test's text into a decimal. A text that does not parse marks the test as failed and
// gives zero, so the caller goes on; an ASSERT cannot be used in a function that returns a value.
Decimal dec(std::string_view text) {
  std::optional<Decimal> d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << "test decimal " << inQuotes(text) << " does not parse";
  return d.value_or(Decimal());
}

// ---------------------------------------------------------------- texts --

TEST(Texts, CountAndCutByCharacters) {
  // The count is in characters, so a two-byte ñ or a three-byte € counts as one. With "AÑO" and 2,
  // cutChars and fitText both give "AÑ", but padLeft returns "AÑO" whole: it adds blanks and does
  // not cut.
  struct Case {
    std::string text;
    std::size_t count;
    std::size_t chars;   // charCount(text)
    std::string cut;     // cutChars(text, count)
    std::string fitted;  // fitText(text, count)
    std::string padded;  // padLeft(text, count)
  };
  // clang-format off
  const Case cases[] = {
      {"AÑO", 3, 3, "AÑO", "AÑO", "AÑO"},
      {"AÑO", 2, 3, "AÑ", "AÑ", "AÑO"},
      {"Peña", 3, 4, "Peñ", "Peñ", "Peña"},
      {"Peña", 6, 4, "Peña", "Peña  ", "  Peña"},
      {"ñ", 0, 1, "", "", "ñ"},
      {"", 3, 0, "", "   ", "   "},
      {"abc", 3, 3, "abc", "abc", "abc"},
      {"€uro", 1, 4, "€", "€", "€uro"},
      {"a€", 5, 2, "a€", "a€   ", "   a€"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("text " + inQuotes(c.text) + " count " + std::to_string(c.count));
    EXPECT_EQ(charCount(c.text), c.chars);
    EXPECT_EQ(cutChars(c.text, c.count), c.cut);
    EXPECT_EQ(fitText(c.text, c.count), c.fitted);
    EXPECT_EQ(padLeft(c.text, c.count), c.padded);
  }
}

// clip takes off trailing blanks and leftTrim leading ones; a tab is not a blank for either, so
// "a\t" stays as it is. upper changes ASCII letters alone: "peña s" becomes "PEñA S", with its
// small ñ.
TEST(Texts, ClipTrimUpperAndCompare) {
  struct Case {
    std::string text;
    std::string clipped;
    std::string trimmed;
    std::string upperCased;
  };
  // clang-format off
  const Case cases[] = {
      {"  ab  ", "  ab", "ab  ", "  AB  "},
      {"", "", "", ""},
      {"   ", "", "", "   "},
      {"peña s", "peña s", "peña s", "PEñA S"},
      {"Vexo.exe  ", "Vexo.exe", "Vexo.exe  ", "VEXO.EXE  "},
      {"a\t", "a\t", "a\t", "A\t"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("text " + inQuotes(c.text));
    EXPECT_EQ(clip(c.text), c.clipped);
    EXPECT_EQ(leftTrim(c.text), c.trimmed);
    EXPECT_EQ(upper(c.text), c.upperCased);
  }
  // Trailing blanks do not count in a comparison, so an empty text equals four blanks. Leading
  // blanks and upper or lower case do count.
  struct Pair {
    std::string a, b;
    bool same;
  };
  const Pair pairs[] = {
      {"S", "S   ", true}, {"S", "s", false},     {" S", "S", false},
      {"", "    ", true},  {"UVT ", "UVT", true},
  };
  for (const Pair& p : pairs)
    EXPECT_EQ(sameText(p.a, p.b), p.same) << inQuotes(p.a) << " vs " << inQuotes(p.b);
}

// ---------------------------------------------------------- number texts --

TEST(NumberTexts, Grammar) {
  // A whole number is cut toward zero and then wrapped to 32 bits, and the short one is its low 16
  // bits. So 4294967297, which is 2^32 + 1, reads 1; 70000 reads 4464 as a short, being 70000 -
  // 65536; and -2147483649 wraps to 2147483647, whose low 16 bits are -1.
  struct Case {
    std::string text;
    // False does not mean an error for the reading functions: such a text reads as 0, even when it
    // starts with digits, as "12abc" does.
    bool number;        // Decimal::parse succeeds
    std::string value;  // plain text of decimalFromText
    int32_t whole;
    int16_t shortValue;
  };
  // clang-format off
  const Case cases[] = {
      {"12", true, "12", 12, 12},
      {"  12  ", true, "12", 12, 12},
      {"\t-7\t", true, "-7", -7, -7},
      {"+3.5", true, "3.5", 3, 3},
      {"-3.9", true, "-3.9", -3, -3},
      {"5.", true, "5", 5, 5},
      {".25", true, "0.25", 0, 0},
      {"-.5", true, "-0.5", 0, 0},
      {"007.500", true, "7.5", 7, 7},
      {"0", true, "0", 0, 0},
      {"-0", true, "0", 0, 0},
      {"0.0", true, "0", 0, 0},
      {"4294967297", true, "4294967297", 1, 1},
      {"-2147483649", true, "-2147483649", 2147483647, -1},
      {"2147483648", true, "2147483648", INT32_MIN, 0},
      {"70000", true, "70000", 70000, 4464},
      {"-70000", true, "-70000", -70000, -4464},
      {"32768", true, "32768", 32768, -32768},
      {"99999999999999999999999.75", true, "99999999999999999999999.75", -159383553, -1},
      // Not number texts: all read 0.
      {"", false, "0", 0, 0},
      {"   ", false, "0", 0, 0},
      {".", false, "0", 0, 0},
      {"-", false, "0", 0, 0},
      {"+", false, "0", 0, 0},
      {"1,5", false, "0", 0, 0},
      {"1.2.3", false, "0", 0, 0},
      {"1e5", false, "0", 0, 0},
      {"- 5", false, "0", 0, 0},
      {"5 5", false, "0", 0, 0},
      {"abc", false, "0", 0, 0},
      {"12abc", false, "0", 0, 0},
      {"0x10", false, "0", 0, 0},
      {"--1", false, "0", 0, 0},
      {"2024-01-31", false, "0", 0, 0},
      {"1\n", false, "0", 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("text " + inQuotes(c.text));
    EXPECT_EQ(Decimal::parse(c.text).has_value(), c.number);
    EXPECT_EQ(decimalFromText(c.text).toPlainText(), c.value);
    EXPECT_EQ(wholeFromText(c.text), c.whole);
    EXPECT_EQ(shortFromText(c.text), c.shortValue);
    // isNumberText is wider than Decimal::parse: it also accepts an empty text and one of blanks
    // and tabs, which parse refuses. A line feed is not among them, so "1\n" fails both.
    bool blank = c.text.find_first_not_of(" \t") == std::string::npos;
    EXPECT_EQ(isNumberText(c.text), c.number || blank);
  }
}

// The comparison is exact against the compiler's own literal, so an amount that is off by the last
// bit fails. That covers texts with more digits than a double can hold, and a text that is not a
// number gives 0.
TEST(NumberTexts, AmountIsTheNearestDouble) {
  struct Case {
    std::string text;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {"0.1", 0.1},
      {" 1440000 ", 1440000.0},
      {"-50000", -50000.0},
      {"25.", 25.0},
      {".3", 0.3},
      {"37.85", 37.85},
      {"1.03333333333333", 1.03333333333333},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"0.000000000000000000000000000000000000000001", 1e-42},
      {"x", 0.0},
      {"", 0.0},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(amountFromText(c.text), c.expected) << "text " << inQuotes(c.text);
}

// -------------------------------------------------------- exact decimals --

TEST(Decimals, FromDoubleTakesFifteenSignificantDigits) {
  // Fifteen digits hide the binary noise of a double: 0.1 + 0.2 is stored slightly above 0.3 and
  // still gives 0.3. The price is that longer numbers lose their tail, as 123456789012345678
  // becomes 123456789012346000. Infinity and not-a-number give 0, and so does -0.0, without a
  // sign.
  struct Case {
    double value;
    std::string plain;
  };
  // clang-format off
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.005, "1.005"},
      {2.675, "2.675"},
      {0.1 + 0.2, "0.3"},
      {31.0 / 30.0, "1.03333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {-2.0 / 3.0, "-0.666666666666667"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {123456789012345678.0, "123456789012346000"},
      {1440000.0, "1440000"},
      {-50000.0, "-50000"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(Decimal::fromDouble(c.value).toPlainText(), c.plain) << "value " << c.value;
}

// fromUnits takes whole units and a count of decimals, so (-375, 2) is -3.75, and a negative count
// multiplies: (1, -20) is 10^20. The value 9007199254740993 is 2^53 + 1, exactly between two
// doubles, and goes to the even one below. 5e-324 is the smallest positive double.
TEST(Decimals, ToDoubleIsCorrectlyRounded) {
  struct Case {
    Decimal value;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {Decimal::fromUnits(1, 1), 0.1},
      {Decimal::fromUnits(-375, 2), -3.75},
      {Decimal::fromUnits(1, -20), 1e20},
      {Decimal::fromUnits(123456789, -300), 123456789e300},
      {Decimal::fromUnits(5, 324), 5e-324},
      {Decimal::fromDouble(0.1 + 0.2), 0.3},
      {Decimal::fromDouble(1.005), 1.005},
      // The exact decimal halfway between two doubles: ties to even.
      {dec("9007199254740993"), 9007199254740992.0},
      {Decimal(), 0.0},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(c.value.toDouble(), c.expected) << "decimal " << c.value.toPlainText();
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. A negative number of
// decimals rounds to the left of the point, so 150 with -2 gives 200. A result of zero has no
// sign: -0.004 gives "0".
TEST(Decimals, RoundingShiftingAndTruncation) {
  struct Case {
    std::string value;
    int decimals;
    std::string rounded;
  };
  // clang-format off
  const Case rounding[] = {
      {"1.005", 2, "1.01"},      {"-1.005", 2, "-1.01"},    {"2.675", 2, "2.68"},
      {"2.5", 0, "3"},           {"-2.5", 0, "-3"},         {"0.4999", 0, "0"},
      {"1.2345", 3, "1.235"},    {"1.2344", 3, "1.234"},    {"7", 2, "7"},
      {"-0.004", 2, "0"},        {"149", -2, "100"},        {"150", -2, "200"},
      {"99.995", 2, "100"},      {"0.00000000000000000000000000000000000000000001", 2, "0"},
  };
  // clang-format on
  for (const Case& c : rounding)
    EXPECT_EQ(dec(c.value).rounded(c.decimals).toPlainText(), c.rounded)
        << "value " << c.value << " decimals " << c.decimals;

  // A shift multiplies by a power of ten and so only moves the point: 37.5 shifted by -2 is 0.375.
  struct Shift {
    std::string value;
    int power;
    std::string shifted;
  };
  const Shift shifts[] = {
      {"37.5", -2, "0.375"}, {"0.0001", 4, "1"}, {"12", 3, "12000"},
      {"-1.5", -1, "-0.15"}, {"0", 5, "0"},
  };
  for (const Shift& s : shifts)
    EXPECT_EQ(dec(s.value).shifted(s.power).toPlainText(), s.shifted)
        << "value " << s.value << " power " << s.power;

  // The fraction is dropped first and the whole number is then reduced to its low 32 bits, read as
  // signed. For 10^40 the result is 0 because that number is a multiple of 2^40, so its low 32
  // bits are all zero. 7 * 10^-50 is 0 since nothing stands before its point.
  struct Truncation {
    Decimal value;
    int32_t expected;
  };
  const Truncation truncations[] = {
      {dec("3.99"), 3},
      {dec("-3.99"), -3},
      {dec("0.5"), 0},
      {dec("4294967297"), 1},
      {dec("-2147483649"), 2147483647},
      {dec("2147483648.7"), INT32_MIN},
      // 10^20 wrapped as the exact integer.
      {Decimal::fromUnits(1, -20), static_cast<int32_t>(1661992960u)},
      {Decimal::fromUnits(1, -40), 0},
      {Decimal::fromUnits(7, 50), 0},
  };
  for (const Truncation& t : truncations)
    EXPECT_EQ(t.value.truncatedToInt32(), t.expected) << "value " << t.value.toPlainText();
}

// Plain text carries no trailing zeros, so 2.50 + 2.5 is written "5". The pairs mix signs,
// different numbers of decimals and carries such as 99 + 100.
TEST(Decimals, ArithmeticAndComparison) {
  struct Case {
    std::string a, b;
    std::string sum, difference;
    int order;  // sign of a − b
  };
  // clang-format off
  const Case cases[] = {
      {"0.1", "0.2", "0.3", "-0.1", -1},
      {"1.5", "-1.5", "0", "3", 1},
      {"100", "0.01", "100.01", "99.99", 1},
      {"-5", "-7", "-12", "2", 1},
      {"2.50", "2.5", "5", "0", 0},
      {"0", "0", "0", "0", 0},
      {"0", "-0.001", "-0.001", "0.001", 1},
      {"123456789012345678901234567890", "0.000001", "123456789012345678901234567890.000001",
       "123456789012345678901234567889.999999", 1},
      {"99", "100", "199", "-1", -1},
      {"-99", "-100", "-199", "1", 1},
      {"0.12", "0.123", "0.243", "-0.003", -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("a " + c.a + " b " + c.b);
    Decimal a = dec(c.a);
    Decimal b = dec(c.b);
    EXPECT_EQ((a + b).toPlainText(), c.sum);
    EXPECT_EQ((a - b).toPlainText(), c.difference);
    // Equality goes by value, not by the number of decimals held: 2.50 equals 2.5. The order is
    // asked in both directions, so that equal values must give false twice.
    EXPECT_EQ(a == b, c.order == 0);
    EXPECT_EQ(a < b, c.order < 0);
    EXPECT_EQ(b<a, c.order> 0);
  }
  EXPECT_EQ(dec("-2").sign(), -1);
  // A zero written with decimals must still have sign 0 and count as zero.
  EXPECT_EQ(dec("0.000").sign(), 0);
  EXPECT_TRUE(dec("0.000").isZero());
}

TEST(Decimals, BeyondThirtyEightDigitsTheLowDigitsAreRounded) {
  // When the digits of the two operands span more than 38 places, the finer
  // operand is first rounded (half away from zero) to the last place that
  // keeps the other within 38 digits.
  Decimal big = Decimal::fromUnits(1, -37);  // 10^37
  // 10^37 already has 38 digits, so the last place it can keep is the unit. 0.5 rounds up to 1
  // there and shows in the sum.
  EXPECT_EQ((big + dec("0.5")).toPlainText(), "10000000000000000000000000000000000001");
  // 0.05 rounds to 0 at the units, so the sum is 10^37 unchanged.
  EXPECT_EQ((big + dec("0.05")).toPlainText(), "10000000000000000000000000000000000000");
  // The 0.5 becomes 1 before the subtraction, giving 10^37 - 1, which is 37 nines.
  EXPECT_EQ((big - dec("0.5")).toPlainText(), std::string(37, '9'));
  // Two numbers near the top of the range still add up.
  Decimal nines = dec("99999999999999999999999999999999999999");
  // The exact sum, 2 * 10^38 - 2, has 39 digits. Rounded to 38 digits it becomes 2 * 10^38.
  EXPECT_EQ((nines + nines).toPlainText(), "2" + std::string(38, '0'));
  // A text with more than 38 significant digits is rounded half away.
  EXPECT_EQ(dec("1234567890123456789012345678901234567851").toPlainText(),
            "1234567890123456789012345678901234567900");
  // Comparison stays exact across the range.
  EXPECT_TRUE(dec("0.0000000000000000000000000000000000000000001") < Decimal::fromUnits(1, -300));
  // The same distance with negative signs, where the larger magnitude is the smaller number.
  // Bringing both to one scale would take far more than 38 digits, so the comparison cannot rest
  // on a rounded difference.
  EXPECT_TRUE(Decimal::fromUnits(-1, -300) < dec("-0.0000000000000000000000000000000000000000001"));
}

// The value 1e15 + 0.3 needs more than fifteen digits, so its fraction disappears and the text is
// 1 followed by fifteen zeros. Values under one get a zero before the point.
TEST(PlainDecimal, Table) {
  struct Case {
    double value;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {12.0, "12"},
      {5.5, "5.5"},
      {31.0 / 30.0, "1.03333333333333"},
      {0.1, "0.1"},
      {-50000.0, "-50000"},
      {1440000.0, "1440000"},
      {0.25, "0.25"},
      {-0.25, "-0.25"},
      {0.0, "0"},
      {-0.0, "0"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.3"},
      {1234567.891, "1234567.891"},
      {100.0 / 3.0, "33.3333333333333"},
      {6.0, "6"},
      {1e15 + 0.3, "1000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(plainDecimal(c.value), c.expected) << "value " << c.value;
}

// The plain text of a double is printf's "%.14e" digits written out
// without an exponent and without trailing zeros, for any bit pattern
// (huge and tiny magnitudes included: 10^308 and 10^-300 take more than
// 38 digits' worth of places, which the decimal keeps as a scale).
TEST(PlainDecimal, IsTheFifteenDigitsOfPrintfWrittenOut) {
  // Builds the reference text from printf alone, without the code under test. For 100.0 / 3.0
  // printf gives 3.33333333333333e+01: the digits are fifteen threes and the point goes after the
  // second, so the text is 33.3333333333333.
  auto expected = [](double value) -> std::string {
    // Zero and the values that are not finite are answered first: the rest needs at least one
    // digit other than zero and an exponent to read.
    if (!std::isfinite(value) || value == 0) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    std::string text = buffer;
    bool negative = text[0] == '-';
    if (negative) text.erase(0, 1);
    std::size_t e = text.find('e');
    // The first digit stands before the point and the other fourteen after it, so the character at
    // index 1 is skipped.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    // The exponent counts from the first digit, so one more gives the digits before the point:
    // 1440000 has exponent 6 and seven such digits. Zero or less means that the number is below
    // one.
    long point = std::stol(text.substr(e + 1)) + 1;  // digits before the point
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    std::string out;
    // Three layouts. 1e-7 has the digit 1 and point -6: "0.", six zeros and the 1. 1440000 has the
    // digits 144 and point 7, so four zeros follow. Otherwise the point falls among the digits.
    if (point <= 0)
      out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (static_cast<std::size_t>(point) >= digits.size())
      out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    else
      out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
    return negative ? "-" + out : out;
  };
  // A fixed seed gives the same sequence in every run, so a value that fails will fail again.
  std::mt19937_64 random(20261224);
  std::vector<double> values = {
      1e308, -1e-300, 123456789012345678.0, 9.99999999999999e18, 1.8446744073709552e19, 0.5, -7.25};
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    double value;
    // Copying the bytes makes a double of any bit pattern without a conversion, so infinities,
    // not-a-numbers and subnormal values turn up as well.
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
    // Amounts in cents, from 0 up to just under 20,000,000,000.00.
    values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000000000)) / 100.0);
    // Whole numbers on both sides of 10^15, where the digits stop being exact.
    int64_t whole = static_cast<int64_t>(random() % 4000000000000000) - 2000000000000000;
    // Whole numbers between -2 * 10^15 and 2 * 10^15. Those of sixteen digits must lose the last
    // one to rounding, and the shorter ones must come out exactly.
    values.push_back(static_cast<double>(whole));
    // The remainder keeps the sign of the number, so this adds whole numbers of up to eight digits
    // on both sides of zero.
    values.push_back(static_cast<double>(whole % 100000000));
    // Decimals of 1 to 17 digits as read from a text: those of at most 15
    // digits come back as the same digits, longer ones are rounded.
    std::string digits = std::to_string(random()) + std::to_string(random());
    digits.resize(1 + random() % 17);
    // The exponent runs from -40 to 39, which puts the point far to the left or right of the
    // digits as well as among them.
    std::string text = digits + "e" + std::to_string(static_cast<int>(random() % 80) - 40);
    double read = 0;
    // from_chars ignores the locale and gives the double nearest to the text, so the value starts
    // out as one that was really read from digits.
    std::from_chars(text.data(), text.data() + text.size(), read);
    values.push_back(random() % 2 ? read : -read);
  }
  // Exact halves of the fifteenth digit's place: ties, rounded to even.
  for (int i = 0; i < 2000; ++i) {
    // Each sum has sixteen significant digits ending in 5, and a double holds it exactly, so the
    // fifteenth digit is a true tie. 10000000000000.25 must give 10000000000000.2 and
    // 10000000000000.75 must give 10000000000000.8, the even digit in both cases.
    double w15 = static_cast<double>(100000000000000 + random() % 900000000000000);
    double w14 = static_cast<double>(10000000000000 + random() % 90000000000000);
    double w13 = static_cast<double>(1000000000000 + random() % 9000000000000);
    // An odd number of eighths: 0.125, 0.375, 0.625 or 0.875. All end in 5 at the third decimal,
    // which is the sixteenth digit after thirteen whole ones.
    double eighth = static_cast<double>(2 * (random() % 4) + 1) / 8;
    // Dividing by 1024 or 4096 loses nothing in binary but makes a much longer decimal expansion,
    // so these two values test the rounding with many digits behind the fifteenth. Each value is
    // used with both signs.
    for (double tie :
         {w15 + 0.5, w14 + 0.25, w14 + 0.75, w13 + eighth, (w15 + 0.5) / 1024, (w14 + 0.25) / 4096})
      for (double v : {tie, -tie}) values.push_back(v);
  }
  // Around the end of the normal range, where fewer digits are held.
  for (double edge : {1e-300, 9.99999999999999e-301, 2.2250738585072014e-308, 4.9e-324, 1e300,
                      1.0000000000000001e300, 1.7976931348623157e308})
    values.push_back(edge);
  for (double value : values) {
    // An assertion, so the first wrong value ends the test; with several hundred thousand values a
    // general error would otherwise flood the output. The direct function and the way through
    // Decimal must agree with the same reference.
    ASSERT_EQ(plainDecimal(value), expected(value)) << value;
    ASSERT_EQ(Decimal::fromDouble(value).toPlainText(), expected(value)) << value;
  }
}

// ----------------------------------------------------------- day numbers --

TEST(DayNumbers, BothWays) {
  // Day 1 is 29 December 1800, so 1 January 1801 is day 4. The dates around the end of February
  // cover the leap years 2000 and 2024, and 1 March 1900 a century year without a leap day.
  struct Case {
    std::string iso;
    int32_t year, month, day;
    int32_t dayNumber;
  };
  // clang-format off
  const Case cases[] = {
      {"1800-12-29", 1800, 12, 29, 1},
      {"1800-12-31", 1800, 12, 31, 3},
      {"1801-01-01", 1801, 1, 1, 4},
      {"1900-03-01", 1900, 3, 1, 36222},
      {"2000-02-29", 2000, 2, 29, 72746},
      {"2012-01-01", 2012, 1, 1, 77070},
      {"2023-03-01", 2023, 3, 1, 81147},
      {"2024-02-29", 2024, 2, 29, 81512},
      {"2024-03-01", 2024, 3, 1, 81513},
      {"2026-06-30", 2026, 6, 30, 82364},
      {"9999-12-31", 9999, 12, 31, 2994626},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("date " + c.iso);
    EXPECT_EQ(dayNumberOf(c.year, c.month, c.day), c.dayNumber);
    EXPECT_EQ(dayNumberFromIso(c.iso), c.dayNumber);
    EXPECT_EQ(isoFromDayNumber(c.dayNumber), c.iso);
    // The way back is checked part by part, so a number that is right in one direction and wrong
    // in the other cannot pass.
    CalendarDate parts = calendarOf(c.dayNumber);
    EXPECT_EQ(parts.year, c.year);
    EXPECT_EQ(parts.month, c.month);
    EXPECT_EQ(parts.day, c.day);
    EXPECT_TRUE(looksLikeIsoDate(c.iso));
  }
}

// Calendar parts of every day from day 0 to the year 9999, asked
// in an order that meets the same places of the kept dates again and again,
// are those the civil calendar gives (each day the next of the one before).
TEST(DayNumbers, CalendarOfEveryDayIsTheDayAfterTheOneBefore) {
  // The reference calendar: it takes a date by value and returns the following day, carrying into
  // the month and then the year. It uses no day numbers, so it shares no arithmetic with
  // calendarOf.
  auto next = [](CalendarDate d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A year divisible by 100 is a leap year only when 400 divides it too: 2000 is, 1900 is not.
    bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    int last = d.month == 2 && leap ? 29 : kDays[d.month - 1];
    if (++d.day > last) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        ++d.year;
      }
    }
    return d;
  };
  auto same = [](const CalendarDate& a, const CalendarDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  };
  const int32_t firstDay = 0;
  // The date of day 0. It has to match the first day of the loop, because all later expected dates
  // are reached by stepping from here.
  CalendarDate expected{1800, 12, 28};
  std::mt19937_64 random(64);
  for (int32_t day = firstDay; day <= 2994626; ++day) {
    CalendarDate got = calendarOf(day);
    ASSERT_TRUE(same(got, expected))
        << "day " << day << ": " << got.year << "-" << got.month << "-" << got.day;
    // Days that share the kept place, and the day itself once more.
    int32_t other = day + 64 * static_cast<int32_t>(1 + random() % 40);
    CalendarDate otherDate = calendarOf(other);
    // There is no stepped date at hand for this other day, so it is checked by going back from its
    // parts to the number.
    ASSERT_EQ(dayNumberOf(otherDate.year, otherDate.month, otherDate.day), other) << other;
    // Asked again after the other day: a kept date handed out without checking which day it
    // belongs to would show here.
    ASSERT_TRUE(same(calendarOf(day), expected)) << "day " << day << " again";
    if (day >= 1) {
      // Both ends count, so a day to itself is 1. Day 0 is left out of this check.
      ASSERT_EQ(days360(day, day), 1);
    }
    // Must stay the last step of the loop, so that the expected date and the day number move on
    // together.
    expected = next(expected);
  }
}

// Day numbers of year, month and day parts, and of their ISO texts, are
// the civil calendar's count from 28 December 1800 (std::chrono's), for
// every month of many years, days 0 to 32 and months 0 to 13 included,
// asked in an order that meets the same kept months again and again.
TEST(DayNumbers, PartsAndIsoTextsCountAsTheCivilCalendar) {
  using namespace std::chrono;
  const sys_days dayZero = sys_days(year(1800) / December / 28);
  // Gives 0 for parts that are no date and for dates before day 1. The range of month and day is
  // tested before the chrono types are built, and ok() then refuses days such as 30 February. 28
  // December 1800 counts 0 days and 29 December counts 1.
  auto expected = [&](int y, int m, int d) -> int32_t {
    if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
    year_month_day date = year(y) / month(static_cast<unsigned>(m)) / day(static_cast<unsigned>(d));
    if (!date.ok()) return 0;
    long count = (sys_days(date) - dayZero).count();
    return count >= 1 ? static_cast<int32_t>(count) : 0;
  };
  // The list has years before and at the start of the count, century years without a leap day
  // (1900, 2100) and with one (2000, 2400), and the last year of four digits.
  std::vector<int> years = {1700, 1799, 1800, 1801, 1900, 2000, 2023, 2024, 2025, 2100, 2400, 9999};
  for (int y = 1990; y <= 2040; ++y) years.push_back(y);
  std::mt19937_64 random(1800);
  // Random years from 1801 to 9800, the same in each run because the seed is fixed.
  for (int i = 0; i < 40; ++i) years.push_back(1801 + static_cast<int>(random() % 8000));
  // The second round asks for every month again after all the other years have been through, so
  // results kept from the first round are met in a different state.
  for (int round = 0; round < 2; ++round) {
    for (int y : years) {
      for (int m = 0; m <= 13; ++m) {
        // One step outside the valid range at both ends: month 0 and 13, day 0 and 32 must give 0
        // and not run over into a neighbouring month.
        for (int d = 0; d <= 32; ++d) {
          int32_t want = expected(y, m, d);
          ASSERT_EQ(dayNumberOf(y, m, d), want) << y << "-" << m << "-" << d;
          char iso[16];
          std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
          // The text goes through its own parser and must reach the same number, including 0 for
          // an impossible date that has the right form.
          ASSERT_EQ(dayNumberFromIso(iso), want) << iso;
          // Another month at the same kept place, between two asks.
          int otherYear = y + 16 * static_cast<int>(1 + random() % 20);
          // The same month and day of a year that lies 16 to 320 years later, a multiple of 16. If
          // a kept month were used without checking its year, this ask or the next one for the
          // first year would be wrong.
          ASSERT_EQ(dayNumberOf(otherYear, m, d), expected(otherYear, m, d))
              << otherYear << "-" << m << "-" << d;
        }
      }
    }
  }
  // Texts that are not ISO dates.
  for (const char* text : {"2024-1-01", "2024-01-1", "2024/01/01", "2024-01-01 ", " 2024-01-01",
                           "20240101", "2024-0a-01", "a024-01-01", "2024-01-0x", "", "2024-13-01"})
    EXPECT_EQ(dayNumberFromIso(text), 0) << text;
  // The form alone: each of the eight digits is needed.
  const std::string form = "2024-01-01";
  EXPECT_TRUE(looksLikeIsoDate(form));
  // The form says nothing about the date: month 13 and day 99 pass here, though dayNumberFromIso
  // would give 0.
  EXPECT_TRUE(looksLikeIsoDate("2024-13-99"));
  for (std::size_t i = 0; i < form.size(); ++i) {
    // Each place of the text is replaced in turn by each of these. '/' and ':' stand directly
    // before '0' and after '9' in ASCII, so a digit test that is off by one at either end is
    // caught.
    for (char c : {'a', '/', ' ', '-', ':', '5'}) {
      std::string text = form;
      if (text[i] == c) continue;
      text[i] = c;
      bool digitPlace = i != 4 && i != 7;
      // A digit place accepts just the '5' of the list, and the places 4 and 7 accept nothing but
      // the dash.
      bool stillAForm = digitPlace ? c >= '0' && c <= '9' : c == '-';
      EXPECT_EQ(looksLikeIsoDate(text), stillAForm) << text;
    }
  }
  EXPECT_EQ(dayNumberFromIso("2024-02-29"), expected(2024, 2, 29));
}

// The second column separates the two questions: "2026-02-30" has the form of a date but is none,
// so looksLikeIsoDate is true while the day number is 0. 28 December 1800 is a real date and still
// gives 0, being the day before day 1.
TEST(DayNumbers, MissingOrImpossibleDatesAreZero) {
  struct Case {
    std::string iso;
    bool isoForm;
  };
  // clang-format off
  const Case cases[] = {
      {"", false},           {"2026-02-30", true},  {"2023-02-29", true},  {"1900-02-29", true},
      {"2024-13-01", true},  {"2024-00-10", true},  {"2024-04-31", true},  {"2024-01-00", true},
      {"1800-12-28", true},  {"1800-01-01", true},  {"0000-01-01", true},  {"2024-1-01", false},
      {"2024/01/01", false}, {" 2024-01-01", false}, {"2024-01-01 ", false}, {"20240101", false},
      {"abcd-ef-gh", false}, {"2024-01-0a", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(dayNumberFromIso(c.iso), 0) << "date " << inQuotes(c.iso);
    EXPECT_EQ(looksLikeIsoDate(c.iso), c.isoForm) << "date " << inQuotes(c.iso);
  }
  struct Parts {
    int32_t year, month, day;
  };
  // The same rule for separate parts: a month or day out of range, a day its month does not have,
  // and years before the count all give 0, a negative year included.
  const Parts impossible[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 2, 30}, {2024, 0, 1},
                              {2024, 13, 1}, {2024, 6, 31}, {2024, 6, 0},  {1800, 12, 28},
                              {1700, 6, 1},  {-5, 1, 1}};
  for (const Parts& d : impossible)
    EXPECT_EQ(dayNumberOf(d.year, d.month, d.day), 0) << d.year << "-" << d.month << "-" << d.day;
  // Day numbers below 1 have no ISO text and give an empty one, although calendarOf does answer
  // for them.
  for (int32_t n : {0, -1, -100000}) EXPECT_EQ(isoFromDayNumber(n), "") << "day " << n;
}

// Below day 1 the calendar simply goes on backwards: -27 is 1 December 1800 and -28 the last of
// November. Day -365 is 28 December 1799, exactly one year before day 0, because 1800 was not a
// leap year.
TEST(DayNumbers, CalendarOfDayZeroAndBelow) {
  struct Case {
    int32_t dayNumber;
    CalendarDate expected;
  };
  // clang-format off
  const Case cases[] = {
      {0, {1800, 12, 28}},  {-1, {1800, 12, 27}}, {-27, {1800, 12, 1}},
      {-28, {1800, 11, 30}}, {-365, {1799, 12, 28}}, {2, {1800, 12, 30}},
  };
  // clang-format on
  for (const Case& c : cases) {
    CalendarDate got = calendarOf(c.dayNumber);
    EXPECT_TRUE(got.year == c.expected.year && got.month == c.expected.month &&
                got.day == c.expected.day)
        << "day " << c.dayNumber << " got " << got.year << "-" << got.month << "-" << got.day
        << " expected " << c.expected.year << "-" << c.expected.month << "-" << c.expected.day;
  }
}

// The date picture "d6." is the day, month and year of printf's
// "%02d.%02d.%04d", from the first day number to years of five digits.
TEST(DateTimePictures, DayMonthYearIsPrintfsText) {
  // Every day up to 800000 and then each 97th. The last day of the year 9999 is 2994626, so the
  // end of the range has years of five digits, where the text grows by one character.
  for (int32_t day = 1; day < 3000000; day += (day < 800000 ? 1 : 97)) {
    CalendarDate date = calendarOf(day);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%02d.%02d.%04d", date.day, date.month, date.year);
    ASSERT_EQ(formatDate6(day), expected) << day;
  }
}

// The count is 360 per year, 30 per month, the difference of the days, and 1 because both ends
// count. From 28 February to 1 March that is 30 - 27 + 1 = 4. Day 31 is not taken down to 30:
// January 1 to December 31 gives 330 + 30 + 1 = 361. Dates in reverse order may give 0 or less.
TEST(Days360, Table) {
  struct Case {
    std::string from, to;
    int32_t expected;
  };
  // clang-format off
  const Case cases[] = {
      {"2024-02-28", "2024-03-01", 4},
      {"2023-02-28", "2023-03-01", 4},
      {"2024-01-01", "2024-12-31", 361},
      {"2024-01-31", "2024-01-30", 0},
      {"2024-01-01", "2024-01-01", 1},
      {"2024-01-01", "2024-06-30", 180},
      {"2024-07-01", "2024-12-31", 181},
      {"2024-03-15", "2024-03-10", -4},
      {"2023-12-31", "2024-01-01", 1},
      {"2012-01-01", "2012-06-30", 180},
  };
  // clang-format on
  for (const Case& c : cases) {
    int32_t from = dayNumberFromIso(c.from);
    int32_t to = dayNumberFromIso(c.to);
    EXPECT_EQ(days360(from, to), c.expected) << c.from << " to " << c.to;
    // The version that takes calendar parts must give the same count as the one that takes day
    // numbers.
    EXPECT_EQ(days360(calendarOf(from), calendarOf(to)), c.expected) << c.from << " to " << c.to;
  }
  // A missing date counts as 28 December 1800.
  EXPECT_EQ(days360(0, dayNumberFromIso("1801-01-30")), 360 - 330 + 2 + 1);
  // The parts are used as they come, without asking whether the date exists: 31 February to 1
  // March is 30 - 30 + 1 = 1.
  EXPECT_EQ(days360(CalendarDate{2024, 2, 31}, CalendarDate{2024, 3, 1}), 1);
}

TEST(DateTimePictures, Table) {
  // Day numbers below 1 give ten blanks, the width of a written date, so the columns of a line
  // stay in place.
  struct DateCase {
    int32_t dayNumber;
    std::string expected;
  };
  // clang-format off
  const DateCase dates[] = {
      {77070, "01.01.2012"}, {81512, "29.02.2024"}, {1, "29.12.1800"},
      {82364, "30.06.2026"}, {0, "          "},     {-5, "          "},
  };
  // clang-format on
  for (const DateCase& c : dates)
    EXPECT_EQ(formatDate6(c.dayNumber), c.expected) << "day " << c.dayNumber;

  // Seconds since midnight: 3600 + 120 + 5 is 01.02.05, and 86399 is the last second of the day.
  struct TimeCase {
    int32_t seconds;
    std::string expected;
  };
  // clang-format off
  const TimeCase times[] = {
      {0, "00.00.00"}, {59, "00.00.59"}, {3600 + 120 + 5, "01.02.05"}, {86399, "23.59.59"},
      {13 * 3600 + 45 * 60, "13.45.00"},
  };
  // clang-format on
  for (const TimeCase& c : times)
    EXPECT_EQ(formatTime4(c.seconds), c.expected) << "seconds " << c.seconds;
}

// -------------------------------------------------------------- pictures --

TEST(Pictures, Parse) {
  // A picture is an n, an optional minus, a width, optional decimals after a point and an optional
  // b. A width of 0, a point without digits, an oversized width and anything left over after the b
  // are all refused.
  struct Case {
    std::string text;
    std::optional<Picture> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"n7.2", pic::n7_2},       {"n5.2", pic::n5_2},     {"n9.2b", pic::n9_2b},
      {"n10.2", pic::n10_2},     {"n12", pic::n12},       {"n13", pic::n13},
      {"n13.2", pic::n13_2},     {"n15", pic::n15},       {"n15.2", pic::n15_2},
      {"n10", pic::n10},         {"n-14.2b", pic::n_14_2b}, {"n-8", Picture{8, 0, true, false}},
      {"", std::nullopt},        {"n", std::nullopt},     {"n.2", std::nullopt},
      {"n7.", std::nullopt},     {"x7.2", std::nullopt},  {"n7.2c", std::nullopt},
      {"n0", std::nullopt},      {"n7.2bb", std::nullopt}, {"@n7.2", std::nullopt},
      {"n-", std::nullopt},      {"n99999", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::optional<Picture> got = parsePicture(c.text);
    // Ends the test when one side has a picture and the other has none, so that neither is read
    // when empty below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << "picture " << inQuotes(c.text);
    if (!got) continue;
    EXPECT_TRUE(got->width == c.expected->width && got->decimals == c.expected->decimals &&
                got->minus == c.expected->minus && got->blankWhenZero == c.expected->blankWhenZero)
        << "picture " << inQuotes(c.text) << " got n" << (got->minus ? "-" : "") << got->width
        << "." << got->decimals << (got->blankWhenZero ? "b" : "");
  }
}

// The width is a minimum: 1234.5 in n7.2 takes eight characters and nothing is cut. Rounding comes
// before the test for zero, so with b 0.004 is left blank but 0.005 shows 0.01. A negative amount
// that rounds to zero loses its sign.
TEST(Pictures, FormatAndReadBack) {
  struct Case {
    double value;
    std::string picture;
    std::string text;
    std::string readBack;  // the rounded amount the text shows
  };
  // clang-format off
  const Case cases[] = {
      // n7.2
      {5.25, "n7.2", "   5.25", "5.25"},
      {0.0, "n7.2", "   0.00", "0"},
      {-5.25, "n7.2", "  -5.25", "-5.25"},
      {1.005, "n7.2", "   1.01", "1.01"},
      {2.675, "n7.2", "   2.68", "2.68"},
      {-2.675, "n7.2", "  -2.68", "-2.68"},
      {0.125, "n7.2", "   0.13", "0.13"},
      {0.5, "n7.2", "   0.50", "0.5"},
      {-0.004, "n7.2", "   0.00", "0"},
      {1234.5, "n7.2", "1,234.50", "1234.5"},
      {33.3333333333333, "n7.2", "  33.33", "33.33"},
      // n5.2
      {4.5, "n5.2", " 4.50", "4.5"},
      {19.995, "n5.2", "20.00", "20"},
      {100.0, "n5.2", "100.00", "100"},
      {-4.5, "n5.2", "-4.50", "-4.5"},
      // n9.2b
      {0.0, "n9.2b", "         ", "0"},
      {0.004, "n9.2b", "         ", "0"},
      {-0.004, "n9.2b", "         ", "0"},
      {0.005, "n9.2b", "     0.01", "0.01"},
      {12345.675, "n9.2b", "12,345.68", "12345.68"},
      {-1234.5, "n9.2b", "-1,234.50", "-1234.5"},
      {-234.5, "n9.2b", "  -234.50", "-234.5"},
      // n10.2
      {1234.5, "n10.2", "  1,234.50", "1234.5"},
      {-1234.5, "n10.2", " -1,234.50", "-1234.5"},
      {999999.995, "n10.2", "1,000,000.00", "1000000"},
      // n12 and n13
      {2.5, "n12", "           3", "3"},
      {-2.5, "n12", "          -3", "-3"},
      {0.0, "n12", "           0", "0"},
      {-0.4, "n12", "           0", "0"},
      {1234567.5, "n12", "   1,234,568", "1234568"},
      {999.5, "n12", "       1,000", "1000"},
      {123456789012.0, "n12", "123,456,789,012", "123456789012"},
      {-1000000.0, "n13", "   -1,000,000", "-1000000"},
      // n13.2
      {1234567.891, "n13.2", " 1,234,567.89", "1234567.89"},
      {-1234567.891, "n13.2", "-1,234,567.89", "-1234567.89"},
      {12345678.9, "n13.2", "12,345,678.90", "12345678.9"},
      {123456789.5, "n13.2", "123,456,789.50", "123456789.5"},
      // n15 and n15.2
      {1440000.0, "n15", "      1,440,000", "1440000"},
      {123.456, "n15", "            123", "123"},
      {1e20, "n15", "100,000,000,000,000,000,000", "100000000000000000000"},
      {98765.4321, "n15.2", "      98,765.43", "98765.43"},
      // n10
      {999.0, "n10", "       999", "999"},
      {1000.0, "n10", "     1,000", "1000"},
      // n-14.2b
      {0.0, "n-14.2b", "              ", "0"},
      {-0.001, "n-14.2b", "              ", "0"},
      {1234.5, "n-14.2b", "      1,234.50", "1234.5"},
      {-1234.5, "n-14.2b", "     -1,234.50", "-1234.5"},
      {-98765432109.876, "n-14.2b", "-98,765,432,109.88", "-98765432109.88"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("value " + plainDecimal(c.value) + " picture " + c.picture);
    std::optional<Picture> picture = parsePicture(c.picture);
    ASSERT_TRUE(picture.has_value());
    std::string text = formatPicture(c.value, *picture);
    EXPECT_EQ(text, c.text);
    // The same amount given as a decimal must produce the same text, since callers may pass either
    // kind.
    EXPECT_EQ(formatPicture(Decimal::fromDouble(c.value), *picture), c.text);
    // Reading gives the rounded amount the text shows, not the one that was formatted: 1.005 in
    // n7.2 comes back as 1.01.
    EXPECT_EQ(readPictureDecimal(text).toPlainText(), c.readBack) << "text " << inQuotes(text);
    EXPECT_EQ(readPicture(text), dec(c.readBack).toDouble()) << "text " << inQuotes(text);
    // Writing what was read back gives the same text again.
    EXPECT_EQ(formatPicture(readPictureDecimal(text), *picture), text);
  }
}

// Commas are passed over when reading, and an empty or blank text reads 0, so a field that is
// blank when zero can be read back.
TEST(Pictures, ReadingTexts) {
  struct Case {
    std::string text;
    std::string value;
  };
  // clang-format off
  const Case cases[] = {
      {"", "0"},           {"          ", "0"},        {" 1,234.50", "1234.5"},
      {"-1,234.50", "-1234.5"}, {"  -0.50", "-0.5"}, {"3", "3"},
      {"1,000,000", "1000000"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(readPictureDecimal(c.text).toPlainText(), c.value) << "text " << inQuotes(c.text);
}

// A field never gives back more than its text shows: after -1234.567 its value is -1234.57. A new
// field, a cleared one and one set to an amount that rounds to zero all have fourteen blanks here.
TEST(Pictures, FieldHoldsTheFormattedText) {
  PictureField field(pic::n_14_2b);
  EXPECT_EQ(field.text(), std::string(14, ' '));
  EXPECT_EQ(field.value(), 0.0);
  field.set(-1234.567);
  EXPECT_EQ(field.text(), "     -1,234.57");
  EXPECT_EQ(field.value(), -1234.57);
  EXPECT_EQ(field.decimal().toPlainText(), "-1234.57");
  field.set(dec("0.001"));
  EXPECT_EQ(field.text(), std::string(14, ' '));
  field.set(7.0);
  field.clear();
  EXPECT_EQ(field.text(), std::string(14, ' '));
  EXPECT_EQ(field.decimal().toPlainText(), "0");
}

// The amount a field keeps is the one its text shows, for every picture
// and every kind of value: the field reads back without its text exactly
// what reading the text gives, and a column's number is the one its text
// shows.
TEST(Pictures, FieldAmountIsTheAmountItsTextShows) {
  // The last two are pictures of no named constant: a very narrow one that is blank when zero,
  // which most amounts overflow, and a wide one with six decimals.
  const Picture pictures[] = {pic::n7_2,
                              pic::n5_2,
                              pic::n9_2b,
                              pic::n10_2,
                              pic::n10,
                              pic::n12,
                              pic::n13,
                              pic::n13_2,
                              pic::n15,
                              pic::n15_2,
                              pic::n_14_2b,
                              Picture{3, 0, false, true},
                              Picture{20, 6, true, false}};
  std::mt19937_64 random(2026);
  std::vector<Decimal> values;
  auto add = [&](double v) { values.push_back(Decimal::fromDouble(v)); };
  // Values at the edges: both zeros, halves of a cent and one just below, magnitudes no picture
  // has room for, and the values that are not finite, which a decimal takes as 0.
  for (double v : {0.0, -0.0, 0.005, -0.005, 0.004999999999999, 0.5, -0.5, 1.005, 2.675, 1e15, 1e16,
                   -1e21, 1e300, -1e-300, 5e-324, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), 999999.995, 123456789012345.5})
    add(v);
  for (int i = 0; i < 40000; ++i) {
    uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    add(any);  // any bit pattern
    // From -10,000,000.00 to 10,000,000.00, both ends included.
    add(static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000) /
        100);  // cents
    // A whole number between -500000 and 499999 times a power of two from -40 to 19, so most have
    // long decimal expansions that fifteen digits must round.
    add(std::ldexp(static_cast<double>(random() % 1000000) - 500000,
                   static_cast<int>(random() % 60) - 40));
    add((static_cast<double>(random() % 100000) + 0.5) / 1000);  // halves of the last decimal
    add(static_cast<double>(random() % 100000000) / 3);          // thirds
    // Exact decimals as arithmetic makes them, up to 38 digits.
    std::string digits;
    while (digits.size() < 38) digits += std::to_string(random());
    digits.resize(1 + random() % 38);
    std::size_t point = random() % (digits.size() + 1);
    // The point may fall before the first digit or after the last. The added zero gives the
    // fraction at least one digit, and it must not change the amount.
    std::string text =
        (random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point) + "0";
    values.push_back(dec(text));
  }
  for (const Picture& picture : pictures) {
    for (const Decimal& value : values) {
      PictureField field(picture);
      field.set(value);
      const std::string text = formatPicture(value, picture);
      ASSERT_EQ(field.text(), text) << value.toPlainText();
      // The field's decimal is held against what its text reads as, so a field that kept its
      // unrounded amount would fail.
      ASSERT_TRUE(field.decimal() == readPictureDecimal(text)) << text;
      double read = readPicture(text), kept = field.value();
      // Bytes are compared because == takes 0.0 and -0.0 as equal, and a field must not return a
      // zero with a sign that its text does not show.
      ASSERT_EQ(std::memcmp(&read, &kept, sizeof read), 0) << text;
      std::string digits;
      for (char c : text)
        if (c != ',' && c != ' ') digits += c;
      // amountFromText refuses commas, so the text is stripped to its digits, point and sign
      // first. A blank field leaves an empty text, which reads 0, and pictureAmount has to arrive
      // at the same bits without building a text.
      double shown = amountFromText(digits), computed = pictureAmount(value, picture);
      ASSERT_EQ(std::memcmp(&shown, &computed, sizeof shown), 0) << text;
    }
  }
  // A double set into a field is the decimal of its fifteen digits.
  PictureField field(pic::n15_2);
  // The double nearest to 2.675 lies just below it, but its fifteen digits are 2.675, so the field
  // shows 2.68.
  field.set(2.675);
  EXPECT_EQ(field.text(), formatPicture(2.675, pic::n15_2));
  EXPECT_EQ(field.value(), readPicture(formatPicture(2.675, pic::n15_2)));
}

// ----------------------------------------------- the same texts, written --
// The texts and amounts are written straight into their place, digit by
// digit. Each is compared here, over many values, with the same text built
// step by step from the decimal's plain text.

// Random decimals as the run makes them: doubles of every kind taken to
// their fifteen digits, cents, thirds, halves of a last place, and exact
// decimals of up to 38 digits, either sign.
std::vector<Decimal> manyDecimals(uint64_t seed, int rounds) {
  // Each caller passes its own seed, so the tests see different values, and each sees the same
  // ones in every run.
  std::mt19937_64 random(seed);
  // Edges that random values would seldom meet: 999.995 rounds to 1000 and gains a comma, 38 nines
  // carry through all digits, 10^37 fills the 38 digits, and -7 * 10^-40 rounds to a zero that
  // must lose its sign. Each round of the loop then adds five more values.
  std::vector<Decimal> values = {Decimal(),
                                 dec("0.005"),
                                 dec("-0.005"),
                                 dec("999.995"),
                                 dec("99999999999999999999999999999999999999"),
                                 Decimal::fromUnits(1, -37),
                                 Decimal::fromUnits(-7, 40)};
  for (int i = 0; i < rounds; ++i) {
    uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(Decimal::fromDouble(any));
    values.push_back(Decimal::fromDouble(
        static_cast<double>(static_cast<int64_t>(random() % 20000000001) - 10000000000) / 100));
    values.push_back(Decimal::fromDouble(static_cast<double>(random() % 100000000) / 3));
    values.push_back(Decimal::fromDouble((static_cast<double>(random() % 100000) + 0.5) / 1000));
    std::string digits;
    while (digits.size() < 38) digits += std::to_string(random());
    digits.resize(1 + random() % 38);
    std::size_t point = random() % (digits.size() + 1);
    // This text may end in its point or start with it, and both forms are valid for parse.
    values.push_back(
        dec((random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point)));
  }
  return values;
}

TEST(Pictures, TextIsThePlainTextGroupedAndPadded) {
  // The picture's text built from the rounded value's plain text: split at
  // the point, the whole digits grouped by three, the fraction filled with
  // zeros, the whole right-aligned in the width.
  auto expected = [](const Decimal& value, const Picture& picture) {
    // Rounding has to come first: it decides whether the amount counts as zero and can add a whole
    // digit, as 999.995 becoming 1000 does.
    Decimal shown = value.rounded(picture.decimals);
    std::size_t width = static_cast<std::size_t>(picture.width);
    if (shown.isZero() && picture.blankWhenZero) return std::string(width, ' ');
    std::string plain = shown.toPlainText();
    bool negative = plain[0] == '-';
    if (negative) plain.erase(0, 1);
    // Without a point, find gives npos: the whole part is then the full text and the fraction
    // stays empty.
    std::size_t point = plain.find('.');
    std::string whole = plain.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : plain.substr(point + 1);
    // Plain text has no trailing zeros, so they are put back here: 1234.5 with two decimals has
    // the fraction "5", which becomes "50".
    fraction.resize(static_cast<std::size_t>(picture.decimals), '0');
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // A comma goes in where the digits still to come are a multiple of three: in 1234567 before
      // the 2, with six left, and before the 5, with three left.
      if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
      grouped += whole[i];
    }
    std::string text = (negative ? "-" : "") + grouped;
    if (picture.decimals > 0) text += "." + fraction;
    // Pads a short text on the left and leaves a longer one whole, so an amount too wide for its
    // picture still shows all its digits.
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
  };
  const Picture pictures[] = {pic::n7_2,
                              pic::n5_2,
                              pic::n9_2b,
                              pic::n10,
                              pic::n15_2,
                              pic::n_14_2b,
                              Picture{1, 0, false, false},
                              Picture{60, 12, true, false}};
  for (const Decimal& value : manyDecimals(1224, 3000)) {
    for (const Picture& picture : pictures) {
      // The mark in front shows that appendPicture adds to the text that is already there and
      // measures its width from that point, not from the start of the string.
      std::string text = "<";
      appendPicture(text, value, picture);
      ASSERT_EQ(text, "<" + expected(value, picture))
          << value.toPlainText() << " n" << picture.width << "." << picture.decimals;
      ASSERT_EQ(formatPicture(value, picture), expected(value, picture));
    }
  }
}

// The reference is from_chars on the decimal's plain text, which gives the nearest double. The
// bytes are compared, so a zero with the wrong sign or a difference in the last bit fails.
TEST(Decimals, ToDoubleIsTheDoubleItsPlainTextReads) {
  for (const Decimal& value : manyDecimals(1225, 20000)) {
    std::string text = value.toPlainText();
    double read = 0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    double converted = value.toDouble();
    ASSERT_EQ(std::memcmp(&read, &converted, sizeof read), 0) << text;
  }
  // Beside the exact powers of ten and the 53-bit whole numbers.
  for (const char* text : {"9007199254740992", "9007199254740993", "9007199254740995", "1e22",
                           "1e23", "123456789e-22", "123456789e-23", "0.3"}) {
    double read = 0;
    std::from_chars(text, text + std::strlen(text), read);
    std::string_view t(text);
    std::size_t e = t.find('e');
    // Decimal::parse accepts no exponent, so the digits before the e are parsed alone and the
    // exponent is applied as a shift: "123456789e-22" is 123456789 shifted by -22.
    Decimal value =
        e == std::string_view::npos ? dec(t) : dec(t.substr(0, e)).shifted(std::atoi(text + e + 1));
    EXPECT_EQ(value.toDouble(), read) << text;
  }
}

TEST(Decimals, OrderIsTheSignOfTheDifference) {
  // The order is checked against the sign of a subtraction, which is a separate way to the same
  // answer.
  std::vector<Decimal> values = manyDecimals(1226, 3000);
  std::mt19937_64 random(1227);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Decimal& a = values[i];
    // A random partner, the value itself, and a value one last place off.
    const Decimal partners[] = {values[random() % values.size()], a,
                                a + Decimal::fromUnits(1, a.scale() + 1)};
    for (const Decimal& b : partners) {
      // Operands within 38 places of each other subtract exactly.
      if ((a - b) + b == a) {
        // Reached only when adding the partner back restores the value, because a difference that
        // had to be rounded could not serve as the reference. With equal partners the sign is 0
        // and both directions must be false.
        ASSERT_EQ(a < b, (a - b).sign() < 0) << a.toPlainText() << " " << b.toPlainText();
        ASSERT_EQ(b < a, (b - a).sign() < 0) << a.toPlainText() << " " << b.toPlainText();
      }
    }
  }
}

TEST(PlainDecimal, AppendedTextIsTheText) {
  std::mt19937_64 random(1228);
  // Starts with a character so that an append which overwrote the string instead of adding to it
  // would be seen.
  std::string line = "x";
  std::string expected = "x";
  for (int i = 0; i < 2000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    double cents = static_cast<double>(static_cast<int64_t>(random() % 2000000)) / 100;
    for (double v : {value, cents}) {
      // Both append functions write to the same growing string, while the expected one is joined
      // from separately built texts. A character too many or too few shifts the rest, so one
      // comparison at the end is enough.
      appendPlainDecimal(line, v);
      expected += plainDecimal(v);
      Decimal::fromDouble(v).appendPlainText(line);
      expected += Decimal::fromDouble(v).toPlainText();
    }
  }
  EXPECT_EQ(line, expected);
}

}  // namespace
}  // namespace kvpl3
