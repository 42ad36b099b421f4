/*
 * Finds a path in a fixed table and returns its content type with a view of the embedded bytes, so
 * nothing of the file is copied; the comparison is exact and case-sensitive.
 */
#include "cli/web/assets/assets.h"

#include <array>

#include "cli/web/assets/embedded_assets.h"

namespace kvpl3::web {

namespace {

struct Entry {
  std::string_view path;
  Asset asset;
};

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kCss = "text/css; charset=utf-8";
constexpr std::string_view kJavaScript = "text/javascript; charset=utf-8";

// The explicit size keeps the whole file, zero bytes included, and needs no terminator.
constexpr std::string_view bytes(const char* data, unsigned long size) { return {data, size}; }

const std::array<Entry, 4> kEntries{{
    {"/", {kHtml, bytes(kAsset_index_html, kAsset_index_html_size)}},
    {"/index.html", {kHtml, bytes(kAsset_index_html, kAsset_index_html_size)}},
    {"/app.css", {kCss, bytes(kAsset_app_css, kAsset_app_css_size)}},
    {"/app.js", {kJavaScript, bytes(kAsset_app_js, kAsset_app_js_size)}},
}};

}  // namespace

std::optional<Asset> asset(std::string_view path) {
  for (const Entry& entry : kEntries) {
    if (entry.path == path) return entry.asset;
  }
  return std::nullopt;
}

}  // namespace kvpl3::web
