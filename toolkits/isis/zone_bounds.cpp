// A page's bound from the driver's own answers. The element reads the
// page's tags as it starts the page; the toolkit only listens, so that
// neither the driver's messages nor the trace change.
#include "zone_bounds.h"

#include <algorithm>

namespace isis_toolkit {
namespace {

// The page being announced on this thread, and its driver. Plain pointers:
// nothing to destroy at thread exit.
thread_local const DriverInstance *announcingDriver = nullptr;
thread_local PageAnnouncement *announcedPage = nullptr;

uint64_t Saturated(uint64_t a, uint64_t b) {
  return a != 0 && b > kLargestPage / a ? kLargestPage : std::min(a * b, kLargestPage);
}

bool Compressed(const PageAnnouncement &page) {
  return page.compression != 0 && page.compression != 1;
}

// Bytes of the page uncompressed: each sample's row packed on its own,
// which no layout a driver delivers exceeds (chunky rows pack tighter),
// and a 3-bit pixel in a nibble. 0 when the announcement lacks a part.
uint64_t UncompressedBytes(const PageAnnouncement &page) {
  constexpr int64_t kMostBits = 64;
  if (page.width <= 0 || page.height <= 0 || page.bitsPerSample <= 0 ||
      page.bitsPerSample > kMostBits || page.samplesPerPixel <= 0 ||
      page.samplesPerPixel > kMostBits) {
    return 0;
  }
  const auto width = uint64_t(page.width);
  uint64_t row = uint64_t(page.samplesPerPixel) * ((uint64_t(page.bitsPerSample) * width + 7) / 8);
  if (page.bitsPerSample * page.samplesPerPixel == 3) {
    row = std::max(row, (width + 1) / 2);
  }
  return Saturated(row, uint64_t(page.height));
}

} // namespace

uint64_t PageByteLimit(const PageAnnouncement &page) {
  const uint64_t bytes = UncompressedBytes(page);
  if (bytes == 0) {
    return kLargestPage;
  }
  if (!Compressed(page)) {
    return bytes;
  }
  return std::min(Saturated(bytes, kCompressedFactor) + kCompressedSlack, kLargestPage);
}

std::string DescribeLimit(const PageAnnouncement &page, uint64_t limit) {
  if (UncompressedBytes(page) == 0) {
    return "the " + std::to_string(limit) + " bytes any page can be (its size is not known)";
  }
  return "the " + std::to_string(limit) + " bytes of a page of " + std::to_string(page.width) +
         " x " + std::to_string(page.height) + " pixels, " +
         std::to_string(page.bitsPerSample * page.samplesPerPixel) + " bits, " +
         (Compressed(page) ? "compressed (" + std::to_string(page.compression) + ")"
                           : std::string("uncompressed"));
}

AnnouncementScope::AnnouncementScope(const DriverInstance *driver, PageAnnouncement *page)
    : previousDriver_(announcingDriver), previousPage_(announcedPage) {
  announcingDriver = driver;
  announcedPage = page;
}

AnnouncementScope::~AnnouncementScope() {
  announcingDriver = previousDriver_;
  announcedPage = previousPage_;
}

namespace {

// The tags of a page's size, and where each answer goes.
struct AnnouncedTag {
  uint32_t tag;
  int64_t PageAnnouncement::*field;
};
constexpr AnnouncedTag kAnnouncedTags[] = {
    {256, &PageAnnouncement::width},         {257, &PageAnnouncement::height},
    {258, &PageAnnouncement::bitsPerSample}, {277, &PageAnnouncement::samplesPerPixel},
    {259, &PageAnnouncement::compression},
};

} // namespace

void NoteAnswer(const DriverInstance *driver, uint32_t message, IsisParam wparam, IsisParam lparam,
                int32_t status) {
  if (announcedPage == nullptr || driver != announcingDriver || status != 0 || lparam == 0 ||
      (message & 0xFFFFu) != MSG_GET_TAG) {
    return;
  }
  for (const AnnouncedTag &announced : kAnnouncedTags) {
    if (announced.tag == (wparam & 0xFFFFu)) {
      announcedPage->*announced.field = *reinterpret_cast<const int32_t *>(lparam);
    }
  }
}

} // namespace isis_toolkit
