/*
 * Settles where a report goes and how it is printed: destination, file, printer, copies, font and
 * orientation. One complete choice is gathered first, either straight from the configured defaults
 * or through a series of terminal questions that offer those defaults in brackets. Only then is it
 * written to the SYF_ globals and the printer. An empty optional carries a cancel or a refusal up
 * through the calls, so stopping halfway changes neither of them.
 */
#include "platform/terminal/device_selection.h"

#include <array>
#include <cctype>

#include "platform/terminal/terminal_input.h"

namespace kvpl3::terminal {
namespace {

// The order is part of the input: position plus one is the number the user types, so it has to
// agree with the numbered list in askDestination's prompt.
constexpr std::array<Destination, 5> kDestinations = {Destination::Pantalla, Destination::Impresora,
                                                      Destination::Archivo, Destination::Disco,
                                                      Destination::MetaFile};

// The longest destination name, Impresora, fills these nine characters exactly; Pantalla gets one
// blank.
constexpr size_t kDestinoWidth = 9;
constexpr size_t kTypefaceWidth = 20;
constexpr int kRegularWeight = 400;
constexpr int kReportFontSize = 6;

// Counts characters, not bytes, and never splits one.
std::string fitted(std::string_view text, size_t width) {
  // Cuts or blank-pads to exactly `width` characters. The lead byte of each UTF-8 sequence tells
  // how many bytes to copy together, so an accented letter counts as one.
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < text.size() && count < width; ++count) {
    size_t length = 1;
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    // A sequence cut short at the end of the text is harmless: substr stops at the last byte, and
    // i then lies past the end and closes the loop.
    out.append(text.substr(i, length));
    i += length;
  }
  // The loop stops at `width`, so count is never larger and the unsigned subtraction cannot wrap.
  out.append(width - count, ' ');
  return out;
}

bool isCancel(const std::string& answer) { return folded(answer) == "c"; }

// Accepts digits only, from 1 to 9999; a sign or a blank is refused, and "0012" gives 12. The
// four-character limit also keeps the value from overflowing. parseFont reads font sizes with it
// too.
std::optional<int> parseCopies(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1) return std::nullopt;
  return value;
}

// Written so that parseFont reads it back: "-" for no font, otherwise the typeface, a blank and
// the size.
std::string fontText(const std::optional<FontChoice>& font) {
  if (!font) return "-";
  return font->typeface + " " + std::to_string(font->size);
}

}  // namespace

std::string_view destinationName(Destination destination) {
  switch (destination) {
    case Destination::Pantalla:
      return "Pantalla";
    case Destination::Impresora:
      return "Impresora";
    case Destination::Archivo:
      return "Archivo";
    case Destination::Disco:
      return "Disco";
    case Destination::MetaFile:
      return "MetaFile";
  }
  // Reached only by a value outside the enumerators.
  return "Pantalla";
}

std::optional<Destination> parseDestination(std::string_view text) {
  std::string word = folded(text);
  for (size_t i = 0; i < kDestinations.size(); ++i) {
    if (word == std::to_string(i + 1) || word == folded(destinationName(kDestinations[i]))) {
      return kDestinations[i];
    }
  }
  return std::nullopt;
}

bool needsFile(Destination destination) {
  return destination == Destination::Archivo || destination == Destination::Disco ||
         destination == Destination::MetaFile;
}

// Splits at the last comma or blank, and only when a valid size follows: "Courier New, 10" gives
// "Courier New" in size 10. In "Courier New" the last word is no number, so the whole text is the
// typeface, in the report's size 6. Blank text or "-" means no font chosen.
std::optional<FontChoice> parseFont(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::nullopt;
  size_t end = text.find_last_not_of(' ');
  std::string spec(text.substr(begin, end - begin + 1));
  if (spec == "-") return std::nullopt;
  FontChoice font{spec, kReportFontSize};
  size_t split = spec.find_last_of(", ");
  if (split == std::string::npos) return font;
  std::string last = spec.substr(split + 1);
  std::optional<int> size = parseCopies(last);
  if (!size) return font;
  std::string family = spec.substr(0, split);
  size_t familyEnd = family.find_last_not_of(", ");
  // Nothing but separators before the number, as in ", 12", leaves no typeface to split off, so
  // the text is kept whole.
  if (familyEnd == std::string::npos) return font;
  return FontChoice{family.substr(0, familyEnd + 1), *size};
}

TerminalDeviceLibrary::TerminalDeviceLibrary(host::SystemGlobals& SYF, host::Printer& printer,
                                             DeviceDefaults defaults, std::istream& in,
                                             std::ostream& out)
    : SYF_(SYF), printer_(printer), defaults_(std::move(defaults)), in_(in), out_(out) {}

// After a cancel or a refusal apply is not called, and GLOBALRESPONSE keeps the value it had
// before the call.
void TerminalDeviceLibrary::O_GETDEV() {
  std::optional<Choice> choice = defaults_.acceptWithoutAsking ? defaultChoice() : askChoice();
  if (!choice) {
    out_ << "Selección de salida cancelada.\n";
    return;
  }
  apply(*choice);
}

// The choice exactly as the options give it; a choice that cannot stand
// (an unknown destination, a file destination without a file) is refused.
std::optional<TerminalDeviceLibrary::Choice> TerminalDeviceLibrary::defaultChoice() {
  Choice choice;
  std::optional<Destination> destination = parseDestination(defaults_.destino);
  if (!destination) {
    out_ << "Destino desconocido: \"" << defaults_.destino
         << "\" (Pantalla, Impresora, Archivo, Disco o MetaFile).\n";
    return std::nullopt;
  }
  choice.destination = *destination;
  choice.file = defaults_.archivo;
  if (needsFile(choice.destination) && choice.file.empty()) {
    out_ << "El destino " << destinationName(choice.destination)
         << " necesita un archivo: indíquelo con --archivo.\n";
    return std::nullopt;
  }
  choice.printer = defaults_.impresora.empty() ? printer_.device() : defaults_.impresora;
  choice.copies = defaults_.copias < 1 ? 1 : defaults_.copias;
  choice.font = parseFont(defaults_.fuente);
  choice.landscape = defaults_.horizontal;
  // Nobody was asked here, so the choice is printed for the user to see what was taken.
  describe(choice);
  return choice;
}

std::optional<TerminalDeviceLibrary::Choice> TerminalDeviceLibrary::askChoice() {
  out_ << "Salida del reporte (Enter acepta lo indicado entre corchetes; "
          "c cancela)\n";
  Choice choice;
  // An unknown default destination is no obstacle when asking: Pantalla is suggested instead,
  // where defaultChoice would refuse.
  Destination suggested = parseDestination(defaults_.destino).value_or(Destination::Pantalla);
  std::optional<Destination> destination = askDestination(suggested);
  if (!destination) return std::nullopt;
  choice.destination = *destination;
  choice.file = defaults_.archivo;
  if (needsFile(choice.destination)) {
    std::optional<std::string> file = askFile(defaults_.archivo);
    if (!file) return std::nullopt;
    choice.file = *file;
  }
  choice.printer = defaults_.impresora.empty() ? printer_.device() : defaults_.impresora;
  // Disco uses no printer, so the question is skipped; apply leaves the device alone in the same
  // case.
  if (choice.destination != Destination::Disco) {
    std::optional<std::string> printer = askPrinter(choice.printer);
    if (!printer) return std::nullopt;
    choice.printer = *printer;
  }
  std::optional<int> copies = askCopies(defaults_.copias < 1 ? 1 : defaults_.copias);
  if (!copies) return std::nullopt;
  choice.copies = *copies;
  // Two levels of optional: the outer one empty means cancelled, the inner one empty means the
  // report keeps its own font.
  std::optional<std::optional<FontChoice>> font = askFont(parseFont(defaults_.fuente));
  if (!font) return std::nullopt;
  choice.font = *font;
  std::optional<bool> landscape = askLandscape(defaults_.horizontal);
  if (!landscape) return std::nullopt;
  choice.landscape = *landscape;
  return choice;
}

// One answer; nothing when the user cancels or the input ends.
std::optional<std::string> TerminalDeviceLibrary::ask(const std::string& prompt) {
  std::optional<std::string> answer = readAnswer(in_, out_, prompt);
  if (!answer || isCancel(*answer)) return std::nullopt;
  return answer;
}

std::optional<Destination> TerminalDeviceLibrary::askDestination(Destination suggested) {
  std::string prompt =
      "Destino (1 Pantalla, 2 Impresora, 3 Archivo, 4 Disco, "
      "5 MetaFile) [" +
      std::string(destinationName(suggested)) + "]: ";
  // Repeats until the answer is usable; a cancel or the end of input leaves through the empty
  // answer, so the loop cannot spin on a closed stream.
  while (true) {
    std::optional<std::string> answer = ask(prompt);
    if (!answer) return std::nullopt;
    if (answer->empty()) return suggested;
    if (std::optional<Destination> chosen = parseDestination(*answer)) {
      return chosen;
    }
    out_ << "Destino desconocido: " << *answer << '\n';
  }
}

std::optional<std::string> TerminalDeviceLibrary::askFile(const std::string& suggested) {
  std::string prompt = "Archivo [" + suggested + "]: ";
  while (true) {
    std::optional<std::string> answer = ask(prompt);
    if (!answer) return std::nullopt;
    if (!answer->empty()) return answer;
    // Enter accepts the suggestion only when there is one; otherwise the question is put again,
    // since these destinations need a file name.
    if (!suggested.empty()) return suggested;
    out_ << "Este destino necesita el nombre de un archivo.\n";
  }
}

std::optional<std::string> TerminalDeviceLibrary::askPrinter(const std::string& suggested) {
  std::optional<std::string> answer = ask("Impresora [" + suggested + "]: ");
  if (!answer) return std::nullopt;
  return answer->empty() ? suggested : *answer;
}

std::optional<int> TerminalDeviceLibrary::askCopies(int suggested) {
  std::string prompt = "Copias [" + std::to_string(suggested) + "]: ";
  while (true) {
    std::optional<std::string> answer = ask(prompt);
    if (!answer) return std::nullopt;
    if (answer->empty()) return suggested;
    if (std::optional<int> copies = parseCopies(*answer)) return copies;
    out_ << "Indique un número de copias de 1 a 9999.\n";
  }
}

std::optional<std::optional<FontChoice>> TerminalDeviceLibrary::askFont(
    const std::optional<FontChoice>& suggested) {
  std::optional<std::string> answer =
      ask("Fuente (tipo y tamaño; - la del reporte) [" + fontText(suggested) + "]: ");
  if (!answer) return std::nullopt;
  if (answer->empty()) return std::optional<std::optional<FontChoice>>(suggested);
  return std::optional<std::optional<FontChoice>>(parseFont(*answer));
}

std::optional<bool> TerminalDeviceLibrary::askLandscape(bool suggested) {
  std::string prompt = std::string("Horizontal (s/n) [") + (suggested ? "s" : "n") + "]: ";
  while (true) {
    std::optional<std::string> answer = ask(prompt);
    if (!answer) return std::nullopt;
    if (answer->empty()) return suggested;
    if (isYes(*answer)) return true;
    if (isNo(*answer)) return false;
    out_ << "Responda s o n.\n";
  }
}

void TerminalDeviceLibrary::describe(const Choice& choice) {
  out_ << "Salida: " << destinationName(choice.destination);
  if (needsFile(choice.destination)) out_ << ", archivo " << choice.file;
  if (choice.destination != Destination::Disco && !choice.printer.empty()) {
    out_ << ", impresora " << choice.printer;
  }
  out_ << ", copias " << choice.copies << ", fuente " << fontText(choice.font)
       << (choice.landscape ? ", horizontal" : "") << '\n';
}

void TerminalDeviceLibrary::apply(const Choice& choice) {
  SYF_.DESTINO = fitted(destinationName(choice.destination), kDestinoWidth);
  SYF_.TMPFILE = choice.file;
  SYF_.GENPRINT = std::string(kGenericPrinter);
  SYF_.NCOPIAS = choice.copies;
  // With 0 here the font fields below are not written and keep their earlier contents.
  SYF_.SLCFONT = choice.font ? 1 : 0;
  if (choice.font) {
    SYF_.TYPEFACE = fitted(choice.font->typeface, kTypefaceWidth);
    SYF_.FONTSIZE = choice.font->size;
    SYF_.FONTCOLOR = 0;
    SYF_.FONTSTYLE = kRegularWeight;
  }
  SYF_.LANDSCAPE = choice.landscape ? 1 : 0;
  if (choice.destination != Destination::Disco) printer_.setDevice(choice.printer);
  // Set last, once the other fields and the printer hold the choice.
  SYF_.GLOBALRESPONSE = 1;
}

}  // namespace kvpl3::terminal
