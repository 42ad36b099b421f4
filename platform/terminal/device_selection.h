// O_GETDEV on a terminal: the user picks the destination of the report and
// the printer options, each pre-filled from the command's options.
#pragma once

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "host/records.h"
#include "host/report.h"

namespace kvpl3::terminal {

enum class Destination { Pantalla, Impresora, Archivo, Disco, MetaFile };

// "Pantalla", "Impresora", "Archivo", "Disco", "MetaFile".
std::string_view destinationName(Destination destination);
// A destination by its name (any letter case) or its number 1 to 5.
std::optional<Destination> parseDestination(std::string_view text);

// The printer the module switches to for destination Disco: the report is
// then written to the file as a PDF.
inline constexpr std::string_view kGenericPrinter = "PDF";

// The pre-filled choice, from the command's options.
struct DeviceDefaults {
  std::string destino = "Pantalla";  // --destino
  std::string archivo;               // --archivo
  std::string impresora;             // --impresora (empty: the printer's own)
  int copias = 1;                    // --copias
  bool horizontal = false;           // --horizontal
  std::string fuente;                // --fuente "Family [size]" (empty: the report's)
  bool acceptWithoutAsking = false;  // --si
};

struct FontChoice {
  std::string typeface;
  int size = 0;
};
// "Liberation Sans Narrow 7" or "DejaVu Sans,8": a family and an optional
// size in points (the report's 6 when left out); empty or "-" is none.
std::optional<FontChoice> parseFont(std::string_view text);

class TerminalDeviceLibrary : public host::DeviceLibrary {
 public:
  TerminalDeviceLibrary(host::SystemGlobals& SYF, host::Printer& printer, DeviceDefaults defaults,
                        std::istream& in, std::ostream& out);

  // Asks (or with acceptWithoutAsking takes the defaults), then fills the
  // globals and GLOBALRESPONSE 1. A cancelled choice ("c" or the end of
  // input) changes nothing and leaves GLOBALRESPONSE 0.
  void O_GETDEV() override;

 private:
  struct Choice {
    Destination destination = Destination::Pantalla;
    std::string file;
    std::string printer;
    int copies = 1;
    std::optional<FontChoice> font;
    bool landscape = false;
  };

  std::optional<Choice> defaultChoice();
  std::optional<Choice> askChoice();
  std::optional<Destination> askDestination(Destination suggested);
  std::optional<std::string> askFile(const std::string& suggested);
  std::optional<std::string> askPrinter(const std::string& suggested);
  std::optional<int> askCopies(int suggested);
  std::optional<std::optional<FontChoice>> askFont(const std::optional<FontChoice>& suggested);
  std::optional<bool> askLandscape(bool suggested);
  std::optional<std::string> ask(const std::string& prompt);
  void apply(const Choice& choice);
  void describe(const Choice& choice);

  host::SystemGlobals& SYF_;
  host::Printer& printer_;
  DeviceDefaults defaults_;
  std::istream& in_;
  std::ostream& out_;
};

// Whether a destination writes to the file the user names.
bool needsFile(Destination destination);

}  // namespace kvpl3::terminal
