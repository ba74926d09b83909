// Generated pages and block splits of the virtual scanner.
#include <algorithm>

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

int64_t RowBytes(const PageFormat &format) {
  const int64_t width = format.width;
  const int64_t bits = format.bitsPerSample;
  const int64_t samples = format.samplesPerPixel;
  if (bits * samples == 3) {
    return (3 * width + 5) / 6;
  }
  if (bits * samples == 24 && format.planarConfig == 1) {
    return (samples * bits * width + 7) >> 3;
  }
  return ((bits * width + 7) >> 3) * samples;
}

int64_t PageBytes(const PageFormat &format) { return RowBytes(format) * format.height; }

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

std::vector<uint8_t> GeneratedPage(const PageFormat &format, int32_t page) {
  const int64_t rowBytes = RowBytes(format);
  const int32_t width = format.width;
  const int32_t height = format.height;
  std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes * height), 0);
  const int32_t bits = format.bitsPerSample;
  const int32_t samples = format.samplesPerPixel;
  auto pixel = [&](int32_t x, int32_t y) {
    return SheetPixel(page, x + format.xPosition, y + format.yPosition, format.xResolution);
  };
  if (bits == 8 && samples == 3) {
    const int32_t planar = format.planarConfig;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const Rgb colour = pixel(x, y);
        for (int32_t s = 0; s < 3; ++s) {
          size_t at;
          if (planar == 2) {
            at = static_cast<size_t>((int64_t(s) * height + y) * width + x);
          } else if (planar == 5000) {
            at = static_cast<size_t>((int64_t(y) * 3 + s) * width + x);
          } else {
            at = static_cast<size_t>(int64_t(y) * rowBytes + int64_t(x) * 3 + s);
          }
          bytes[at] = Component(colour, s);
        }
      }
    }
    return bytes;
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t *row = bytes.data() + int64_t(y) * rowBytes;
    for (int32_t x = 0; x < width; ++x) {
      const Rgb colour = pixel(x, y);
      if (bits * samples == 3) {
        uint32_t index = 0;
        for (int32_t s = 0; s < 3; ++s) {
          index |= (Component(colour, s) < 128 ? 1u : 0u) << s;
        }
        PutBits(row, int64_t(x) * 4, index, 4);
        continue;
      }
      const int64_t planeBytes = (int64_t(bits) * width + 7) >> 3;
      for (int32_t s = 0; s < samples; ++s) {
        const uint8_t value = samples == 1 ? static_cast<uint8_t>(255 - Luminance(colour))
                              : s < 3      ? Component(colour, s)
                                           : static_cast<uint8_t>(255 - Luminance(colour));
        PutBits(row + s * planeBytes, int64_t(x) * bits, Scale(value, bits), bits);
      }
    }
  }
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
