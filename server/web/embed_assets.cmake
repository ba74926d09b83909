# Writes OUTPUT, a C++ file with the page's files as byte arrays and the
# table FindAsset reads. Run with -DOUTPUT=... -DASSETS=<folder>.
set(files index.html:/:text/html app.css:/app.css:text/css app.js:/app.js:text/javascript
  favicon.svg:/favicon.svg:image/svg+xml)
set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS files)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 path)
  list(GET parts 2 type)
  file(READ ${ASSETS}/${file} hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${path}\", \"${type}; charset=utf-8\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by embed_assets.cmake from the files in assets/.
#include \"web_assets.h\"

#include <cstring>

namespace web {
namespace {
${arrays}
const Asset kAssets[] = {
${table}};
} // namespace

const Asset *FindAsset(const char *path) {
  for (const Asset &asset : kAssets) {
    if (std::strcmp(asset.path, path) == 0) {
      return &asset;
    }
  }
  return nullptr;
}

} // namespace web
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
