#include "platform/report/terminal_print_preview.h"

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
  return word == "s" || word == "si" || word == "sí" || word == "sÍ";
}

}  // namespace

PrintQuestion askOnStreams(std::istream& in, std::ostream& out) {
  return [&in, &out](std::string_view question) {
    out << question << " (s/n) [n]: " << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) {
      out << '\n';
      return false;
    }
    return isYes(answer);
  };
}

namespace {

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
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
  return std::filesystem::exists(png, ignored) ? png.string() : pageImage;
}

TerminalPrintPreview::TerminalPrintPreview(PrintQuestion ask, std::ostream& out,
                                           std::vector<std::string> viewer)
    : ask_(std::move(ask)), out_(out), viewer_(std::move(viewer)) {}

bool TerminalPrintPreview::show(const std::vector<std::string>& pages) {
  std::vector<std::string> images;
  for (const std::string& page : pages) images.push_back(previewImageFor(page));
  out_ << "Vista previa del reporte: " << images.size()
       << (images.size() == 1 ? " página" : " páginas") << '\n';
  if (!viewer_.empty() && !images.empty()) {
    std::vector<std::string> command = viewer_;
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
