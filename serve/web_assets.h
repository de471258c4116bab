// The address-finder page and its files, built into the program.
#ifndef QEN_SERVE_WEB_ASSETS_H_
#define QEN_SERVE_WEB_ASSETS_H_

#include <span>
#include <string_view>

namespace qen::serve {

struct WebAsset {
  std::string_view path;  // "/" or "/finder.js", ...
  std::string_view type;  // content type
  std::string_view body;
};

std::span<const WebAsset> WebAssets();

}  // namespace qen::serve

#endif  // QEN_SERVE_WEB_ASSETS_H_
