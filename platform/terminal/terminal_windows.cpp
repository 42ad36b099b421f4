/*
 * Dialogs are written as plain text and answered through readAnswer, and the two that need a
 * choice ask again until an answer is understood or the input ends. A progress line rewritten in
 * place has no line end, so progressLinePending_ records it and other output calls endProgressLine
 * first. Progress texts count only between openProgress and closeProgress.
 */
#include "platform/terminal/terminal_windows.h"

#include "platform/terminal/terminal_input.h"

namespace kvpl3::terminal {

std::string base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Three bytes make 24 bits, written as four letters of 6 bits each: "Man" gives "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes are left; the missing bits stay zero and "=" fills the group to four, so "M"
  // gives "TQ==" and "Ma" gives "TWE=".
  uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out += kAlphabet[(n >> 18) & 63];
  out += kAlphabet[(n >> 12) & 63];
  out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
  out += '=';
  return out;
}

TerminalWindows::TerminalWindows(std::istream& in, std::ostream& out, TerminalOptions options)
    : in_(in), out_(out), options_(options) {}

void TerminalWindows::endProgressLine() {
  if (!progressLinePending_) return;
  out_ << '\n';
  progressLinePending_ = false;
}

void TerminalWindows::messageBox(std::string_view text, std::string_view title) {
  endProgressLine();
  out_ << "\n[ " << title << " ]\n" << text << '\n';
  if (options_.unattended) return;
  // The answer is dropped, so the end of input closes the box as Enter does.
  readAnswer(in_, out_, "Pulse Enter para continuar... ");
}

void TerminalWindows::stopDialog(std::string_view message) {
  endProgressLine();
  out_ << "\n[ Error ]\n" << message << '\n';
  if (options_.unattended) {
    out_ << "(sin terminal: la corrida continúa)\n" << std::flush;
    return;
  }
  while (true) {
    std::optional<std::string> answer =
        readAnswer(in_, out_, "¿Terminar la aplicación (t) o continuar (c)? ");
    // Without this exit the loop would never end, as reading an exhausted input keeps failing at
    // once.
    if (!answer) {
      throw host::ApplicationEnded("Aplicación terminada (sin respuesta): " + std::string(message));
    }
    std::string word = folded(*answer);
    if (word == "c" || word == "continuar") return;
    if (word == "t" || word == "terminar") {
      throw host::ApplicationEnded("Aplicación terminada por el usuario: " + std::string(message));
    }
    out_ << "Responda t (terminar) o c (continuar).\n";
  }
}

bool TerminalWindows::question(std::string_view title, std::string_view text) {
  endProgressLine();
  out_ << "\n[ " << title << " ]\n" << text << '\n';
  if (options_.unattended) {
    out_ << "Sí (sin terminal)\n" << std::flush;
    return true;
  }
  while (true) {
    std::optional<std::string> answer = readAnswer(in_, out_, "Sí (s) / No (n): ");
    if (!answer) return false;
    if (isYes(*answer)) return true;
    if (isNo(*answer)) return false;
    out_ << "Responda s (Sí) o n (No).\n";
  }
}

void TerminalWindows::setClipboard(std::string_view text) {
  endProgressLine();
  // Base64 keeps control characters in the text from ending the sequence early; the final BEL
  // closes it.
  if (options_.escapes) out_ << "\x1b]52;c;" << base64(text) << '\a';
  out_ << "Copiado al portapapeles:\n" << text << '\n' << std::flush;
}

void TerminalWindows::openProgress(std::string_view title) {
  endProgressLine();
  progressOpen_ = true;
  progressCount_ = 0;
  out_ << title << '\n' << std::flush;
}

void TerminalWindows::setProgressText(std::string_view text) {
  if (!progressOpen_) return;
  if (text.empty()) return;
  ++progressCount_;
  // The count is raised before this test, so closeProgress reports the full total even when no
  // lines are shown.
  if (!options_.employeeLines) return;
  std::string line = "  " + std::to_string(progressCount_) + ": " + std::string(text);
  if (options_.escapes) {
    // The whole line is erased first, or a short text would leave the tail of a longer one behind
    // it.
    out_ << "\r\x1b[2K" << line << std::flush;
    progressLinePending_ = true;
    return;
  }
  out_ << line << '\n' << std::flush;
}

void TerminalWindows::closeProgress() {
  if (!progressOpen_) return;
  endProgressLine();
  out_ << "Empleados mostrados: " << progressCount_ << '\n' << std::flush;
  // The count is kept, so progressCount() still gives the total until the next openProgress.
  progressOpen_ = false;
}

}  // namespace kvpl3::terminal
