/*
 * Builds a ZIP archive in one growing buffer. Each accepted file is appended at once as local
 * header, name and bytes, while its checksum, size and offset go into a list. Finishing turns that
 * list into the central directory, adds the end record and moves the buffer out, so it comes last.
 */
#include "zip_writer.h"

#include <limits>

#include <zlib.h>

namespace web {

namespace {

void Put16(std::vector<uint8_t> &out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first: 0x04034b50 becomes the bytes 50 4b 03 04.
void Put32(std::vector<uint8_t> &out, uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

// The fields a local header and a central directory entry share, from the
// version needed on: stored, no flags, 1980-01-01 00:00.
void PutCommon(std::vector<uint8_t> &out, uint32_t crc, uint32_t size, size_t nameSize) {
  Put16(out, 10); // version needed: 1.0
  Put16(out, 0);  // flags
  Put16(out, 0);  // stored
  Put16(out, 0);  // time
  // Month 1 shifted left by 5, plus day 1: 32 + 1 = 33.
  Put16(out, 33); // date: 1980-01-01
  Put32(out, crc);
  Put32(out, size); // compressed
  Put32(out, size); // uncompressed
  Put16(out, static_cast<uint32_t>(nameSize));
  Put16(out, 0); // extra field
}

} // namespace

bool ZipWriter::Add(const std::string &name, const std::vector<uint8_t> &bytes) {
  constexpr uint64_t kMost = std::numeric_limits<uint32_t>::max();
  // The 30 is a local header's fixed part: 4 signature bytes and 26 from PutCommon. The entry cap
  // fits the end record's 16-bit counts. A refusal leaves the archive unchanged.
  if (name.empty() || name.size() > 255 || entries_.size() >= 0xffff ||
      out_.size() + bytes.size() + name.size() + 30 > kMost) {
    return false;
  }
  Entry entry;
  entry.name = name;
  entry.crc = static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
  entry.size = static_cast<uint32_t>(bytes.size());
  // Taken before the header is appended, since the directory must point at its first byte.
  entry.offset = static_cast<uint32_t>(out_.size());
  Put32(out_, 0x04034b50);
  PutCommon(out_, entry.crc, entry.size, name.size());
  out_.insert(out_.end(), name.begin(), name.end());
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  entries_.push_back(entry);
  return true;
}

std::vector<uint8_t> ZipWriter::Finish() {
  const auto directory = static_cast<uint32_t>(out_.size());
  for (const Entry &entry : entries_) {
    Put32(out_, 0x02014b50);
    Put16(out_, 10); // made by: 1.0, MS-DOS
    PutCommon(out_, entry.crc, entry.size, entry.name.size());
    Put16(out_, 0); // comment
    Put16(out_, 0); // disk
    Put16(out_, 0); // internal attributes
    Put32(out_, 0); // external attributes
    Put32(out_, entry.offset);
    out_.insert(out_.end(), entry.name.begin(), entry.name.end());
  }
  // Measured before the end record, which is not part of the directory.
  const auto size = static_cast<uint32_t>(out_.size()) - directory;
  Put32(out_, 0x06054b50);
  Put16(out_, 0);
  Put16(out_, 0);
  Put16(out_, static_cast<uint32_t>(entries_.size()));
  Put16(out_, static_cast<uint32_t>(entries_.size()));
  Put32(out_, size);
  Put32(out_, directory);
  Put16(out_, 0);
  return std::move(out_);
}

} // namespace web
