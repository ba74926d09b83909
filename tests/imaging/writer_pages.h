// Pages that say who wrote them: every 8-bit row starts with a mark, the
// writer's id and the page's index, and every pixel follows from those, so
// that a page read back shows whether it is one whole page of one writer.
// Shared by the writer program and the tests that read its files.
#ifndef IMAGING_TEST_WRITER_PAGES_H
#define IMAGING_TEST_WRITER_PAGES_H

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace imaging_test {

constexpr uint8_t kWriterMark = 0xA5;
constexpr int kWriterHeader = 4; // mark, writer, index low, index high

// Row y of page index of writer: width bytes (width >= kWriterHeader).
inline void WriterPageRow(int writer, int index, int width, int y, uint8_t *row) {
  for (int x = 0; x < width; ++x) {
    row[x] = static_cast<uint8_t>(x * 7 + y * 31 + writer * 59 + index * 13 + ((x * y) >> 5));
  }
  row[0] = kWriterMark;
  row[1] = static_cast<uint8_t>(writer);
  row[2] = static_cast<uint8_t>(index & 0xFF);
  row[3] = static_cast<uint8_t>((index >> 8) & 0xFF);
}

// The whole page, rows top first.
inline std::vector<uint8_t> WriterPage(int writer, int index, int width, int height) {
  std::vector<uint8_t> page(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    WriterPageRow(writer, index, width, y, page.data() + static_cast<size_t>(y) * width);
  }
  return page;
}

// One directory of a file as read back.
struct WriterPageRead {
  bool whole = false; // every row decodes to the page its header names
  int writer = -1, index = -1;
  std::string why; // what was wrong when not whole
};

// Every directory of the file, in file order, each checked against the
// page of width x height its first row names. *readable is false when the
// file is not TIFF or its directory chain breaks off.
std::vector<WriterPageRead> ReadWriterPages(const std::string &name, int width, int height,
                                            bool *readable, std::string *why = nullptr);

// The names in a folder, and the same as one line for a message.
std::set<std::string> Listing(const std::filesystem::path &folder);
std::string Joined(const std::set<std::string> &names);

} // namespace imaging_test

#endif
