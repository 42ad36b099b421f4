#include "platform/report/page_report_engine.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "platform/report/cups_printer.h"
#include "platform/report/wmf_page.h"

namespace kvpl3::report {
namespace {

std::string pageFileStem(const std::filesystem::path& directory, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "pagina%04d", number);
  return (directory / name).string();
}

}  // namespace

PageReportEngine::PageReportEngine(std::ostream& diagnostics) : diagnostics_(diagnostics) {}

PageReportEngine::~PageReportEngine() { close(); }

void PageReportEngine::open() {
  close();
  layout_ = ReportLayout();
  if (!mark_.empty()) layout_.markEveryPage(mark_);
  toPageList_ = false;
  lastError_.clear();
  ensureOpen();
}

// The report goes on without its files when no directory can be made: the
// lines are still counted into pages, and the problem is told once.
void PageReportEngine::ensureOpen() {
  if (directory_ || directoryFailed_) return;
  try {
    directory_ = std::make_unique<TempDirectory>();
  } catch (const std::exception& error) {
    directoryFailed_ = true;
    fail(error.what());
  }
}

void PageReportEngine::setFontForAllControls(const host::ReportFont& font) {
  layout_.setFontForAllControls(font);
}

void PageReportEngine::setLandscape(int printAreaHeight) { layout_.setLandscape(printAreaHeight); }

void PageReportEngine::routeToPageList() { toPageList_ = true; }

void PageReportEngine::printDetail(const host::ReportHeader& header,
                                   const host::ReportDetail& detail) {
  ensureOpen();
  // A full print area closes the page; the line then opens the next one
  // and that page shows the header handed over with it.
  bool needsPage = pages_.empty() || ended_ ||
                   static_cast<int>(pages_.back().lines.size()) >= layout_.linesPerPage();
  if (needsPage) startPage(header);
  pages_.back().lines.push_back(detail);
}

void PageReportEngine::endReport(const host::ReportHeader& header) {
  ensureOpen();
  if (pages_.empty() || ended_) startPage(header);
  finishPage();
  ended_ = true;
}

void PageReportEngine::startPage(const host::ReportHeader& header) {
  if (!pages_.empty()) finishPage();
  ended_ = false;
  pages_.push_back(Page{header, {}});
}

// Renders every page not rendered yet into the page list.
void PageReportEngine::finishPage() {
  while (finishedPages_ < static_cast<int>(pages_.size())) {
    int number = ++finishedPages_;
    if (!toPageList_ || !directory_) continue;
    PageImage image = pageImage(number);
    std::string stem = pageFileStem(directory_->path(), number);
    std::string problem = writeWmf(stem + ".wmf", image);
    if (problem.empty()) problem = writePng(stem + ".png", image);
    if (!problem.empty()) fail("página " + std::to_string(number) + ": " + problem);
    pageList_.push_back(stem + ".wmf");
  }
}

PageImage PageReportEngine::pageImage(int pageNumber) const {
  const Page& page = pages_.at(static_cast<size_t>(pageNumber - 1));
  return PageImage{layout_.pageSize(), layout_.placePage(page.header, page.lines, pageNumber)};
}

std::string PageReportEngine::writeReportPdf(const std::string& path) const {
  std::vector<PageImage> images;
  for (int number = 1; number <= pageCount(); ++number) {
    images.push_back(pageImage(number));
  }
  return writePdf(path, images);
}

void PageReportEngine::printPages(host::Printer& printer) {
  ensureOpen();
  if (!directory_) return;
  auto* cups = dynamic_cast<CupsPrinter*>(&printer);
  if (cups == nullptr) {
    fail("la impresora dada no sabe imprimir un PDF");
    return;
  }
  std::string pdf = (directory_->path() / "reporte.pdf").string();
  std::string problem = writeReportPdf(pdf);
  if (!problem.empty()) {
    fail("no se pudo generar el PDF del reporte: " + problem);
    return;
  }
  problem = cups->printPdf(pdf);
  if (!problem.empty()) fail(problem);
}

void PageReportEngine::emptyPageList() {
  std::error_code ignored;
  for (const std::string& page : pageList_) {
    std::filesystem::remove(page, ignored);
    std::filesystem::path preview(page);
    std::filesystem::remove(preview.replace_extension(".png"), ignored);
  }
  pageList_.clear();
}

void PageReportEngine::close() {
  emptyPageList();
  directory_.reset();
  directoryFailed_ = false;
  pages_.clear();
  finishedPages_ = 0;
  ended_ = false;
}

std::string PageReportEngine::workDirectory() const {
  return directory_ ? directory_->path().string() : std::string();
}

void PageReportEngine::fail(const std::string& problem) {
  lastError_ = "Reporte: " + problem;
  diagnostics_ << lastError_ << '\n';
}

}  // namespace kvpl3::report
