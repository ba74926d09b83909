// How many bytes a page may bring through PixRunZone: its size as the
// driver announced it to the element when the page started, generously more
// for a compressed page, and never past what any page can be kept as.
#ifndef ISISACQ_TOOLKITS_ISIS_ZONE_BOUNDS_H
#define ISISACQ_TOOLKITS_ISIS_ZONE_BOUNDS_H

#include <cstdint>
#include <string>

#include "isis_toolkit.h"

namespace isis_toolkit {

struct DriverInstance;

// The driver's answers to the element's MSG_GET_TAG for the page's tags
// while MSG_START_PAGE ran; -1 where it gave none.
struct PageAnnouncement {
  int64_t width = -1;           // 256
  int64_t height = -1;          // 257
  int64_t bitsPerSample = -1;   // 258
  int64_t samplesPerPixel = -1; // 277
  int64_t compression = -1;     // 259; 0 reads as uncompressed, as the element takes it
};

// The most a page can be: a TIFF file addresses 4 GiB.
inline constexpr uint64_t kLargestPage = UINT32_MAX;
// A compressed page may be this many times its uncompressed size and this
// much more: CCITT codes of a page of single pixels take about 6 bits a
// pixel, LZW 12 bits a byte.
inline constexpr uint64_t kCompressedFactor = 16;
inline constexpr uint64_t kCompressedSlack = uint64_t(1) << 20;

// The page's bound in bytes: kLargestPage when its size is not known.
uint64_t PageByteLimit(const PageAnnouncement &page);
// "the 3740000 bytes of a page of 1700 x 2200 pixels, 8 bits, uncompressed",
// for the zone's error.
std::string DescribeLimit(const PageAnnouncement &page, uint64_t limit);

// While one lives, the MSG_GET_TAG answers of driver to the element on
// this thread go into page.
class AnnouncementScope {
public:
  AnnouncementScope(const DriverInstance *driver, PageAnnouncement *page);
  ~AnnouncementScope();
  AnnouncementScope(const AnnouncementScope &) = delete;
  AnnouncementScope &operator=(const AnnouncementScope &) = delete;

private:
  const DriverInstance *previousDriver_;
  PageAnnouncement *previousPage_;
};

// An element's message to its driver and the driver's answer: noted when it
// is a tag of the page that an AnnouncementScope of this driver waits for.
void NoteAnswer(const DriverInstance *driver, uint32_t message, IsisParam wparam, IsisParam lparam,
                int32_t status);

} // namespace isis_toolkit

#endif
