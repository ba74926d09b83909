// A writer process for the file library's multi-process tests: writes pages
// that carry its writer id and their index (writer_pages.h) into numbered
// files, into one file, or into both in turn, and reports each page on a
// pipe as soon as the library has returned success for it.
//
//   imaging_file_writer --api save|raw --layout numbered|single|both
//       --dir FOLDER --writer ID --pages N [--names K] [--width W]
//       [--height H] [--piece BYTES] [--report FD] [--go FD]
//
// Page i goes to FOLDER/pageNNNN.tif, NNNN = i mod K (K defaults to N),
// and/or is added to FOLDER/batch.tif. "save" uses FileSaveBitmap (flag 0 or
// FILE_SAVE_APPEND), "raw" streams the rows uncompressed through FileRawWrite
// in pieces of BYTES. Each completed page writes "n <i>\n" (numbered) or
// "s <i>\n" (one file) to FD. With --go the writer waits for a byte on that
// descriptor before its first page, so that writers start together.
// Exit status: 0 all pages written, 1 bad command line, 2 a page failed
// (its result and FileLastErrorText on stderr).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging_access.h"
#include "writer_pages.h"

namespace {

struct Options {
  std::string api = "save", layout = "numbered", dir;
  int writer = 1, pages = 1, names = 0, width = 256, height = 64, piece = 65536;
  int reportFd = -1, goFd = -1;
};

bool Parse(int argc, char **argv, Options *o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char *value = argv[i + 1];
    if (key == "--api") {
      o->api = value;
    } else if (key == "--layout") {
      o->layout = value;
    } else if (key == "--dir") {
      o->dir = value;
    } else if (key == "--writer") {
      o->writer = std::atoi(value);
    } else if (key == "--pages") {
      o->pages = std::atoi(value);
    } else if (key == "--names") {
      o->names = std::atoi(value);
    } else if (key == "--width") {
      o->width = std::atoi(value);
    } else if (key == "--height") {
      o->height = std::atoi(value);
    } else if (key == "--piece") {
      o->piece = std::atoi(value);
    } else if (key == "--report") {
      o->reportFd = std::atoi(value);
    } else if (key == "--go") {
      o->goFd = std::atoi(value);
    } else {
      return false;
    }
  }
  if (o->names <= 0) {
    o->names = o->pages;
  }
  return argc % 2 == 1 && !o->dir.empty() && (o->api == "save" || o->api == "raw") &&
         (o->layout == "numbered" || o->layout == "single" || o->layout == "both") &&
         o->width >= imaging_test::kWriterHeader && o->height > 0 && o->piece > 0 &&
         o->writer >= 0 && o->writer < 256;
}

std::string NumberedName(const Options &o, int index) {
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "page%04d.tif", index % o.names);
  return o.dir + "/" + leaf;
}

int32_t SavePage(ToolkitBitmap *bitmap, const std::string &name, bool append) {
  return FileSaveBitmap(name.c_str(), bitmap, FILE_FORMAT_TIFF, 8, 2, append ? FILE_SAVE_APPEND : 0,
                        0, 0, 0);
}

int32_t StreamPage(const Options &o, const std::vector<uint8_t> &pixels, const std::string &name,
                   bool append) {
  FileRawHandle handle = 0;
  // Photometric flag 1: value 0 is black, the rows read back as given.
  int32_t result = FileRawBegin(&handle, name.c_str(), 1, 1, 1, o.width, o.height, 8, nullptr, 0,
                                300, 300, append ? 1 : 0, 0);
  if (result != IMG_OK) {
    return result;
  }
  for (size_t at = 0; at < pixels.size() && result == IMG_OK; at += size_t(o.piece)) {
    const size_t n = std::min(size_t(o.piece), pixels.size() - at);
    result = FileRawWrite(handle, pixels.data() + at, int32_t(n));
  }
  const int32_t ended = FileRawEnd(handle);
  return result != IMG_OK ? result : ended;
}

void Report(const Options &o, char layout, int index) {
  if (o.reportFd < 0) {
    return;
  }
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%c %d\n", layout, index);
  if (write(o.reportFd, line, size_t(length)) != length) {
    std::exit(3);
  }
}

bool Failed(const char *what, const std::string &name, int index, int32_t result) {
  if (result == IMG_OK) {
    return false;
  }
  char text[512];
  FileLastErrorText(text, sizeof text);
  std::fprintf(stderr, "writer: %s page %d to %s: %s (%d); %s\n", what, index, name.c_str(),
               ImagingResultName(result), int(result), text);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    std::fprintf(stderr, "usage: see the head of file_writer.cpp\n");
    return 1;
  }
  if (o.goFd >= 0) {
    char go = 0;
    if (read(o.goFd, &go, 1) != 1) {
      return 1;
    }
    close(o.goFd);
  }
  ToolkitBitmap bitmap{};
  if (o.api == "save" &&
      KernelCreateBitmap(&bitmap, 1, o.width, o.height, 8, 0, 0, 0, 0, 0) != IMG_OK) {
    std::fprintf(stderr, "writer: no bitmap\n");
    return 2;
  }
  const bool numbered = o.layout != "single", single = o.layout != "numbered";
  const std::string batch = o.dir + "/batch.tif";
  int status = 0;
  for (int i = 0; i < o.pages && status == 0; ++i) {
    const std::vector<uint8_t> pixels = imaging_test::WriterPage(o.writer, i, o.width, o.height);
    if (o.api == "save") {
      std::memcpy(bitmap.data, pixels.data(), pixels.size());
    }
    for (const bool append : {false, true}) {
      if (append ? !single : !numbered) {
        continue;
      }
      const std::string name = append ? batch : NumberedName(o, i);
      const int32_t result =
          o.api == "save" ? SavePage(&bitmap, name, append) : StreamPage(o, pixels, name, append);
      if (Failed(o.api.c_str(), name, i, result)) {
        status = 2;
        break;
      }
      Report(o, append ? 's' : 'n', i);
    }
  }
  if (o.api == "save") {
    KernelFreeBitmap(&bitmap);
  }
  return status;
}
