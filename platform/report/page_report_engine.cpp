/*
 * Collects detail lines into pages and turns finished pages into files. printDetail opens a page
 * when the last one is full, and opening a page or ending the report passes the earlier ones
 * through finishPage, which lists them and writes the files the mode asks for. Pages are kept as
 * header and lines, and pageImage lays them out anew for each metafile, PNG or PDF. Since open()
 * starts from a fresh layout, font, landscape and page-list routing must be set after it.
 */
#include "platform/report/page_report_engine.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "platform/report/cups_printer.h"
#include "platform/report/wmf_page.h"

namespace kvpl3::report {
namespace {

// Page 7 gives "pagina0007". The callers add the extension, so a page's metafile and PNG differ
// only in that.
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
  // Drops the font and orientation of the previous report. The mark is kept in mark_ so that it
  // can be put on the new layout.
  layout_ = ReportLayout();
  if (!mark_.empty()) layout_.markEveryPage(mark_);
  toPageList_ = false;
  lastError_.clear();
  ensureOpen();
}

// The report goes on without its files when no directory can be made: the
// lines are still counted into pages, and the problem is told once.
void PageReportEngine::ensureOpen() {
  // After a failure no new attempt is made until close() clears the flag, which keeps the message
  // from being repeated for each line.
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
  // The header is used only when a page starts; for other lines it is ignored. A line that comes
  // after endReport also starts a page.
  if (needsPage) startPage(header);
  pages_.back().lines.push_back(detail);
}

void PageReportEngine::endReport(const host::ReportHeader& header) {
  ensureOpen();
  // A report without lines still gets one page that shows just its header.
  if (pages_.empty() || ended_) startPage(header);
  finishPage();
  ended_ = true;
}

void PageReportEngine::startPage(const host::ReportHeader& header) {
  // Must come before the new page is added: finishPage takes every page in the vector and would
  // otherwise finish the new one while it is still empty.
  if (!pages_.empty()) finishPage();
  ended_ = false;
  pages_.push_back(Page{header, {}});
}

// Puts every page not finished yet into the page list, with its files as
// the mode asks.
void PageReportEngine::finishPage() {
  while (finishedPages_ < static_cast<int>(pages_.size())) {
    // Counted before anything can fail or be skipped, so each page is handled once, and pages
    // count as finished even without a page list or directory.
    int number = ++finishedPages_;
    if (!toPageList_ || !directory_) continue;
    std::string stem = pageFileStem(directory_->path(), number);
    // The path is listed whether or not the metafile gets written, so on-demand mode and failed
    // writes still leave an entry for the page.
    pageList_.push_back(stem + ".wmf");
    // An on-demand engine given an empty function writes no metafiles; calling such a function
    // would throw.
    bool metafile = !onDemand_ || (metafilesWanted_ && metafilesWanted_());
    bool preview = !onDemand_;
    if (!metafile && !preview) continue;
    PageImage image = pageImage(number);
    std::string problem = metafile ? writeWmf(stem + ".wmf", image) : std::string();
    if (problem.empty() && preview) problem = writePng(stem + ".png", image);
    if (!problem.empty()) fail("página " + std::to_string(number) + ": " + problem);
  }
}

void PageReportEngine::makePageFilesOnDemand(std::function<bool()> metafilesWanted) {
  onDemand_ = true;
  metafilesWanted_ = std::move(metafilesWanted);
}

std::string PageReportEngine::previewImage(int pageNumber) {
  // The list is checked as well as the count, because emptyPageList clears the list while the
  // pages remain finished.
  if (pageNumber < 1 || pageNumber > finishedPages_ ||
      pageNumber > static_cast<int>(pageList_.size()))
    return {};
  std::filesystem::path png(pageList_[static_cast<size_t>(pageNumber - 1)]);
  png.replace_extension(".png");
  if (!onDemand_) return std::filesystem::exists(png) ? png.string() : std::string();
  auto drawn = std::find(previewsDrawn_.begin(), previewsDrawn_.end(), pageNumber);
  if (drawn != previewsDrawn_.end()) {
    // Moves the page to the back as the latest one looked at: with 1, 2, 3 drawn, looking at 1
    // leaves 2, 3, 1.
    previewsDrawn_.erase(drawn);
    previewsDrawn_.push_back(pageNumber);
    return png.string();
  }
  std::string problem = writePng(png.string(), pageImage(pageNumber));
  if (!problem.empty()) {
    // Removes whatever a failed write left behind, so no partial image stays on disk.
    std::error_code ignored;
    std::filesystem::remove(png, ignored);
    fail("página " + std::to_string(pageNumber) + ": " + problem);
    return {};
  }
  previewsDrawn_.push_back(pageNumber);
  // Drawing a ninth preview removes the one at the front. The page just drawn is at the back, so
  // its file is not the one deleted.
  while (static_cast<int>(previewsDrawn_.size()) > kPreviewImagesKept) {
    std::filesystem::path old(pageList_[static_cast<size_t>(previewsDrawn_.front() - 1)]);
    std::error_code ignored;
    std::filesystem::remove(old.replace_extension(".png"), ignored);
    previewsDrawn_.pop_front();
  }
  return png.string();
}

PageImage PageReportEngine::pageImage(int pageNumber) const {
  // at() throws std::out_of_range for a number outside the report, 0 included.
  const Page& page = pages_.at(static_cast<size_t>(pageNumber - 1));
  return PageImage{layout_.pageSize(), layout_.placePage(page.header, page.lines, pageNumber)};
}

// Each page is drawn when its turn comes, so that printing a long report
// never holds all its drawings at once.
std::string PageReportEngine::writeReportPdf(const std::string& path) const {
  return writePdf(path, pageCount(), [this](int number) { return pageImage(number); });
}

void PageReportEngine::printPages(host::Printer& printer) {
  ensureOpen();
  if (!directory_) return;
  // Printing needs printPdf, which is called on CupsPrinter, so any other kind of printer is
  // refused with a message.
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
  // The printing service and the file copy have their own copy by now.
  std::error_code ignored;
  std::filesystem::remove(pdf, ignored);
  if (!problem.empty()) fail(problem);
}

// Deletes the files but keeps the pages, so the report can still be printed afterwards.
void PageReportEngine::emptyPageList() {
  std::error_code ignored;
  for (const std::string& page : pageList_) {
    std::filesystem::remove(page, ignored);
    std::filesystem::path preview(page);
    std::filesystem::remove(preview.replace_extension(".png"), ignored);
  }
  pageList_.clear();
  previewsDrawn_.clear();
}

void PageReportEngine::close() {
  // The files are deleted while their directory still exists, then the directory object is
  // released. lastError_ is left alone and stays readable until the next open().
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
