// The report engine: collects detail lines into pages of the page model,
// renders finished pages into page images (a Windows Metafile for the page
// list, a PNG beside it for the preview) and prints the whole report as one
// PDF. Every file lives in a private temporary directory that close() (or
// the destructor) removes.
//
// By default each page's files are written as soon as the page is finished.
// With makePageFilesOnDemand() a page is only kept as its lines until its
// files are asked for: the metafiles when the caller says they are wanted
// (they are then written as the pages finish), a page's PNG when the
// preview shows it, the PDF when the report is printed.
#pragma once

#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/report.h"
#include "platform/report/page_painter.h"
#include "platform/report/report_layout.h"
#include "platform/report/temp_directory.h"

namespace kvpl3::report {

class PageReportEngine : public host::ReportEngine {
 public:
  // Problems (a page that cannot be written, a failed print) are told on
  // this stream and kept in lastError().
  explicit PageReportEngine(std::ostream& diagnostics = std::cerr);
  ~PageReportEngine() override;

  void open() override;
  void setFontForAllControls(const host::ReportFont& font) override;
  void setLandscape(int printAreaHeight) override;
  void routeToPageList() override;
  void printDetail(const host::ReportHeader& header, const host::ReportDetail& detail) override;
  void endReport(const host::ReportHeader& header) override;
  std::vector<std::string> pageList() const override { return pageList_; }
  void printPages(host::Printer& printer) override;
  void emptyPageList() override;
  void close() override;

  // Every page shows the text in its header band (before open()).
  void markEveryPage(std::string text) {
    mark_ = text;
    layout_.markEveryPage(std::move(text));
  }

  // Page files only when asked for (before open()); `metafilesWanted` is
  // asked as each page is finished.
  void makePageFilesOnDemand(std::function<bool()> metafilesWanted);
  bool pageFilesOnDemand() const { return onDemand_; }
  // How many preview PNGs are kept at most in on-demand mode; drawing one
  // more removes the one looked at longest ago.
  static constexpr int kPreviewImagesKept = 8;
  // The preview PNG of a finished page (from 1), drawn now when it is not
  // there. Empty when it cannot be drawn (the problem is told).
  std::string previewImage(int pageNumber);

  int pageCount() const { return static_cast<int>(pages_.size()); }
  const ReportLayout& layout() const { return layout_; }
  const std::string& lastError() const { return lastError_; }
  // The page as drawn (page numbers from 1).
  PageImage pageImage(int pageNumber) const;
  // Writes the whole report as one PDF; empty text on success.
  std::string writeReportPdf(const std::string& path) const;
  // The private directory of the report's files (empty before open()).
  std::string workDirectory() const;

 private:
  struct Page {
    host::ReportHeader header;
    std::vector<host::ReportDetail> lines;
  };

  void ensureOpen();
  void startPage(const host::ReportHeader& header);
  void finishPage();
  void fail(const std::string& problem);

  std::ostream& diagnostics_;
  std::string mark_;
  std::unique_ptr<TempDirectory> directory_;
  bool directoryFailed_ = false;
  ReportLayout layout_;
  std::vector<Page> pages_;
  int finishedPages_ = 0;
  bool toPageList_ = false;
  bool ended_ = false;
  std::vector<std::string> pageList_;
  std::string lastError_;
  bool onDemand_ = false;
  std::function<bool()> metafilesWanted_;
  // The pages whose preview PNG is on disk in on-demand mode, the one
  // looked at longest ago first.
  std::deque<int> previewsDrawn_;
};

}  // namespace kvpl3::report
