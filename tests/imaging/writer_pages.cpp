/*
 * Reads a TIFF back and judges each directory as one page of one writer. ReadWriterPages opens the
 * file, walks the directory chain and hands each directory to CheckDirectory, which takes the
 * writer and index from row 0, regenerates every row with WriterPageRow and stops at the first
 * difference, leaving whole false and the reason in why. Listing and Joined turn a folder into a
 * sorted set of names and then one line for a message.
 */
#include "writer_pages.h"

#include "tiff_reading.h"

namespace imaging_test {

namespace {

// The current directory of tif checked row by row against the page its
// first row names.
WriterPageRead CheckDirectory(TIFF *tif, int width, int height) {
  WriterPageRead page;
  uint32_t w = 0, h = 0;
  uint16_t bits = 0, samples = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // The scanline size must match too: line holds exactly width bytes, and TIFFReadScanline writes
  // a whole scanline into it.
  if (w != uint32_t(width) || h != uint32_t(height) || bits != 8 || samples != 1 ||
      TIFFScanlineSize(tif) != width) {
    page.why = "geometry " + std::to_string(w) + "x" + std::to_string(h) + ", " +
               std::to_string(bits) + " bits x " + std::to_string(samples);
    return page;
  }
  std::vector<uint8_t> line(static_cast<size_t>(width)), expected(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif, line.data(), uint32_t(y), 0) < 0) {
      page.why = "row " + std::to_string(y) + " does not decode";
      return page;
    }
    if (y == 0) {
      if (line[0] != kWriterMark) {
        page.why = "row 0 carries no writer mark";
        return page;
      }
      page.writer = line[1];
      // The index is stored low byte first: bytes 0x34, 0x12 give 0x1234.
      page.index = line[2] | (line[3] << 8);
    }
    // Row 0 is compared as well, so its pixels must agree with the header just read from it.
    WriterPageRow(page.writer, page.index, width, y, expected.data());
    if (line != expected) {
      page.why = "row " + std::to_string(y) + " is not page " + std::to_string(page.index) +
                 " of writer " + std::to_string(page.writer) + "'s";
      return page;
    }
  }
  page.whole = true;
  return page;
}

} // namespace

std::vector<WriterPageRead> ReadWriterPages(const std::string &name, int width, int height,
                                            bool *readable, std::string *why) {
  std::vector<WriterPageRead> pages;
  TIFF *tif = OpenForReading(name);
  if (tif == nullptr) {
    *readable = false;
    if (why != nullptr) {
      *why = "libtiff cannot open it";
    }
    return pages;
  }
  *readable = true;
  do {
    pages.push_back(CheckDirectory(tif, width, height));
  } while (TIFFReadDirectory(tif));
  // TIFFReadDirectory returns 0 both at the end of the chain and on a directory it cannot read;
  // TIFFLastDirectory tells the two apart.
  if (!TIFFLastDirectory(tif)) {
    // The chain names a directory after the last one read that does not read.
    *readable = false;
    if (why != nullptr) {
      *why = "the directory after page " + std::to_string(pages.size()) + " does not read";
    }
  }
  TIFFClose(tif);
  return pages;
}

std::set<std::string> Listing(const std::filesystem::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Joined(const std::set<std::string> &names) {
  std::string text;
  for (const std::string &name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

} // namespace imaging_test
