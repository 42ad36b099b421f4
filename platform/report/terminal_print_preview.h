// The print preview on a terminal: the page images are opened with the
// user's viewer (KVPL3_VISOR) or listed, then the user is asked whether to
// print.
#pragma once

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/report.h"

namespace kvpl3::report {

// Asks a yes/no question; true for yes.
using PrintQuestion = std::function<bool(std::string_view question)>;
// Asks for one line: the line typed, nothing at the end of input.
using LineQuestion = std::function<std::optional<std::string>(std::string_view question)>;
// The preview image of a page (from 1), drawn when it is asked for; empty
// when it cannot be drawn.
using PageDrawing = std::function<std::string(int pageNumber)>;

// The question asked on the given streams: "s", "si" or "sí" (any letter
// case) is yes; anything else, an empty line or the end of input is no.
PrintQuestion askOnStreams(std::istream& in, std::ostream& out);
// The question asked on the given streams, as "question " and the line.
LineQuestion askLineOnStreams(std::istream& in, std::ostream& out);

// The desktop's own opener, used when a graphical display exists and no
// viewer is configured; it takes one file, the first page.
inline constexpr std::string_view kDesktopOpener = "xdg-open";

// The viewer command: KVPL3_VISOR split at blanks (no shell is involved);
// without it, the desktop opener when a display exists (DISPLAY or
// WAYLAND_DISPLAY) and the opener is on the PATH; otherwise empty.
std::vector<std::string> viewerFromEnvironment();

// The preview image of a page image: the PNG beside the metafile when there
// is one, else the page image itself.
std::string previewImageFor(const std::string& pageImage);

inline constexpr std::string_view kPrintQuestion = "¿Imprimir el reporte?";

class TerminalPrintPreview : public host::PrintPreview {
 public:
  TerminalPrintPreview(PrintQuestion ask, std::ostream& out,
                       std::vector<std::string> viewer = viewerFromEnvironment());

  bool show(const std::vector<std::string>& pages) override;

  // Pages drawn only when the user looks at them: the first page is drawn
  // and shown, then, while `askPage` is given, the user names the next page
  // to look at (any of them, as often as wanted) until an empty answer.
  // Without `askPage` (nobody at the terminal) only the first page is shown.
  void drawPagesWhenLooked(PageDrawing draw, LineQuestion askPage);

 private:
  void listPages(const std::vector<std::string>& images);
  void showOnDemand(int pageCount);
  // Opens one page in the viewer, or lists it.
  void showPage(int number, bool& noteShown);

  PrintQuestion ask_;
  std::ostream& out_;
  std::vector<std::string> viewer_;
  PageDrawing draw_;
  LineQuestion askPage_;
};

}  // namespace kvpl3::report
