/*
 * Draws placed texts with pango on cairo surfaces. The PDF and PNG writers each create a surface,
 * scale its context to thousandths of an inch and hand it to the same paintPage, so both outputs
 * share one geometry. textWidth sets up its layout through the same helpers, so what it measures
 * agrees with what is drawn. The writers return cairo's error text, or an empty text on success.
 */
#include "platform/report/page_painter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/report/font_resolution.h"

namespace kvpl3::report {
namespace {

// Layouts are measured in thousandths of an inch: the drawing context is
// scaled to that unit and pango is told there are 1000 units to the inch.
constexpr double kUnitsPerInch = 1000.0;

// Style bits of the host's font globals: the low 12 bits are the weight.
constexpr int kWeightMask = 0x0FFF;
// The flags lie above the weight bits, so they combine by addition: 4796 is 0x1000 + 700, an
// italic of weight 700.
constexpr int kItalicBit = 0x1000;
constexpr int kUnderlineBit = 0x2000;
constexpr int kStrikeoutBit = 0x4000;

// Caches the resolved family under the typeface exactly as given, padding included, so fontconfig
// is searched once per spelling. The lock covers the search as well. The returned reference stays
// valid after the lock is released, because entries are never erased and a map does not move its
// elements when others are added.
const std::string& familyFor(const std::string& typeface) {
  static std::mutex guard;
  static std::map<std::string, std::string> resolved;
  std::lock_guard<std::mutex> lock(guard);
  auto found = resolved.find(typeface);
  if (found != resolved.end()) return found->second;
  std::string requested = typeface;
  // Only trailing blanks are cut; a blank or empty typeface stands for the report's own.
  size_t end = requested.find_last_not_of(' ');
  requested =
      end == std::string::npos ? std::string(kReportTypeface) : requested.substr(0, end + 1);
  return resolved.emplace(typeface, resolveFontFamily(requested)).first->second;
}

struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

FontDescription describe(const host::ReportFont& font) {
  FontDescription description(pango_font_description_new());
  pango_font_description_set_family(description.get(), familyFor(font.typeface).c_str());
  // A size of zero or less falls back to 6 points, the size defaultReportFont also uses.
  int size = font.size > 0 ? font.size : 6;
  pango_font_description_set_size(description.get(), size * PANGO_SCALE);
  int weight = font.style & kWeightMask;
  // A style without weight bits counts as 400, the normal weight.
  pango_font_description_set_weight(description.get(),
                                    static_cast<PangoWeight>(weight > 0 ? weight : 400));
  if (font.style & kItalicBit) {
    pango_font_description_set_style(description.get(), PANGO_STYLE_ITALIC);
  }
  return description;
}

// The host's colours are 0x00BBGGRR; a negative colour means none (black).
void setColor(cairo_t* cr, int color) {
  if (color < 0) color = 0;
  // Red is in the lowest byte: 0x000000FF gives (1, 0, 0), and 0x00FF0000 gives pure blue.
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
}

void prepareContext(cairo_t* cr, PangoLayout* layout) {
  PangoContext* context = pango_layout_get_context(layout);
  // At 1000 units to the inch a 6 point font is 6 * 1000 / 72, about 83 units high, which fits the
  // scale the writers put on the context.
  pango_cairo_context_set_resolution(context, kUnitsPerInch);
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinting would round glyph shapes and advances to the device's pixels, so text widths would
  // depend on the resolution. Without it, lines measure alike on the PDF, the PNG and the surface
  // of textWidth.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // The layout must be told that its context was altered, or it may go on using what it computed
  // before.
  pango_layout_context_changed(layout);
  (void)cr;
}

// One layout serves all texts of a page, so font, attributes and text are all replaced on each
// call. Setting the attribute list even when it is empty is what stops an underline from carrying
// over to the next text.
void setLayoutText(PangoLayout* layout, const PlacedText& text) {
  FontDescription description = describe(text.font);
  pango_layout_set_font_description(layout, description.get());
  PangoAttrList* attributes = pango_attr_list_new();
  if (text.font.style & kUnderlineBit) {
    pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  }
  if (text.font.style & kStrikeoutBit) {
    pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
  }
  pango_layout_set_attributes(layout, attributes);
  // The layout holds its own reference to the list, so ours is given up here.
  pango_attr_list_unref(attributes);
  pango_layout_set_text(layout, text.text.c_str(), -1);
}

// The logical width counts the advance of blanks, trailing ones included, unlike the ink extent.
// Right-aligned texts therefore need their trailing blanks removed beforehand.
double logicalWidth(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

// Draws one page on a context whose unit is a thousandth of an inch.
void paintPage(cairo_t* cr, const PageImage& page) {
  cairo_save(cr);
  // A new RGB24 image starts out black, so the page needs its white background painted first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, page.size.width, page.size.height);
  cairo_fill(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  prepareContext(cr, layout);
  for (const PlacedText& text : page.texts) {
    // Empty and all-blank texts are skipped, even when their font is underlined.
    if (text.text.find_first_not_of(' ') == std::string::npos) continue;
    setLayoutText(layout, text);
    double x = text.x;
    // A text 100 units wide in a field at 2094 with width 260 starts at 2094 + 260 - 100 = 2254.
    // One wider than its field runs out over the left edge. Left-aligned texts ignore the width.
    if (text.align == Align::Right) x = text.x + text.width - logicalWidth(layout);
    setColor(cr, text.font.color);
    // Pango puts the top left corner of the layout at this point, so y is the top of the text and
    // not its baseline.
    cairo_move_to(cr, x, text.y);
    pango_cairo_show_layout(cr, layout);
  }
  g_object_unref(layout);
  cairo_restore(cr);
}

std::string surfaceProblem(cairo_surface_t* surface) {
  cairo_status_t status = cairo_surface_status(surface);
  return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

}  // namespace

std::string writePdf(const std::string& path, const std::vector<PageImage>& pages) {
  return writePdf(path, static_cast<int>(pages.size()),
                  [&pages](int number) { return pages[static_cast<size_t>(number - 1)]; });
}

std::string writePdf(const std::string& path, int pageCount,
                     const std::function<PageImage(int pageNumber)>& page) {
  const double pointsPerUnit = 72.0 / kUnitsPerInch;
  // The surface cannot be created without a size, so page 1 is fetched ahead of the loop. With no
  // pages the upright size is used.
  PageImage firstPage = pageCount > 0 ? page(1) : PageImage{kUprightPage, {}};
  PageSize first = firstPage.size;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), first.width * pointsPerUnit,
                                                      first.height * pointsPerUnit);
  std::string problem = surfaceProblem(surface);
  if (!problem.empty()) {
    cairo_surface_destroy(surface);
    return problem;
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                 "Cálculo Semestral de Retención en la Fuente");
  for (int number = 1; number <= pageCount; ++number) {
    // Reuses the page fetched above, so the callback is asked for each page once and in ascending
    // order.
    PageImage image = number == 1 ? std::move(firstPage) : page(number);
    // Pages may differ in size. Cairo wants the size set before anything is drawn on the current
    // page.
    cairo_pdf_surface_set_size(surface, image.size.width * pointsPerUnit,
                               image.size.height * pointsPerUnit);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, pointsPerUnit, pointsPerUnit);
    paintPage(cr, image);
    cairo_show_page(cr);
    cairo_destroy(cr);
  }
  // Finishing writes out the rest of the file, so errors such as a full disk may show only now.
  // The status is read after this and before the surface is destroyed.
  cairo_surface_finish(surface);
  problem = surfaceProblem(surface);
  cairo_surface_destroy(surface);
  return problem;
}

std::string writePng(const std::string& path, const PageImage& page, int dpi) {
  const double pixelsPerUnit = dpi / kUnitsPerInch;
  // Adding 0.5 rounds to the nearest pixel: 8333 units at 150 dpi are 1249.95, which gives 1250.
  int width = static_cast<int>(page.size.width * pixelsPerUnit + 0.5);
  int height = static_cast<int>(page.size.height * pixelsPerUnit + 0.5);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // A size cairo cannot handle yields a surface in an error state, caught here before drawing.
  std::string problem = surfaceProblem(surface);
  if (problem.empty()) {
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, pixelsPerUnit, pixelsPerUnit);
    paintPage(cr, page);
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) problem = cairo_status_to_string(status);
  }
  cairo_surface_destroy(surface);
  return problem;
}

double textWidth(const host::ReportFont& font, const std::string& text) {
  // Nothing is drawn; the one-pixel surface only provides a context. No scaling is needed, as the
  // layout's resolution already makes its units thousandths of an inch.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  prepareContext(cr, layout);
  PlacedText placed;
  placed.font = font;
  placed.text = text;
  setLayoutText(layout, placed);
  double width = logicalWidth(layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return width;
}

}  // namespace kvpl3::report
