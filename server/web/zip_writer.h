// A ZIP archive of files stored as they are (the pages are compressed
// already), in memory.
#ifndef WEB_ZIP_WRITER_H
#define WEB_ZIP_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace web {

class ZipWriter {
public:
  // name: a plain file name (ASCII, no folder). False when the archive
  // would pass 4 GiB, the plain format's limit.
  bool Add(const std::string &name, const std::vector<uint8_t> &bytes);
  // The archive, whole; the writer is spent.
  std::vector<uint8_t> Finish();

private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
  };
  std::vector<uint8_t> out_;
  std::vector<Entry> entries_;
};

} // namespace web

#endif
