// Characters that must not reach a '|'-separated file of one record per
// line, nor a log line or a terminal: they would split a record, start a
// false one, or be taken by a terminal as a command.
//
// Unsafe are:
//   - the separator '|' (only where a text becomes a column of the export);
//   - every control character: C0 (U+0000 to U+001F: NUL, BEL, tab, line
//     feed, carriage return, ESC, ...), DEL (U+007F) and the C1 controls
//     (U+0080 to U+009F, which some terminals read as escapes);
//   - every byte that is not part of a well-formed UTF-8 character: a stray
//     continuation byte, a lead byte without its continuation bytes, an
//     overlong form, a surrogate (U+D800 to U+DFFF) or a code point above
//     U+10FFFF. Each such byte counts as one unsafe character.
// Everything else, accented letters and other printable characters
// included, is safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvpl3 {

enum class UnsafeKind { Separator, LineFeed, CarriageReturn, Control, InvalidUtf8 };

struct UnsafeCharacter {
  std::size_t offset = 0;  // byte offset in the text
  std::size_t length = 1;  // bytes it takes (1 for an invalid byte)
  UnsafeKind kind = UnsafeKind::Control;
  uint32_t value = 0;  // the code point, or the invalid byte
};

// Whether '|' counts as unsafe.
enum class Separator { Unsafe, Allowed };

// The first unsafe character of the text, if any.
std::optional<UnsafeCharacter> firstUnsafeCharacter(std::string_view text,
                                                    Separator separator = Separator::Unsafe);

// The text with each unsafe character replaced by one blank, and how many
// were replaced.
std::string blankUnsafeCharacters(std::string_view text, std::size_t& replaced,
                                  Separator separator = Separator::Unsafe);

// Spanish description of the character ("un salto de línea", "el carácter
// de control U+001B", "el byte 0xFF, que no es UTF-8 válido").
std::string describeUnsafe(const UnsafeCharacter& character);

// Whether a backslash of the text is doubled when it is made visible:
// doubled, every escape reads back unambiguously; kept, a text that already
// holds escapes (a stored log line) reads as it was written.
enum class Backslashes { Doubled, Kept };

// The text with every control character and invalid byte written as
// visible escapes (\n, \r, \t, \xHH), so that it can be shown on one line
// of a terminal.
std::string visibleText(std::string_view text, Backslashes backslashes = Backslashes::Doubled);

}  // namespace kvpl3
