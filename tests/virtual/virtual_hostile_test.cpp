// Hostile profiles: malformed and truncated files, huge and negative
// numbers, every depth and sample count, absurd block sizes, deep nesting,
// long and odd names, a file over the size limit, a NUL in a name. Each is
// listed, loaded, its tags read and one page scanned through the toolkit;
// it either scans the right pixels or fails to load with a reason that
// names the problem, in a short text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "virtual_harness.h"

namespace virtual_test {
namespace {

using virtual_scanner::PageFormat;
using virtual_scanner::Rgb;

// Tags of a page small enough to check pixel by pixel.
constexpr char kSmall[] = R"("ImageWidth": 13, "ImageLength": 7, "XResolution": 16,
                             "XPosition": 3, "YPosition": 5)";

// One profile file and the outcome expected of it. listedAs is the profile's own name where that
// can be read, even if the profile is refused later, and otherwise the file name without its
// extension. file has to sort before the sentinel's file, since Run() checks positions in the
// list.
struct Hostile {
  std::string label;
  std::string file;     // profile file name
  std::string text;     // its content
  std::string listedAs; // the name the scanner list shows
  std::string refusal;  // empty: loads and scans; else part of the load error
};

// GoogleTest finds this by its name and uses it to print a parameter. Some texts here are hundreds
// of kilobytes long, so the label alone is shown.
void PrintTo(const Hostile &c, std::ostream *out) { *out << c.label; }

std::string Repeat(const std::string &text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

std::string Small(const std::string &name, const std::string &more = "") {
  return R"({"name": ")" + name + R"(", "tags": {)" + kSmall + "}" + more + "}";
}

// Sets bits of value at bit offset of row, most significant bit first.
void Put(std::vector<uint8_t> &row, int64_t offset, uint32_t value, int32_t bits) {
  // Bits are only ever set, never cleared, so row must start as zeros and be long enough. Value 5
  // in 3 bits at offset 3 sets 0x10 and then 0x04, giving 0x14 in the first byte.
  for (int32_t i = bits - 1; i >= 0; --i, ++offset) {
    if ((value >> i) & 1u) {
      row[size_t(offset >> 3)] |= uint8_t(0x80u >> (offset & 7));
    }
  }
}

// Generated page 1 in format f, from the documented layout rules alone.
std::vector<uint8_t> Documented(const PageFormat &f) {
  const int32_t bits = f.bitsPerSample, samples = f.samplesPerPixel;
  // Page coordinates are moved by the page's position to reach sheet coordinates; the horizontal
  // resolution serves for both directions.
  auto colour = [&f](int32_t x, int32_t y) {
    return virtual_scanner::SheetPixel(1, x + f.xPosition, y + f.yPosition, f.xResolution);
  };
  auto component = [](Rgb c, int32_t s) { return s == 0 ? c.red : s == 1 ? c.green : c.blue; };
  std::vector<uint8_t> page;
  for (int32_t y = 0; y < f.height; ++y) {
    std::vector<uint8_t> row;
    // Met by 1 bit with 3 samples and by 3 bits with 1 sample alike. Both are stored as 4 bits per
    // pixel, two pixels to a byte: 13 pixels take 7 bytes, and the low half of the last stays 0.
    if (bits * samples == 3) {
      row.assign(size_t(f.width + 1) / 2, 0);
      for (int32_t x = 0; x < f.width; ++x) {
        const Rgb c = colour(x, y);
        // A bit is set where the component is dark: white gives 0, black 7, and pure red 2 + 4 =
        // 6.
        const uint32_t index =
            (c.red < 128 ? 1u : 0u) | (c.green < 128 ? 2u : 0u) | (c.blue < 128 ? 4u : 0u);
        Put(row, 4 * int64_t(x), index, 4);
      }
    } else if (bits == 8 && samples == 3) {
      // Planar configuration 1, chunky: red, green, blue.
      for (int32_t x = 0; x < f.width; ++x) {
        const Rgb c = colour(x, y);
        row.insert(row.end(), {c.red, c.green, c.blue});
      }
    } else {
      // Each sample has its own run of whole bytes within the row, one after the other. 13 pixels
      // of 10 bits are 130 bits, so a run takes 17 bytes and 3 samples make a row of 51.
      const int64_t plane = (int64_t(bits) * f.width + 7) / 8;
      row.assign(size_t(plane * samples), 0);
      for (int32_t s = 0; s < samples; ++s) {
        // Packed apart from the row so that each sample starts on a byte boundary, with the unused
        // bits at its end left 0.
        std::vector<uint8_t> packed(size_t(plane), 0);
        for (int32_t x = 0; x < f.width; ++x) {
          const Rgb c = colour(x, y);
          // A single sample, and the fourth of four, hold darkness: 255 minus the luminance, so
          // white is 0. The others hold red, green and blue as they are; with two samples that
          // means red and green.
          const uint32_t value = samples == 1 || s >= 3 ? 255u - virtual_scanner::Luminance(c)
                                                        : uint32_t(component(c, s));
          // Up to 8 bits the top bits are kept: 200 in 4 bits is 12. Wider samples are stretched
          // over the full range, rounding down: in 10 bits 255 becomes 1023 and 128 becomes 513.
          // The largest product, 255 x 65535, still fits in 32 bits.
          const uint32_t scaled =
              bits <= 8 ? value >> (8 - bits) : value * ((1u << bits) - 1u) / 255u;
          Put(packed, int64_t(x) * bits, scaled, bits);
        }
        std::copy(packed.begin(), packed.end(), row.begin() + s * plane);
      }
    }
    page.insert(page.end(), row.begin(), row.end());
  }
  return page;
}

std::vector<std::string> ScannerNames() {
  std::vector<std::string> names;
  // Room for the longest name a profile may have, 255 bytes, and the closing NUL.
  char name[256];
  // Indexes run from 0 without gaps; the first one not answered with 1 ends the list.
  for (int32_t i = 0; IsisScannerName(i, name) == 1; ++i) {
    names.push_back(name);
  }
  return names;
}

constexpr char kSentinel[] = "Sentinel Scanner";

class HostileProfiles : public VirtualTest {
protected:
  // Takes one case from file to pixels: list, load, then either check the reason or scan. A failed
  // ASSERT leaves only this method, so a caller that loops goes on with its next row.
  void Run(const Hostile &c) {
    SCOPED_TRACE(c.label);
    // SetUp() runs once per test, but a looping test comes here many times. Emptying the folder
    // keeps an earlier row's profile out of the list.
    std::filesystem::remove_all(folder_ / "profiles");
    std::filesystem::create_directories(folder_ / "profiles");
    WriteProfile(c.file, c.text);
    // Sorts after every file of the table: nothing may hide it.
    WriteProfile("zzzz-sentinel.json", Small(kSentinel));

    const std::vector<std::string> names = ScannerNames();
    // Built-in scanner, the case and the sentinel. Stopping here on another count also protects
    // the indexing below.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], ISIS_BUILTIN_SCANNER_NAME);
    EXPECT_EQ(names[1], c.listedAs);
    EXPECT_EQ(names[2], kSentinel);

    const int32_t status = Load(c.listedAs);
    // Read directly after the load, before another call to the toolkit could replace it.
    const std::string error = LastLoadError();
    if (!c.refusal.empty()) {
      EXPECT_EQ(status, virtual_scanner::kRefused);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      EXPECT_NE(error.find(c.file), std::string::npos) << error;
      // Some refused values are 100000 characters long, so this fails if the reason quotes one
      // whole.
      EXPECT_LT(error.size(), 400u) << "an excerpt, not the whole value: " << error;
      return;
    }
    ASSERT_EQ(status, 0) << error;
    // Loaded a second time without the toolkit, to learn the format that the tags, the byte count
    // and the pixels are measured against.
    virtual_scanner::Profile profile;
    std::string problem;
    ASSERT_TRUE(
        virtual_scanner::LoadProfile((folder_ / "profiles" / c.file).string(), &profile, &problem))
        << problem;
    const PageFormat format = virtual_scanner::FormatOf(profile);
    EXPECT_EQ(GetTag(256), format.width);
    EXPECT_EQ(GetTag(257), format.height);
    EXPECT_EQ(GetTag(258), format.bitsPerSample);
    EXPECT_EQ(GetTag(277), format.samplesPerPixel);
    ASSERT_EQ(Zone(), 0);
    EXPECT_EQ(LastPage().tags.at(258), format.bitsPerSample);
    EXPECT_EQ(LastPage().tags.at(277), format.samplesPerPixel);
    EXPECT_EQ(int64_t(LastPage().bytes.size()), virtual_scanner::PageBytes(format));
    // Compared inside EXPECT_TRUE so that a mismatch does not print both pages.
    EXPECT_TRUE(LastPage().bytes == Documented(format)) << "the pixels are not the sheet's";
    // Lets go of the driver before the next row deletes its profile. After an early return, the
    // next Load() does this instead.
    Unload();
  }
};

std::vector<Hostile> HandWritten() {
  const std::string deepList = Repeat("[", 100000) + Repeat("]", 100000); // 200 KB
  // 70 objects inside the profile's own make 71 levels, past the limit of 64; the 60 lists below
  // make 61 and stay within it.
  const std::string deepObject = Repeat(R"({"a": )", 70) + "1" + Repeat("}", 70);
  const std::string withinLimit = Repeat("[", 60) + Repeat("]", 60);
  const std::string longText(100000, 'x');
  const std::string name255(255, 'N');
  const std::string body = Small("Padded");
  const size_t cap = size_t(virtual_scanner::kMaxProfileBytes);
  // Spaces after the closing brace do not change the JSON, so the file has exactly the largest
  // size allowed. The overTheLimit case adds a single space to this.
  const std::string atCap = body + std::string(cap - body.size(), ' ');
  // Each entry is a valid choice, so only their number can be the reason for the refusal.
  std::vector<std::string> manyChoices(70000, "8");
  std::string choices;
  for (const std::string &choice : manyChoices) {
    choices += (choices.empty() ? "" : ", ") + choice;
  }
  // Several numbers sit just past a type's range: 4294967297 would turn into a valid 1 if cut to
  // 32 bits, 18446744073709551616 is 2 to the 64th, and 2147483648 is one above the largest block
  // size. The binary case states its length, because its first byte is a NUL that would end the
  // string. The list of 50001 entries is 50000 repeats and the closing 1. In raw strings the
  // backslashes reach the JSON parser, so a\\b there is listed as a\b.
  return {
      // Malformed and truncated.
      {"malformed", "malformed.json", R"({"name": "M", "tags": {"ImageWidth": 10,,}})", "malformed",
       "syntax error"},
      {"truncated", "truncated.json", R"({"name": "T", "tags": {"ImageWidth": {"val)", "truncated",
       "syntax error"},
      {"empty", "empty.json", "", "empty", "syntax error"},
      {"binary", "binary.json", std::string("\x00\x01\xff\xfe", 4), "binary", "syntax error"},
      {"notAnObject", "list.json", "[1, 2, 3]", "list", "profile must be an object"},
      {"notUtf8", "bytes.json", "{\"name\": \"Caf\xe9\"}", "bytes", "syntax error"},
      // Huge and negative numbers.
      {"hugeFloat", "a.json", R"({"name": "A", "tags": {"ImageWidth": 1e300}})", "A",
       "ImageWidth must be a whole number"},
      {"beyond64Bits", "a.json", R"({"name": "A", "tags": {"ImageWidth": 18446744073709551616}})",
       "A", "ImageWidth must be a whole number"},
      {"beyond32Bits", "a.json", R"({"name": "A", "tags": {"ImageLength": 4294967297}})", "A",
       "ImageLength must be from 1 to 100000"},
      {"overflow", "over.json", R"({"name": "A", "feeder": 1e400})", "over", "number overflow"},
      {"negativeWidth", "a.json", R"({"name": "A", "tags": {"ImageWidth": -1}})", "A",
       "ImageWidth must be from 1"},
      {"negativeFeeder", "a.json", R"({"name": "A", "feeder": -1})", "A", "feeder must be from 0"},
      {"negativePosition", "a.json", R"({"name": "A", "tags": {"XPosition": -10}})", "A",
       "XPosition must be from 0"},
      {"negativeChoice", "a.json",
       R"({"name": "A", "tags": {"BitsPerSample": {"value": 8, "choices": [8, -8]}}})", "A",
       "BitsPerSample choice must be from 1"},
      {"impossibleGeometry", "a.json",
       R"({"name": "A", "tags": {"ImageWidth": 100000, "ImageLength": 100000}})", "A",
       "impossible geometry"},
      {"hugeStep", "a.json",
       R"({"name": "A", "tags": {"ImageWidth": {"value": 8, "step": 65536}}})", "A",
       "step must be from 0 to 65535"},
      {"tooManyChoices", "a.json",
       R"({"name": "A", "tags": {"BitsPerSample": {"value": 8, "choices": [)" + choices + "]}}}",
       "A", "choices must be a list"},
      {"farOffTheSheet", "far.json",
       R"({"name": "Far", "tags": {"ImageWidth": 21, "ImageLength": 9, "XPosition": 1000000,
          "YPosition": 1000000, "XResolution": 10000}})",
       "Far", ""},
      {"fullFeeder", "full.json", Small("Full", R"(, "feeder": 2147483647)"), "Full", ""},
      {"faultZoneZero", "a.json", R"({"name": "A", "faults": [{"zone": 0, "status": 1}]})", "A",
       "fault zone must be from 1"},
      {"faultReadPositive", "a.json",
       R"({"name": "A", "faults": [{"message": "zoneRead", "status": 401}]})", "A",
       "fault: a zoneRead status must be 0 or negative"},
      {"faultTimesHuge", "a.json", R"({"name": "A", "faults": [{"cutAfter": 1, "times": 1e20}]})",
       "A", "fault times must be a whole number"},
      {"unknownTagNumber", "a.json", R"({"name": "A", "tags": {"99999": 1}})", "A",
       "unknown tag \"99999\""},
      // Absurd block sizes.
      {"blocksLargest", "b.json", Small("B", R"(, "blocks": 2147483647)"), "B", ""},
      {"blocksOneByte", "b.json", Small("B", R"(, "blocks": {"fixed": 1})"), "B", ""},
      {"blocksWideRandom", "b.json",
       Small("B", R"(, "blocks": {"random": {"seed": 2147483647, "min": 1, "max": 2147483647}})"),
       "B", ""},
      {"blocksHugeList", "b.json", Small("B", R"(, "blocks": {"list": [2147483647, 1, 3]})"), "B",
       ""},
      {"blocksBeyond", "b.json", Small("B", R"(, "blocks": 2147483648)"), "B",
       "blocks must be from 1 to 2147483647"},
      {"blocksNegative", "b.json", Small("B", R"(, "blocks": -8)"), "B", "blocks must be from 1"},
      {"blocksEmptyList", "b.json", Small("B", R"(, "blocks": {"list": []})"), "B",
       "blocks list must be a list of sizes"},
      {"blocksNegativeRandom", "b.json", Small("B", R"(, "blocks": {"random": {"min": -5}})"), "B",
       "blocks random min must be from 1"},
      // Deep nesting, and long values quoted in the reason.
      {"deepList", "deep.json", R"({"name": "Deep", "description": )" + deepList + "}", "deep",
       "nested deeper than 64 levels"},
      {"deepObject", "deep.json", R"({"name": "Deep", "description": )" + deepObject + "}", "deep",
       "nested deeper than 64 levels"},
      {"deepQuotedValue", "deep.json",
       R"({"name": "Deep", "faults": [{"message": )" + deepList + R"(, "status": 1}]})", "deep",
       "nested deeper than 64 levels"},
      {"nestedWithinLimit", "nested.json", Small("Nested", R"(, "description": )" + withinLimit),
       "Nested", ""},
      {"longListInReason", "long.json",
       R"({"name": "Long", "faults": [{"message": [)" + Repeat("1, ", 50000) +
           R"(1], "status": 1}]})",
       "Long", "fault: unknown message a list of 50001 entries"},
      {"longTextInReason", "long.json",
       R"({"name": "Long", "faults": [{"message": ")" + longText + R"(", "status": 1}]})", "Long",
       "fault: unknown message \"xxxx"},
      {"longKeyInReason", "long.json", R"({"name": "Long", ")" + longText + R"(": 1})", "Long",
       "profile: unknown key \"xxxx"},
      {"longTiffNameInReason", "long.json",
       R"({"name": "Long", "pages": {"tiff": ")" + longText + R"(.tif"}})", "Long",
       "tiff file names must be 1 to 1024 characters"},
      {"longTagInReason", "long.json", R"({"name": "Long", "tags": {")" + longText + R"(": 1}})",
       "Long", "unknown tag \"xxxx"},
      // Long and odd names.
      {"longestName", "n.json", Small(name255), name255, ""},
      {"nameTooLong", "n.json", Small(name255 + "N"), "n", "name must be text of 1 to 255"},
      {"emptyName", "n.json", Small(""), "n", "name must be text of 1 to 255"},
      {"dotDot", "n.json", Small(".."), "..", ""},
      {"dot", "n.json", Small("."), ".", ""},
      {"slash", "n.json", Small("a/b"), "a/b", ""},
      {"backslash", "n.json", Small(R"(a\\b)"), "a\\b", ""},
      {"controlCharacters", "n.json", Small(R"(Tab\tNew\nLine\u0001)"), "Tab\tNew\nLine\x01", ""},
      {"utf8", "n.json", Small(R"(Scanner \u00e9\u4e2d)"), "Scanner \xc3\xa9\xe4\xb8\xad", ""},
      {"nulInName", "n.json", Small(R"(Hidden\u0000Name)"), "n", "must not hold a NUL"},
      {"settingsDotDot", "n.json", Small("S", R"(, "settings": {"file": ".."})"), "S",
       "plain file name"},
      {"settingsBackslash", "n.json", Small("S", R"(, "settings": {"file": "a\\b.json"})"), "S",
       "plain file name"},
      // Size: up to the limit read, above it refused unread.
      {"atTheLimit", "cap.json", atCap, "Padded", ""},
      {"overTheLimit", "cap.json", atCap + " ", "cap",
       std::to_string(cap + 1) + " bytes, more than the " + std::to_string(cap) + " bytes allowed"},
  };
}

class HandWrittenHostile : public HostileProfiles, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HandWrittenHostile, ScansRightOrFailsToLoadWithAReason) { Run(GetParam()); }

// The labels become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Virtual, HandWrittenHostile, ::testing::ValuesIn(HandWritten()),
                         [](const auto &info) { return info.param.label; });

// Every depth from 0 to 32 bits with every count of samples from 0 to 8: the
// scanner's range (1 to 16 bits, 1 to 4 samples) scans in its documented
// layout, rows sized and filled for exactly that layout; the rest is refused
// naming the tag.
std::vector<Hostile> DepthsAndSamples() {
  std::vector<Hostile> rows;
  // 33 depths by 9 sample counts give 297 rows, of which 16 x 4 = 64 are expected to scan.
  for (int32_t bits = 0; bits <= 32; ++bits) {
    for (int32_t samples = 0; samples <= 8; ++samples) {
      const std::string name = "Depth " + std::to_string(bits) + "x" + std::to_string(samples);
      std::string refusal;
      // Depth is tested first because a row with both values out of range, such as 0x0, must be
      // refused for BitsPerSample.
      if (bits < 1 || bits > 16) {
        refusal = "BitsPerSample must be from 1 to 16";
      } else if (samples < 1 || samples > 4) {
        refusal = "SamplesPerPixel must be from 1 to 4";
      }
      // The rows share one file name, which works because Run() empties the folder each time. The
      // name doubles as the label; its space is harmless, since these rows do not become test
      // names.
      rows.push_back({name, "depth.json",
                      R"({"name": ")" + name + R"(", "feeder": false, "tags": {)" + kSmall +
                          R"(, "BitsPerSample": )" + std::to_string(bits) +
                          R"(, "SamplesPerPixel": )" + std::to_string(samples) + "}}",
                      name, refusal});
    }
  }
  return rows;
}

TEST_F(HostileProfiles, EveryDepthAndSampleCountScansRightOrIsRefused) {
  // All rows run inside one test, so the label that Run() puts in the trace is what tells a
  // failing row from the others.
  for (const Hostile &row : DepthsAndSamples()) {
    Run(row);
  }
}

} // namespace
} // namespace virtual_test
