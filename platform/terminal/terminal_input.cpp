/*
 * An answer is read as a whole line and trimmed, and yes or no is then recognised by folding it
 * and comparing it with a few fixed words. An empty optional means the input ended, an empty
 * string a blank line, so callers must tell the two apart.
 */
#include "platform/terminal/terminal_input.h"

#include <unistd.h>

#include <istream>
#include <ostream>

namespace kvpl3::terminal {

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool standardInputIsTerminal() { return isTerminal(STDIN_FILENO); }

std::optional<std::string> readAnswer(std::istream& in, std::ostream& out,
                                      std::string_view prompt) {
  out << prompt << std::flush;
  std::string line;
  if (!std::getline(in, line)) {
    // No Enter was echoed after the prompt, so the line is ended here.
    out << '\n';
    return std::nullopt;
  }
  size_t begin = line.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return std::string();
  size_t end = line.find_last_not_of(" \t\r");
  return line.substr(begin, end - begin + 1);
}

std::string folded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
      continue;
    }
    // Upper-case accented vowels and Ñ in UTF-8: C3 81..9A map to C3 A1..BA.
    if (c == 0xC3 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      // "SÍ" ends in C3 8D, which becomes C3 AD and so matches "sí"; 97 is the multiplication
      // sign, which has no lower case.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) next += 0x20;
      out.push_back(static_cast<char>(c));
      out.push_back(static_cast<char>(next));
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

bool isYes(std::string_view answer) {
  std::string word = folded(answer);
  return word == "s" || word == "si" || word == "sí";
}

bool isNo(std::string_view answer) {
  std::string word = folded(answer);
  return word == "n" || word == "no";
}

}  // namespace kvpl3::terminal
