// The Win32 build has no libtiff: profiles with TIFF pages fail to load.
#include "tiff_pages.h"

namespace virtual_scanner {

bool ScanTiffFile(const std::string &path, bool, int32_t *, std::vector<JoinedTiffPage> *,
                  std::string *error) {
  *error = "TIFF pages are not available in this build (no libtiff): " + path;
  return false;
}

bool ReadTiffPage(const std::string &path, int32_t, bool, TiffPage *, std::string *error) {
  *error = "TIFF pages are not available in this build (no libtiff): " + path;
  return false;
}

} // namespace virtual_scanner
