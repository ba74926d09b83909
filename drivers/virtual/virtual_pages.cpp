// Generated pages and block splits of the virtual scanner.
#include <algorithm>
#include <cstring>

#include "virtual_scanner.h"

namespace virtual_scanner {

namespace {

constexpr Rgb kBars[8] = {{255, 255, 255}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
                          {255, 255, 0},   {0, 255, 0},   {255, 0, 0},   {0, 0, 0}};

// Writes value (bits wide) at bit offset into row, most significant bit first.
void PutBits(uint8_t *row, int64_t offset, uint32_t value, int32_t bits) {
  for (int32_t i = bits - 1; i >= 0; --i, ++offset) {
    if ((value >> i) & 1u) {
      row[offset >> 3] |= static_cast<uint8_t>(0x80u >> (offset & 7));
    }
  }
}

// A sample scaled from 8 bits to bits.
uint32_t Scale(uint8_t value, int32_t bits) {
  if (bits == 8) {
    return value;
  }
  if (bits < 8) {
    return static_cast<uint32_t>(value) >> (8 - bits);
  }
  return static_cast<uint32_t>(value) * ((1u << bits) - 1u) / 255u;
}

uint8_t Component(Rgb colour, int32_t sample) {
  return sample == 0 ? colour.red : sample == 1 ? colour.green : colour.blue;
}

uint64_t SplitMix(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

} // namespace

uint8_t Luminance(Rgb colour) {
  return static_cast<uint8_t>((77u * colour.red + 150u * colour.green + 29u * colour.blue) >> 8);
}

Rgb SheetPixel(int32_t page, int32_t x, int32_t y, int32_t resolution) {
  const int32_t cell = std::max(4, resolution / 8);
  const int32_t grid = std::max(8, resolution / 2);
  if (y >= cell && y < 2 * cell && x >= cell && x < 17 * cell) {
    const int32_t column = x / cell - 1; // 0..15: even columns are cells
    if (column % 2 == 0) {
      const bool set = (static_cast<uint32_t>(page) >> (column / 2)) & 1u;
      return set ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    }
  }
  if (x % grid == 0 || y % grid == 0) {
    return Rgb{0, 0, 0};
  }
  if ((y / grid) % 4 == 1) {
    return kBars[(x / grid) % 8];
  }
  return Rgb{static_cast<uint8_t>((x + 16 * page) & 255), static_cast<uint8_t>(y & 255),
             static_cast<uint8_t>(((x + y) / 2) & 255)};
}

namespace {

// One sheet row's colours as three sample arrays, so that the loops that
// fill and encode it stay simple enough for the compiler to vectorise.
struct RowColours {
  std::vector<uint8_t> red, green, blue;
  explicit RowColours(int32_t width)
      : red(size_t(width)), green(size_t(width)), blue(size_t(width)) {}
  Rgb At(int32_t x) const { return Rgb{red[size_t(x)], green[size_t(x)], blue[size_t(x)]}; }
  void Set(int32_t x, Rgb colour) {
    red[size_t(x)] = colour.red;
    green[size_t(x)] = colour.green;
    blue[size_t(x)] = colour.blue;
  }
  void Fill(int32_t from, int32_t to, Rgb colour) {
    std::fill(red.begin() + from, red.begin() + to, colour.red);
    std::fill(green.begin() + from, green.begin() + to, colour.green);
    std::fill(blue.begin() + from, blue.begin() + to, colour.blue);
  }
};

// The gradient's red and blue for a page's rows from column x0 on, made
// once a page: red is (x + 16 page) mod 256 whatever the row, and blue,
// ((x + y) / 2) mod 256, repeats every 512 columns, so row y's blue is this
// ramp from (x0 + y) mod 512 on.
struct GradientRamps {
  std::vector<uint8_t> red, blue;
  GradientRamps(int32_t page, int32_t x0, int32_t width)
      : red(size_t(width)), blue(size_t(width) + 512) {
    for (int32_t i = 0; i < width; ++i) {
      red[size_t(i)] = static_cast<uint8_t>((x0 + i + 16 * page) & 255);
    }
    for (size_t k = 0; k < blue.size(); ++k) {
      blue[k] = static_cast<uint8_t>((k >> 1) & 255);
    }
  }
};

// Colours of sheet row y from column x0 on: SheetPixel for each pixel, drawn
// layer by layer (gradient or bars, then the grid, then the page-number
// cells) in place of a test per pixel. Sheet coordinates are not negative.
void SheetRow(int32_t page, int32_t x0, int32_t y, int32_t width, int32_t resolution,
              const GradientRamps &ramps, RowColours *row) {
  const int32_t cell = std::max(4, resolution / 8);
  const int32_t grid = std::max(8, resolution / 2);
  if (y % grid == 0) {
    row->Fill(0, width, Rgb{0, 0, 0});
  } else if ((y / grid) % 4 == 1) {
    for (int32_t from = 0; from < width;) {
      const int32_t x = x0 + from;
      const int32_t to = std::min(width, from + (grid - x % grid));
      row->Fill(from, to, kBars[(x / grid) % 8]);
      from = to;
    }
  } else {
    std::memcpy(row->red.data(), ramps.red.data(), size_t(width));
    std::memcpy(row->blue.data(), ramps.blue.data() + ((x0 + y) & 511), size_t(width));
    std::fill(row->green.begin(), row->green.begin() + width, static_cast<uint8_t>(y & 255));
  }
  for (int32_t i = (grid - x0 % grid) % grid; i < width; i += grid) {
    row->Set(i, Rgb{0, 0, 0});
  }
  if (y >= cell && y < 2 * cell) {
    for (int32_t column = 0; column < 16; column += 2) {
      const bool set = (static_cast<uint32_t>(page) >> (column / 2)) & 1u;
      const int64_t from = std::max<int64_t>(int64_t(cell) * (column + 1) - x0, 0);
      const int64_t to = std::min<int64_t>(int64_t(cell) * (column + 2) - x0, width);
      if (from < to) {
        row->Fill(int32_t(from), int32_t(to), set ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
      }
    }
  }
}

// A key shared by sheet rows whose colours from column x0 on are the same:
// all grid rows, all colour-bar rows, and gradient rows 512 apart (red does
// not depend on y, green repeats every 256 rows, blue every 512); -1 for a
// row that shares with none (the page-number band).
int32_t RowKey(int32_t y, int32_t resolution) {
  const int32_t cell = std::max(4, resolution / 8);
  const int32_t grid = std::max(8, resolution / 2);
  if (y >= cell && y < 2 * cell) {
    return -1;
  }
  if (y % grid == 0) {
    return 0;
  }
  if ((y / grid) % 4 == 1) {
    return 1;
  }
  return 2 + (y & 511);
}
constexpr int32_t kRowKeys = 2 + 512;

// Writes one delivered row (all its samples) from its colours.
void EncodeRow(const PageFormat &format, const RowColours &colours, uint8_t *row,
               int64_t rowBytes) {
  const int32_t width = format.width;
  const int32_t bits = format.bitsPerSample;
  const int32_t samples = format.samplesPerPixel;
  const uint8_t *red = colours.red.data();
  const uint8_t *green = colours.green.data();
  const uint8_t *blue = colours.blue.data();
  if (bits == 8 && samples == 3) {
    if (format.planarConfig == 5000) {
      std::memcpy(row, red, size_t(width));
      std::memcpy(row + width, green, size_t(width));
      std::memcpy(row + 2 * int64_t(width), blue, size_t(width));
      return;
    }
    for (int32_t x = 0; x < width; ++x) {
      row[3 * int64_t(x)] = red[x];
      row[3 * int64_t(x) + 1] = green[x];
      row[3 * int64_t(x) + 2] = blue[x];
    }
    return;
  }
  if (bits == 8 && samples == 1) {
    for (int32_t x = 0; x < width; ++x) {
      row[x] = static_cast<uint8_t>(255 - ((77u * red[x] + 150u * green[x] + 29u * blue[x]) >> 8));
    }
    return;
  }
  if (bits == 1 && samples == 1) {
    // A pixel is black (bit set) when its grey level is below 128, that is
    // when 77 r + 150 g + 29 b, which fits 16 bits, has its top bit clear.
    // Pixels are tested 64 at a time into bytes of 0 or 1, then packed eight
    // to a byte, the first pixel in the most significant bit.
    uint8_t black[64];
    for (int32_t x0 = 0; x0 < width; x0 += 64) {
      const int32_t count = std::min(64, width - x0);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t x = x0 + i;
        const uint16_t weighted =
            static_cast<uint16_t>(77u * red[x] + 150u * green[x] + 29u * blue[x]);
        black[i] = static_cast<uint8_t>(1u - (weighted >> 15));
      }
      std::fill(black + count, black + 64, uint8_t(0));
      for (int32_t i = 0; i < (count + 7) / 8; ++i) {
        const uint8_t *b = black + 8 * i;
        const uint64_t bytes = uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16 |
                               uint64_t(b[3]) << 24 | uint64_t(b[4]) << 32 | uint64_t(b[5]) << 40 |
                               uint64_t(b[6]) << 48 | uint64_t(b[7]) << 56;
        // Byte k (0 or 1) lands in bit 63 - k, with no two terms meeting.
        row[x0 / 8 + i] = static_cast<uint8_t>((bytes * 0x8040201008040201ull) >> 56);
      }
    }
    return;
  }
  std::memset(row, 0, size_t(rowBytes)); // the packed rows below are set bit by bit
  if (bits * samples == 3) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t index =
          (red[x] < 128 ? 1u : 0u) | (green[x] < 128 ? 2u : 0u) | (blue[x] < 128 ? 4u : 0u);
      row[x >> 1] |= static_cast<uint8_t>((x & 1) != 0 ? index : index << 4);
    }
    return;
  }
  const int64_t planeBytes = (int64_t(bits) * width + 7) >> 3;
  for (int32_t s = 0; s < samples; ++s) {
    uint8_t *plane = row + s * planeBytes;
    const bool grey = samples == 1 || s >= 3;
    for (int32_t x = 0; x < width; ++x) {
      const Rgb colour = colours.At(x);
      const uint8_t value =
          grey ? static_cast<uint8_t>(255 - Luminance(colour)) : Component(colour, s);
      PutBits(plane, int64_t(x) * bits, Scale(value, bits), bits);
    }
  }
}

} // namespace

void GenerateRuns(const PageFormat &format, int32_t page, PageRuns *runs) {
  const int64_t rowBytes = RowBytes(format);
  const int32_t width = format.width;
  const int32_t height = format.height;
  const int32_t resolution = format.xResolution;
  // Planar configuration 2 keeps each sample's rows apart: three runs a
  // row, all red runs first. Every other format delivers a row as one run.
  const bool separatePlanes =
      format.bitsPerSample == 8 && format.samplesPerPixel == 3 && format.planarConfig == 2;
  const int32_t perRow = separatePlanes ? 3 : 1;
  const bool onSheet = format.xPosition >= 0 && format.yPosition >= 0;
  runs->runBytes = separatePlanes ? width : rowBytes;
  runs->index.assign(size_t(height) * size_t(perRow), 0);
  // Rows that show the same colours share their runs; off the sheet's edge
  // (negative positions) every row is made on its own, pixel by pixel.
  std::vector<int32_t> rowKey(size_t(height), -1);
  std::vector<int32_t> made(kRowKeys, -1); // key: its first run in the store
  int32_t distinct = 0;
  for (int32_t y = 0; y < height; ++y) {
    rowKey[size_t(y)] = onSheet ? RowKey(y + format.yPosition, resolution) : -1;
    const int32_t key = rowKey[size_t(y)];
    if (key < 0 || made[size_t(key)] < 0) {
      if (key >= 0) {
        made[size_t(key)] = 0;
      }
      ++distinct;
    }
  }
  runs->store.resize(size_t(distinct) * size_t(perRow) * size_t(runs->runBytes));
  std::fill(made.begin(), made.end(), -1);
  RowColours colours(width);
  const GradientRamps ramps(page, std::max(format.xPosition, 0), onSheet ? width : 0);
  int32_t next = 0; // next free run in the store
  for (int32_t y = 0; y < height; ++y) {
    const int32_t key = rowKey[size_t(y)];
    int32_t first = key >= 0 ? made[size_t(key)] : -1;
    if (first < 0) {
      first = next;
      next += perRow;
      if (key >= 0) {
        made[size_t(key)] = first;
      }
      if (onSheet) {
        SheetRow(page, format.xPosition, y + format.yPosition, width, resolution, ramps, &colours);
      } else {
        for (int32_t x = 0; x < width; ++x) {
          colours.Set(x, SheetPixel(page, x + format.xPosition, y + format.yPosition, resolution));
        }
      }
      uint8_t *run = runs->store.data() + int64_t(first) * runs->runBytes;
      if (separatePlanes) {
        std::memcpy(run, colours.red.data(), size_t(width));
        std::memcpy(run + width, colours.green.data(), size_t(width));
        std::memcpy(run + 2 * int64_t(width), colours.blue.data(), size_t(width));
      } else {
        EncodeRow(format, colours, run, rowBytes);
      }
    }
    for (int32_t s = 0; s < perRow; ++s) {
      runs->index[size_t(s) * size_t(height) + size_t(y)] = first + s;
    }
  }
}

void PageRuns::CopyOut(int64_t offset, uint8_t *out, int64_t count) const {
  while (count > 0) {
    const int64_t run = offset / runBytes;
    const int64_t within = offset % runBytes;
    const int64_t n = std::min(count, runBytes - within);
    std::memcpy(out, store.data() + index[size_t(run)] * runBytes + within, size_t(n));
    out += n;
    offset += n;
    count -= n;
  }
}

std::vector<uint8_t> GeneratedPage(const PageFormat &format, int32_t page) {
  PageRuns runs;
  GenerateRuns(format, page, &runs);
  std::vector<uint8_t> bytes(size_t(runs.Size()));
  runs.CopyOut(0, bytes.data(), runs.Size());
  return bytes;
}

int32_t BlockCursor::Next(int64_t left, int32_t bufferSize) {
  int64_t size = bufferSize;
  switch (plan_->mode) {
  case BlockPlan::kWhole:
    break;
  case BlockPlan::kFixed:
  case BlockPlan::kList:
    if (!plan_->sizes.empty()) {
      size = plan_->sizes[next_++ % plan_->sizes.size()];
    }
    break;
  case BlockPlan::kRandom: {
    const uint64_t span = static_cast<uint64_t>(int64_t(plan_->max) - plan_->min) + 1;
    size = plan_->min + static_cast<int64_t>(SplitMix(state_) % span);
    break;
  }
  }
  return static_cast<int32_t>(std::clamp<int64_t>(size, 1, std::min<int64_t>(bufferSize, left)));
}

std::vector<int32_t> BlockSizes(const BlockPlan &plan, int64_t pageBytes, int32_t bufferSize) {
  std::vector<int32_t> sizes;
  if (bufferSize <= 0) {
    return sizes;
  }
  BlockCursor cursor(plan);
  for (int64_t left = pageBytes; left > 0;) {
    sizes.push_back(cursor.Next(left, bufferSize));
    left -= sizes.back();
  }
  return sizes;
}

} // namespace virtual_scanner
