/*
 * Turns a page's placed texts into metafile records: writeWmf opens a MetafileWriter, sets up the
 * coordinate system, then emits alignment, font and text records in the order of the texts, and
 * finish closes the file. A metafile keeps its current alignment and font from record to record,
 * so both are remembered and written again only when they change. Each step reports success as a
 * bool, and the first failure stops the rest and becomes the returned message. Texts and typeface
 * names pass through toWindows1252 on the way.
 */
#include "platform/report/wmf_page.h"

#include <uwmf.h>

#include <cstdlib>

#include "platform/report/font_resolution.h"

namespace kvpl3::report {
namespace {

constexpr unsigned int kUnitsPerInch = 1000;
constexpr int kPointsPerInch = 72;
constexpr int kWeightMask = 0x0FFF;
constexpr int kItalicBit = 0x1000;
constexpr int kUnderlineBit = 0x2000;
constexpr int kStrikeoutBit = 0x4000;

// Decodes one UTF-8 sequence at text[i]; advances i. Invalid bytes give
// U+FFFD.
uint32_t nextCodePoint(const std::string& text, size_t& i) {
  unsigned char lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 further bytes. For
  // "é", C3 A9, this gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  uint32_t value = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return 0xFFFD;
    unsigned char next = static_cast<unsigned char>(text[i]);
    // The offending byte is not consumed, so decoding resumes with it as a possible lead byte.
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    value = (value << 6) | (next & 0x3F);
    ++i;
  }
  return value;
}

class MetafileWriter {
 public:
  explicit MetafileWriter(const std::string& path) {
    started_ = wmf_start(path.c_str(), 1 << 16, 1 << 16, &track_) == 0 &&
               wmf_htable_create(16, 16, &handles_) == 0;
  }
  ~MetafileWriter() {
    // Runs after a start that failed halfway too, hence the separate test of each pointer.
    if (track_) wmf_free(&track_);
    if (handles_) wmf_htable_free(&handles_);
  }
  bool started() const { return started_; }

  bool header(const PageSize& size) {
    U_PAIRF* inches = U_PAIRF_set(static_cast<float>(size.width) / kUnitsPerInch,
                                  static_cast<float>(size.height) / kUnitsPerInch);
    char* record = U_WMRHEADER_set(inches, kUnitsPerInch);
    std::free(inches);
    // The last argument makes the library free the record once appended; append relies on the
    // same, so a record must not be used after either call.
    return record && wmf_header_append(reinterpret_cast<U_METARECORD*>(record), track_, 1) == 0;
  }

  bool append(char* record) {
    return record && wmf_append(reinterpret_cast<U_METARECORD*>(record), track_, 1) == 0;
  }

  // Makes the font current, replacing the previous one.
  bool selectFont(const host::ReportFont& font) {
    // Consecutive texts in the same font add no font records.
    if (hasFont_ && font.typeface == font_.typeface && font.size == font_.size &&
        font.style == font_.style && font.color == font_.color) {
      return true;
    }
    if (hasFont_ && !append(wdeleteobject_set(&fontHandle_, handles_))) {
      return false;
    }
    std::string face = toWindows1252(trimmed(font.typeface));
    int size = font.size > 0 ? font.size : 6;
    // Points to thousandths of an inch, rounded to nearest by adding half the divisor: 6 points
    // give -(6000 + 36) / 72 = -83. The negative sign asks for character height rather than cell
    // height.
    int height = -(size * static_cast<int>(kUnitsPerInch) + kPointsPerInch / 2) /
                 kPointsPerInch;  // character height, as a negative value
    // style packs the weight in its low 12 bits beside the flags: 0x1000 + 700 is weight 700 in
    // italics, and weight 0 falls back to normal.
    int weight = font.style & kWeightMask;
    U_FONT* logical = U_FONT_set(
        static_cast<int16_t>(height), 0, 0, 0,
        static_cast<int16_t>(weight > 0 ? weight : U_FW_NORMAL), (font.style & kItalicBit) ? 1 : 0,
        (font.style & kUnderlineBit) ? 1 : 0, (font.style & kStrikeoutBit) ? 1 : 0, U_ANSI_CHARSET,
        U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
        U_VARIABLE_PITCH | U_FF_SWISS, face.data());
    bool ok = append(wcreatefontindirect_set(&fontHandle_, handles_, logical));
    std::free(logical);
    ok = ok && append(wselectobject_set(fontHandle_, handles_));
    // Red is the low byte, so 0x0000FF is pure red; a negative color is drawn black.
    int color = font.color < 0 ? 0 : font.color;
    ok = ok && append(U_WMRSETTEXTCOLOR_set(
                   U_RGB(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF)));
    font_ = font;
    hasFont_ = ok;
    return ok;
  }

  bool finish() {
    if (hasFont_ && !append(wdeleteobject_set(&fontHandle_, handles_))) {
      return false;
    }
    // The end record has to be appended before wmf_finish completes the file.
    return append(U_WMREOF_set()) && wmf_finish(track_) == 0;
  }

 private:
  static std::string trimmed(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    // Only trailing blanks are cut; a name that is empty or all blanks becomes the report's
    // typeface.
    return end == std::string::npos ? std::string(kReportTypeface) : text.substr(0, end + 1);
  }

  WMFTRACK* track_ = nullptr;
  WMFHANDLES* handles_ = nullptr;
  bool started_ = false;
  bool hasFont_ = false;
  uint32_t fontHandle_ = 0;
  host::ReportFont font_;
};

}  // namespace

std::string toWindows1252(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t code = nextCodePoint(utf8, i);
    // Codes below 0x100 keep their number as the byte: "ñ", U+00F1, becomes F1. The U+FFFD of a
    // malformed sequence ends up as '?'.
    out.push_back(code < 0x100 ? static_cast<char>(code) : '?');
  }
  return out;
}

std::string writeWmf(const std::string& path, const PageImage& page) {
  MetafileWriter writer(path);
  if (!writer.started()) return "no se pudo crear el metarchivo " + path;
  // The window extent equals the page size, so one logical unit is a thousandth of an inch.
  // Coordinates are 16-bit; the widest page of the layout, 14875, fits. The transparent background
  // keeps a text from blanking what lies behind it.
  bool ok = writer.header(page.size) && writer.append(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC)) &&
            writer.append(U_WMRSETWINDOWORG_set(point16_set(0, 0))) &&
            writer.append(U_WMRSETWINDOWEXT_set(point16_set(
                static_cast<int16_t>(page.size.width), static_cast<int16_t>(page.size.height)))) &&
            writer.append(U_WMRSETBKMODE_set(U_TRANSPARENT));
  // Matches neither alignment, so the first text drawn always writes its own.
  uint16_t currentAlign = 0xFFFF;
  for (const PlacedText& text : page.texts) {
    if (!ok) break;
    if (text.text.find_first_not_of(' ') == std::string::npos) continue;
    uint16_t align = text.align == Align::Right ? (U_TA_TOP | U_TA_RIGHT) : (U_TA_TOP | U_TA_LEFT);
    if (align != currentAlign) {
      ok = writer.append(U_WMRSETTEXTALIGN_set(align));
      currentAlign = align;
    }
    // With right alignment the record's point is the text's right end: x 1000 and width 500 give
    // 1500.
    int x = text.align == Align::Right ? text.x + text.width : text.x;
    std::string bytes = toWindows1252(text.text);
    ok = ok && writer.selectFont(text.font) &&
         writer.append(U_WMRTEXTOUT_set(
             point16_set(static_cast<int16_t>(x), static_cast<int16_t>(text.y)), bytes.data()));
  }
  ok = ok && writer.finish();
  return ok ? std::string() : "no se pudo escribir el metarchivo " + path;
}

}  // namespace kvpl3::report
