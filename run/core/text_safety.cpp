/*
 * Walks a text one UTF-8 character at a time and reports, blanks or escapes the unsafe ones. The
 * three walking functions share unsafeAt, which judges the character at a position and also sets
 * the length by which the walk advances. That length is at least 1 even for an invalid byte, so
 * the loops always move on. No state is kept between calls.
 */
#include "run/core/text_safety.h"

#include <cstdio>

namespace kvpl3 {

namespace {

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The length of the well-formed UTF-8 character at `pos`, or 0 when the
// byte there starts none. The allowed second bytes exclude overlong forms,
// surrogates and code points above U+10FFFF.
std::size_t wellFormedLength(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) -> unsigned char {
    // A position past the end reads as 0, which is no continuation byte, so a character cut off by
    // the end of the text counts as malformed.
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0;
  };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  auto continuation = [&](std::size_t i) { return inRange(byte(i), 0x80, 0xBF); };
  // Leads 0xC0 and 0xC1 could only encode values below 0x80, and 0x80 to 0xBF are continuation
  // bytes; all of these fall through to 0.
  if (inRange(lead, 0xC2, 0xDF)) return continuation(1) ? 2 : 0;
  if (inRange(lead, 0xE0, 0xEF)) {
    // After 0xE0 a second byte below 0xA0 would encode less than U+0800; after 0xED one above 0x9F
    // would give a surrogate.
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return inRange(byte(1), low, high) && continuation(2) ? 3 : 0;
  }
  if (inRange(lead, 0xF0, 0xF4)) {
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return inRange(byte(1), low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// Needs the non-zero length found by wellFormedLength, as it does not check bounds itself. The
// bytes C3 B1 give 0x03 << 6 | 0x31, which is U+00F1.
uint32_t codePointAt(std::string_view text, std::size_t pos, std::size_t length) {
  auto byte = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

// What the character at `pos` is, when it is unsafe.
std::optional<UnsafeCharacter> unsafeAt(std::string_view text, std::size_t pos, Separator separator,
                                        std::size_t& length) {
  length = wellFormedLength(text, pos);
  if (length == 0) {
    // Only the one byte is consumed, so the walk resumes at the next: E2 82 followed by "A" gives
    // two invalid bytes and then a valid "A".
    length = 1;
    return UnsafeCharacter{pos, 1, UnsafeKind::InvalidUtf8, static_cast<unsigned char>(text[pos])};
  }
  uint32_t code = codePointAt(text, pos, length);
  if (code == '|')
    return separator == Separator::Unsafe
               ? std::optional(UnsafeCharacter{pos, length, UnsafeKind::Separator, code})
               : std::nullopt;
  // Line feed and carriage return are also below 0x20, so they must be tested before the general
  // control range to get their own kinds.
  if (code == '\n') return UnsafeCharacter{pos, length, UnsafeKind::LineFeed, code};
  if (code == '\r') return UnsafeCharacter{pos, length, UnsafeKind::CarriageReturn, code};
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
    return UnsafeCharacter{pos, length, UnsafeKind::Control, code};
  return std::nullopt;
}

// The value in upper-case hexadecimal of at least `digits` digits, after the
// prefix ("U+", "0x", "\\x").
std::string hex(const char* prefix, int digits, uint32_t value) {
  // Enough for the eight hexadecimal digits of a 32-bit value and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return prefix + std::string(text);
}

}  // namespace

std::optional<UnsafeCharacter> firstUnsafeCharacter(std::string_view text, Separator separator) {
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += length)
    if (auto unsafe = unsafeAt(text, pos, separator, length)) return unsafe;
  return std::nullopt;
}

std::string blankUnsafeCharacters(std::string_view text, std::size_t& replaced,
                                  Separator separator) {
  std::string out;
  out.reserve(text.size());
  // Set anew on each call, so a caller that wants a total over several texts has to add up the
  // counts.
  replaced = 0;
  // Printable ASCII other than '|' is always safe: such runs are copied
  // whole, and the characters between them looked at one by one.
  auto plainSafe = [separator](char c) {
    // Bytes of 0x80 and above fail this test whether char is signed or not, and so go to unsafeAt.
    return c >= 0x20 && c < 0x7F && (c != '|' || separator == Separator::Allowed);
  };
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += length) {
    std::size_t run = pos;
    while (run < text.size() && plainSafe(text[run])) ++run;
    out.append(text.substr(pos, run - pos));
    pos = run;
    // Must come before unsafeAt, which would otherwise read the character past the end.
    if (pos == text.size()) break;
    if (unsafeAt(text, pos, separator, length)) {
      // One blank stands for the whole character: U+0085, two bytes long, shrinks to one.
      out += ' ';
      ++replaced;
    } else {
      out.append(text.substr(pos, length));
    }
  }
  return out;
}

std::string describeUnsafe(const UnsafeCharacter& character) {
  switch (character.kind) {
    case UnsafeKind::Separator:
      return "el separador '|'";
    case UnsafeKind::LineFeed:
      return "un salto de línea";
    case UnsafeKind::CarriageReturn:
      return "un retorno de carro";
    case UnsafeKind::Control:
      return "el carácter de control " + hex("U+", 4, character.value);
    case UnsafeKind::InvalidUtf8:
      return "el byte " + hex("0x", 2, character.value) + ", que no es UTF-8 válido";
  }
  return "un carácter no permitido";
}

std::string visibleText(std::string_view text, Backslashes backslashes) {
  std::string out;
  std::size_t length = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += length) {
    std::optional<UnsafeCharacter> unsafe = unsafeAt(text, pos, Separator::Allowed, length);
    if (!unsafe) {
      // Doubling keeps a backslash followed by "n" in the text distinct from the escape written
      // for a real line feed.
      if (text[pos] == '\\' && backslashes == Backslashes::Doubled) out += '\\';
      out.append(text.substr(pos, length));
      continue;
    }
    // The remaining cases are written byte by byte, so the two-byte control U+0085 becomes
    // \xC2\x85.
    if (unsafe->kind == UnsafeKind::LineFeed)
      out += "\\n";
    else if (unsafe->kind == UnsafeKind::CarriageReturn)
      out += "\\r";
    else if (unsafe->kind == UnsafeKind::Control && unsafe->value == '\t')
      out += "\\t";
    else
      for (std::size_t i = 0; i < length; ++i)
        out += hex("\\x", 2, static_cast<unsigned char>(text[pos + i]));
  }
  return out;
}

}  // namespace kvpl3
