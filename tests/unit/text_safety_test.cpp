// The characters that must not reach the export, a log line or the
// terminal: which ones they are, how they are blanked, described and shown.
#include "run/core/text_safety.h"

#include <gtest/gtest.h>

#include <string>

namespace kvpl3 {
namespace {

TEST(TextSafety, FirstUnsafeCharacterAndItsDescription) {
  struct Case {
    std::string text;
    std::size_t offset;  // npos: the text is safe
    std::string description;
  };
  const std::size_t safe = std::string::npos;
  // clang-format off
  const Case cases[] = {
      {"GÓMEZ NÚÑEZ", safe, ""},
      {"15\" monitor ~ ¿ñ? €", safe, ""},
      {"", safe, ""},
      {"A|B", 1, "el separador '|'"},
      {"E|9\nx", 1, "el separador '|'"},
      {"ANA\nLUZ", 3, "un salto de línea"},
      {"ANA\rLUZ", 3, "un retorno de carro"},
      {std::string("A\0B", 3), 1, "el carácter de control U+0000"},
      {"A\aB", 1, "el carácter de control U+0007"},
      {"A\tB", 1, "el carácter de control U+0009"},
      {"\x1B[31mrojo", 0, "el carácter de control U+001B"},
      {"A\x7F", 1, "el carácter de control U+007F"},
      {"A\xC2\x9B" "B", 1, "el carácter de control U+009B"},  // C1 CSI
      {"LU\xFFZ", 2, "el byte 0xFF, que no es UTF-8 válido"},
      {"\x80", 0, "el byte 0x80, que no es UTF-8 válido"},        // stray continuation
      {"AB\xC3", 2, "el byte 0xC3, que no es UTF-8 válido"},      // cut character
      {"\xC0\xAF", 0, "el byte 0xC0, que no es UTF-8 válido"},    // overlong '/'
      {"\xE0\x80\xAF", 0, "el byte 0xE0, que no es UTF-8 válido"},  // overlong
      {"\xED\xA0\x80", 0, "el byte 0xED, que no es UTF-8 válido"},  // surrogate
      {"\xF4\x90\x80\x80", 0, "el byte 0xF4, que no es UTF-8 válido"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80 ok", safe, ""},  // U+1F600
  };
  // clang-format on
  for (const Case& c : cases) {
    std::optional<UnsafeCharacter> unsafe = firstUnsafeCharacter(c.text);
    if (c.offset == safe) {
      EXPECT_FALSE(unsafe) << visibleText(c.text) << ": " << describeUnsafe(*unsafe);
      continue;
    }
    ASSERT_TRUE(unsafe) << visibleText(c.text);
    EXPECT_EQ(unsafe->offset, c.offset) << visibleText(c.text);
    EXPECT_EQ(describeUnsafe(*unsafe), c.description) << visibleText(c.text);
  }
}

TEST(TextSafety, SeparatorCanBeAllowed) {
  EXPECT_FALSE(firstUnsafeCharacter("A|B", Separator::Allowed));
  EXPECT_TRUE(firstUnsafeCharacter("A|B\n", Separator::Allowed));
}

TEST(TextSafety, EachUnsafeCharacterBecomesOneBlank) {
  struct Case {
    std::string text;
    std::string blanked;
    std::size_t replaced;
  };
  // clang-format off
  const Case cases[] = {
      {"GÓMEZ", "GÓMEZ", 0},
      {"E|9\nx", "E 9 x", 2},
      {"ANA\r\nLUZ", "ANA  LUZ", 2},
      {"A\xC2\x9B" "B", "A B", 1},        // a two-byte control is one character
      {"LU\xFF\xFEZ", "LU  Z", 2},        // each invalid byte is one
      {"\xE2\x82", "  ", 2},              // a cut three-byte character
      {"Ñ\x1B[0m", "Ñ [0m", 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::size_t replaced = 99;
    EXPECT_EQ(blankUnsafeCharacters(c.text, replaced), c.blanked) << visibleText(c.text);
    EXPECT_EQ(replaced, c.replaced) << visibleText(c.text);
  }
}

TEST(TextSafety, VisibleTextIsOneLineAndShowsEveryByte) {
  EXPECT_EQ(visibleText("GÓMEZ|PAZ"), "GÓMEZ|PAZ");
  EXPECT_EQ(visibleText("A\nB\rC\tD"), "A\\nB\\rC\\tD");
  EXPECT_EQ(visibleText(std::string("\0\x1B\x7F", 3)), "\\x00\\x1B\\x7F");
  EXPECT_EQ(visibleText("\xC2\x9B|\xFF"), "\\xC2\\x9B|\\xFF");
  EXPECT_EQ(visibleText("C:\\n"), "C:\\\\n");  // a backslash is doubled: no false escape
}

}  // namespace
}  // namespace kvpl3
