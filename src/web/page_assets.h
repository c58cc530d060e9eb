// The console page's files (src/web/page/), built into the program so that it needs nothing
// installed beside it and fetches nothing from elsewhere.
#pragma once
#include <string_view>

namespace web {

struct PageAsset {
  std::string_view path;  // "/app.js"
  std::string_view type;  // its Content-Type
  std::string_view body;
};

// The file served at path; null when there is none.
const PageAsset* FindPageAsset(std::string_view path);

}  // namespace web
