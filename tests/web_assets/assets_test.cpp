/*
 * Checks that the web assets built into the program equal the files in the source folder, byte for
 * byte and with the right content type, and that a path is matched exactly or not at all.
 */
#include "cli/web/assets/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kvpl3::web {
namespace {

// Opened in binary so that line ends are not translated. A file that cannot be read reports a
// failure and yields an empty string, which the caller checks as well; otherwise an empty asset
// would match it.
std::string fileBytes(const std::string& name) {
  std::ifstream in(std::string(KVPL3_WEB_ASSETS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Served {
  const char* path;
  const char* file;
  const char* contentType;
};

TEST(WebAssets, EachPathServesItsFileByteForByte) {
  const Served cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "text/html; charset=utf-8"},
      {"/app.css", "app.css", "text/css; charset=utf-8"},
      {"/app.js", "app.js", "text/javascript; charset=utf-8"},
  };
  for (const Served& c : cases) {
    const std::optional<Asset> found = asset(c.path);
    ASSERT_TRUE(found) << c.path;
    EXPECT_EQ(found->contentType, c.contentType) << c.path;
    const std::string expected = fileBytes(c.file);
    EXPECT_FALSE(expected.empty()) << c.file;
    // Compared without printing both files: a build older than the file
    // fails here, naming the path.
    EXPECT_TRUE(found->bytes == expected) << c.path << " serves " << found->bytes.size()
                                          << " bytes, " << c.file << " has " << expected.size();
  }
}

// The letter is spelled as its two UTF-8 bytes, so the check does not depend on the encoding of
// this source.
TEST(WebAssets, TheTextsKeepTheirAccentedLetters) {
  // The page is Spanish: its UTF-8 bytes come through unchanged.
  const std::optional<Asset> page = asset("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->bytes.find("Cerrar sesi\xc3\xb3n"), std::string_view::npos);
}

// Near misses of real paths: a query, other case, extra slashes, a trailing space.
TEST(WebAssets, AnyOtherPathServesNothing) {
  const char* paths[] = {"",           "/app.js?v=1",     "/APP.JS",     "/../app.js",
                         "//app.js",   "/app.js/",        "/assets.cpp", "/api/",
                         "index.html", "/CMakeLists.txt", "/app.css ",   "/favicon.ico"};
  for (const char* path : paths) EXPECT_FALSE(asset(path)) << '"' << path << '"';
}

}  // namespace
}  // namespace kvpl3::web
