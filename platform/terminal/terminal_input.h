// Reading answers from the user: one line per answer, and whether there is
// a terminal to ask at all.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kvpl3::terminal {

// Said when an interactive run has no terminal to ask on.
inline constexpr std::string_view kNoTerminalMessage =
    "No hay una terminal para las preguntas de la corrida: use --si para "
    "aceptar las opciones dadas, o --web para una corrida por lotes.";

// True when the descriptor is a terminal.
bool isTerminal(int fd);
// True when standard input is a terminal (someone can answer).
bool standardInputIsTerminal();

// Shows the prompt and reads one line, without its line end and the blanks
// around it; nothing at the end of input.
std::optional<std::string> readAnswer(std::istream& in, std::ostream& out, std::string_view prompt);

// Letter case folded for the ASCII letters and the accented vowels.
std::string folded(std::string_view text);

// "s", "si", "sí" in any letter case.
bool isYes(std::string_view answer);
// "n", "no" in any letter case.
bool isNo(std::string_view answer);

}  // namespace kvpl3::terminal
