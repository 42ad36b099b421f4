/*
 * Shows a report's pages through a viewer process, or as a list of file paths when there is none
 * or it cannot be started, and ends by returning the user's answer to the print question. show has
 * two paths: with finished page files it hands over or lists them together; once
 * drawPagesWhenLooked has stored a drawing function, it takes just the number of pages and draws
 * each one on request. That call must therefore come before show. Questions go through function
 * objects, so the class itself reads no input stream.
 */
#include "platform/report/terminal_print_preview.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "platform/report/child_process.h"

namespace kvpl3::report {
namespace {

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

bool isYes(const std::string& answer) {
  std::string word = lowered(trimmed(answer));
  // lowered changes A to Z only and leaves the UTF-8 bytes of an accented letter alone: "SÍ" comes
  // out as "sÍ", which is why that mixed spelling is in the list.
  return word == "s" || word == "si" || word == "sí" || word == "sÍ";
}

}  // namespace

PrintQuestion askOnStreams(std::istream& in, std::ostream& out) {
  // Both streams are captured by reference and must outlive the returned function.
  return [&in, &out](std::string_view question) {
    out << question << " (s/n) [n]: " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) {
      // At the end of input no Enter was typed, so the newline that closes the prompt's line is
      // written here.
      out << '\n';
      return false;
    }
    return isYes(answer);
  };
}

LineQuestion askLineOnStreams(std::istream& in, std::ostream& out) {
  return [&in, &out](std::string_view question) -> std::optional<std::string> {
    out << question << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) {
      out << '\n';
      // Keeps the end of input apart from an empty line, which is returned as an empty string.
      return std::nullopt;
    }
    return answer;
  };
}

namespace {

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as not set.
  return value != nullptr && *value != '\0';
}

bool onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry traditionally means the current directory; it is not searched.
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> viewerFromEnvironment() {
  std::vector<std::string> words;
  if (const char* value = std::getenv("KVPL3_VISOR"); value != nullptr) {
    std::istringstream parts(value);
    std::string word;
    while (parts >> word) words.push_back(word);
  }
  // A KVPL3_VISOR of blanks alone yields no words and falls through to the desktop opener, as if
  // it were not set.
  if (!words.empty()) return words;
  if ((environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY")) && onPath(kDesktopOpener))
    words.emplace_back(kDesktopOpener);
  return words;
}

std::string previewImageFor(const std::string& pageImage) {
  std::filesystem::path path(pageImage);
  if (path.extension() != ".wmf") return pageImage;
  std::filesystem::path png = path;
  png.replace_extension(".png");
  std::error_code ignored;
  // An error while looking for the PNG counts as absent, so the caller gets the metafile's own
  // path.
  return std::filesystem::exists(png, ignored) ? png.string() : pageImage;
}

TerminalPrintPreview::TerminalPrintPreview(PrintQuestion ask, std::ostream& out,
                                           std::vector<std::string> viewer)
    : ask_(std::move(ask)), out_(out), viewer_(std::move(viewer)) {}

void TerminalPrintPreview::drawPagesWhenLooked(PageDrawing draw, LineQuestion askPage) {
  draw_ = std::move(draw);
  askPage_ = std::move(askPage);
}

namespace {

// A count as the office writes it: 1.137
std::string grouped(long long value) {
  std::string digits = std::to_string(value);
  std::string text;
  // Digits still to come before the next dot, modulo 3. For 1137 it starts at 4 % 3 = 1, falls to
  // 0 after the first digit, so a dot precedes the second: 1.137. With 137 it starts at 0, and the
  // check for empty text prevents a leading dot.
  int sinceGroup = static_cast<int>(digits.size()) % 3;
  for (char c : digits) {
    if (!text.empty() && sinceGroup == 0) text += '.';
    text += c;
    sinceGroup = (sinceGroup + 2) % 3;
  }
  return text;
}

// A page number typed by the user (blanks around it allowed), or 0.
int typedPage(const std::string& answer, int pageCount) {
  std::string word = trimmed(answer);
  // Dots are dropped so that a number can be typed the way grouped prints it: "1.137" is page
  // 1137.
  word.erase(std::remove(word.begin(), word.end(), '.'), word.end());
  // Nine digits at most keep the value within int; a longer one could make stoi throw instead of
  // being answered as a page that does not exist.
  if (word.empty() || word.size() > 9 ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  int number = std::stoi(word);
  return number >= 1 && number <= pageCount ? number : 0;
}

}  // namespace

void TerminalPrintPreview::showPage(int number, bool& noteShown) {
  // Called on every request, also for a page looked at before; whether a drawing is reused is up
  // to draw_.
  std::string image = draw_(number);
  if (image.empty()) {
    out_ << "  No se pudo dibujar la página " << grouped(number) << '\n';
    return;
  }
  if (!viewer_.empty()) {
    std::vector<std::string> command = viewer_;
    command.push_back(image);
    ProcessResult result = runAttached(command);
    // Only a failure to start leads to the listing below; the viewer's exit status is not looked
    // at.
    if (result.started) return;
    out_ << "No se pudo abrir el visor " << viewer_.front() << ": " << result.startError << '\n';
  }
  out_ << "  Página " << grouped(number) << ": " << image << '\n';
  // The flag belongs to showOnDemand, so the note appears once per preview however many pages are
  // listed.
  if (!noteShown) {
    out_ << "  (los archivos se borran al terminar; para abrirlos con un "
            "visor, defina KVPL3_VISOR)\n";
    noteShown = true;
  }
}

void TerminalPrintPreview::showOnDemand(int pageCount) {
  out_ << "Vista previa del reporte: " << grouped(pageCount)
       << (pageCount == 1 ? " página" : " páginas") << '\n';
  if (pageCount == 0) return;
  bool noteShown = false;
  showPage(1, noteShown);
  if (pageCount == 1) return;
  if (!askPage_) {
    out_ << "  (las páginas 2 a " << grouped(pageCount)
         << " no se dibujan: no hay nadie en la terminal para verlas)\n";
    return;
  }
  const std::string question = "Página a ver (1 a " + grouped(pageCount) + "; Enter para seguir): ";
  while (true) {
    std::optional<std::string> answer = askPage_(question);
    // Both the end of input and a blank line leave the loop; anything else that is not a valid
    // page number asks again.
    if (!answer || trimmed(*answer).empty()) return;
    int number = typedPage(*answer, pageCount);
    if (number == 0) {
      out_ << "  No hay página '" << trimmed(*answer) << "': escriba un número de 1 a "
           << grouped(pageCount) << ", o Enter para seguir\n";
      continue;
    }
    showPage(number, noteShown);
  }
}

bool TerminalPrintPreview::show(const std::vector<std::string>& pages) {
  if (draw_) {
    // Only the number of entries matters here; the paths in pages are not read.
    showOnDemand(static_cast<int>(pages.size()));
    return ask_(kPrintQuestion);
  }
  std::vector<std::string> images;
  for (const std::string& page : pages) images.push_back(previewImageFor(page));
  out_ << "Vista previa del reporte: " << images.size()
       << (images.size() == 1 ? " página" : " páginas") << '\n';
  if (!viewer_.empty() && !images.empty()) {
    std::vector<std::string> command = viewer_;
    // Compares the command itself, so a KVPL3_VISOR of exactly "xdg-open" is also given one file,
    // while the opener with extra arguments, like another viewer, gets every page.
    bool desktopOpener = viewer_.size() == 1 && viewer_.front() == kDesktopOpener;
    if (desktopOpener) {
      // The opener takes one file: the first page; the others are listed.
      command.push_back(images.front());
      if (images.size() > 1) listPages(images);
    } else {
      command.insert(command.end(), images.begin(), images.end());
    }
    ProcessResult result = runAttached(command);
    if (!result.started) {
      out_ << "No se pudo abrir el visor " << viewer_.front() << ": " << result.startError << '\n';
      listPages(images);
    }
  } else {
    listPages(images);
  }
  // Asked even when there were no pages or the viewer failed to start.
  return ask_(kPrintQuestion);
}

void TerminalPrintPreview::listPages(const std::vector<std::string>& images) {
  for (size_t i = 0; i < images.size(); ++i) {
    out_ << "  Página " << (i + 1) << ": " << images[i] << '\n';
  }
  if (!images.empty()) {
    out_ << "  (los archivos se borran al terminar; para abrirlos con un "
            "visor, defina KVPL3_VISOR)\n";
  }
}

}  // namespace kvpl3::report
