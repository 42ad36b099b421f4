// The web page's files (the page, its style sheet and its script), built
// into the command so that `kvpl3 serve` needs nothing beside the binary.
#pragma once

#include <optional>
#include <string_view>

namespace kvpl3::web {

struct Asset {
  std::string_view contentType;  // the Content-Type header's value, charset included
  std::string_view bytes;        // the file as it is in the source tree
};

// The file served at `path` ("/" and "/index.html" are the page, "/app.js"
// and "/app.css" its script and style); nothing for any other path. The
// query string, if any, must already be taken off.
std::optional<Asset> asset(std::string_view path);

}  // namespace kvpl3::web
