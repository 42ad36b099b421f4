// Draws pages of the page model with cairo and pango: the PDF of the whole
// report and one PNG per page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/report/report_layout.h"

namespace kvpl3::report {

struct PageImage {
  PageSize size;
  std::vector<PlacedText> texts;
};

// Dots per inch of the PNG pages shown by the preview.
inline constexpr int kPreviewDpi = 150;

// Writes all pages into one PDF. Returns an empty text on success, else the
// reason.
std::string writePdf(const std::string& path, const std::vector<PageImage>& pages);
// The same with each page drawn only when its turn comes (`page` gets the
// page number from 1), so that a long report never holds all its pages'
// drawings at once.
std::string writePdf(const std::string& path, int pageCount,
                     const std::function<PageImage(int pageNumber)>& page);

// Writes one page as a PNG at the given resolution; same result convention.
std::string writePng(const std::string& path, const PageImage& page, int dpi = kPreviewDpi);

// The width of a text in thousandths of an inch as the pages draw it.
double textWidth(const host::ReportFont& font, const std::string& text);

}  // namespace kvpl3::report
