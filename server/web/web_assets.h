// The page's files, built into the program from assets/ (embed_assets.cmake).
#ifndef WEB_WEB_ASSETS_H
#define WEB_WEB_ASSETS_H

#include <cstddef>

namespace web {

struct Asset {
  const char *path; // "/", "/app.js"
  const char *type;
  const unsigned char *data;
  size_t size;
};

// The asset served at path, or null.
const Asset *FindAsset(const char *path);

} // namespace web

#endif
