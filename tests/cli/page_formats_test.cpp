// The files isisscan writes in each format, read back with readers that
// share no code with it: libtiff for TIFF, Pillow for PNG, JPEG and PNM,
// poppler for PDF. Every page must show the pixels of the TIFF file the
// same scan gives; and blank pages are dropped before they get a number.
#include <gtest/gtest.h>
#include <signal.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli_runner.h"

namespace fs = std::filesystem;
using cli_test::Describe;
using cli_test::JsonLines;
using cli_test::kExitOutput;
using cli_test::kExitSuccess;
using cli_test::kExitUsage;
using cli_test::OfType;
using cli_test::ReadTiff;
using cli_test::RunResult;
using cli_test::Sandbox;

namespace {

// A small page, so that poppler can render it at four times its resolution.
constexpr int kWidth = 404; // not a whole number of bytes at 1 bit
constexpr int kHeight = 300;
constexpr int kDpi = 100;
const char kSmallProfile[] = R"({"name": "Small", "tags": {
  "ImageWidth": {"value": 404, "default": 404, "step": 4}, "ImageLength": 300,
  "XResolution": 100, "YResolution": 100}})";

const char kPython[] = "/usr/bin/python3";
const char kPdfToPpm[] = "/usr/bin/pdftoppm";
const char kPdfInfo[] = "/usr/bin/pdfinfo";
const char kPdfImages[] = "/usr/bin/pdfimages";
const char kQpdf[] = "/usr/bin/qpdf";

// Pixels as red, green, blue bytes, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// The current page of an open TIFF file, through libtiff's RGBA reader.
Picture ReadTiffPage(TIFF *tiff) {
  Picture picture;
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint32_t> rgba(static_cast<size_t>(width) * height);
  if (TIFFReadRGBAImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0) != 1) {
    return picture;
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  for (uint32_t pixel : rgba) {
    picture.rgb.insert(picture.rgb.end(), {static_cast<uint8_t>(TIFFGetR(pixel)),
                                           static_cast<uint8_t>(TIFFGetG(pixel)),
                                           static_cast<uint8_t>(TIFFGetB(pixel))});
  }
  return picture;
}

Picture ReadTiffPicture(const fs::path &file) {
  TIFFSetWarningHandler(nullptr);
  TIFF *tiff = TIFFOpen(file.c_str(), "r");
  if (tiff == nullptr) {
    return Picture{};
  }
  Picture picture = ReadTiffPage(tiff);
  TIFFClose(tiff);
  return picture;
}

// A binary P6 file, as Pillow and pdftoppm write them.
Picture ReadP6(const fs::path &file) {
  Picture picture;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maximum = 0;
  in >> magic >> picture.width >> picture.height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255) {
    return Picture{};
  }
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  in.read(reinterpret_cast<char *>(picture.rgb.data()),
          static_cast<std::streamsize>(picture.rgb.size()));
  return in ? picture : Picture{};
}

// Every scale-th pixel of every scale-th row.
Picture Subsampled(const Picture &big, int scale) {
  Picture small;
  small.width = big.width / scale;
  small.height = big.height / scale;
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * scale * big.width + x * scale) * 3;
      small.rgb.insert(small.rgb.end(), big.rgb.begin() + at, big.rgb.begin() + at + 3);
    }
  }
  return small;
}

// The mean and the largest difference of two pictures' samples; -1 for
// pictures of different sizes.
struct Difference {
  double mean = -1;
  int largest = -1;
};

Difference Compare(const Picture &a, const Picture &b) {
  Difference difference;
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
    return difference;
  }
  double total = 0;
  difference.largest = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const int d = std::abs(a.rgb[i] - b.rgb[i]);
    total += d;
    difference.largest = std::max(difference.largest, d);
  }
  difference.mean = total / static_cast<double>(a.rgb.size());
  return difference;
}

// What Pillow makes of a file: "FORMAT MODE DPI", and its pixels as RGB.
struct PillowView {
  std::string facts;
  Picture picture;
};

const char kPillowScript[] = R"(import sys
from PIL import Image
image = Image.open(sys.argv[1])
dpi = image.info.get("dpi", (0, 0))
print(image.format, image.mode, round(dpi[0]), round(dpi[1]))
image.convert("RGB").save(sys.argv[2], "PPM")
)";

bool PillowAvailable() {
  return std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
}

PillowView ViewWithPillow(const Sandbox &sandbox, const fs::path &file) {
  PillowView view;
  const fs::path ppm = sandbox.root() / "pillow.ppm";
  RunResult run = sandbox.Run({"-c", kPillowScript, file.string(), ppm.string()}, {}, kPython);
  EXPECT_EQ(run.exitStatus, 0) << Describe(run);
  view.facts = run.out.substr(0, run.out.find('\n'));
  view.picture = ReadP6(ppm);
  fs::remove(ppm);
  return view;
}

// Page page of a PDF as poppler renders it. poppler's Splash renderer
// smooths an image drawn at its own size; at four times the page's
// resolution it repeats each pixel, so every fourth one is the image's.
Picture ViewWithPoppler(const Sandbox &sandbox, const fs::path &pdf, int page, int dpi) {
  const fs::path prefix = sandbox.root() / "poppler";
  RunResult run =
      sandbox.Run({"-f", std::to_string(page), "-l", std::to_string(page), "-r",
                   std::to_string(4 * dpi), "-singlefile", pdf.string(), prefix.string()},
                  {}, kPdfToPpm);
  EXPECT_EQ(run.exitStatus, 0) << Describe(run);
  fs::path ppm = prefix;
  ppm += ".ppm";
  Picture picture = Subsampled(ReadP6(ppm), 4);
  fs::remove(ppm);
  return picture;
}

// A line of pdfinfo's output ("Pages:", "Page size:") without its label.
std::string PdfInfo(const Sandbox &sandbox, const fs::path &pdf, const std::string &label) {
  RunResult run = sandbox.Run({pdf.string()}, {}, kPdfInfo);
  EXPECT_EQ(run.exitStatus, 0) << Describe(run);
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, label.size(), label) == 0) {
      return line.substr(line.find_first_not_of(' ', label.size()));
    }
  }
  return "";
}

// qpdf's structural check of a PDF: its output when it finds a fault.
void ExpectQpdfClean(const Sandbox &sandbox, const fs::path &pdf) {
  RunResult run = sandbox.Run({"--check", pdf.string()}, {}, kQpdf);
  EXPECT_EQ(run.exitStatus, 0) << Describe(run);
}

// The first image of pdfimages -list: "<colour> <components> <bits> <encoding>".
std::string PdfImage(const Sandbox &sandbox, const fs::path &pdf) {
  RunResult run = sandbox.Run({"-list", pdf.string()}, {}, kPdfImages);
  EXPECT_EQ(run.exitStatus, 0) << Describe(run);
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line); // heading
  std::getline(lines, line); // rule
  std::getline(lines, line);
  std::istringstream fields(line);
  std::string page, number, type, width, height, colour, components, bits, encoding;
  fields >> page >> number >> type >> width >> height >> colour >> components >> bits >> encoding;
  return colour + " " + components + " " + bits + " " + encoding;
}

// ---- Formats ------------------------------------------------------------------

struct ScanMode {
  const char *name;
  std::vector<std::string> sets;
  const char *pillowMode; // Pillow's mode of a PNG of the page
  const char *pdfImage;   // pdfimages -list: colour, components, bits, encoding
};

const ScanMode kModes[] = {
    {"Lineart", {"BitsPerSample=1", "SamplesPerPixel=1"}, "1", "gray 1 1 ccitt"},
    {"Grey4", {"BitsPerSample=4", "SamplesPerPixel=1"}, "L", "gray 1 8 image"},
    {"Grey", {"BitsPerSample=8", "SamplesPerPixel=1"}, "L", "gray 1 8 image"},
    {"Colour", {"BitsPerSample=8", "SamplesPerPixel=3"}, "RGB", "rgb 3 8 image"},
};

enum class Reader { Pillow, Poppler, Libtiff };

struct Output {
  const char *name;
  std::vector<std::string> args; // the scan's output options; "OUT" is the file
  const char *file;              // "" for standard output
  Reader reader;
  const char *pillowFormat;
  double meanTolerance;    // 0: every sample equal
  const char *pdfEncoding; // pdfimages' encoding of a grey or colour page
};

const Output kOutputs[] = {
    {"Png", {"--single", "OUT"}, "page.png", Reader::Pillow, "PNG", 0, ""},
    {"Jpeg",
     {"--single", "OUT", "--jpeg-quality", "95"},
     "page.jpg",
     Reader::Pillow,
     "JPEG",
     3,
     ""},
    {"Pdf", {"--single", "OUT", "--pdf-lossless"}, "page.pdf", Reader::Poppler, "", 0, "image"},
    // JPEG images at the default quality, and at the quality asked for.
    {"PdfJpeg", {"--single", "OUT"}, "page.pdf", Reader::Poppler, "", 4, "jpeg"},
    {"PdfJpeg95",
     {"--single", "OUT", "--jpeg-quality", "95"},
     "page.pdf",
     Reader::Poppler,
     "",
     3,
     "jpeg"},
    {"PnmFile", {"--single", "OUT"}, "page.pnm", Reader::Pillow, "PPM", 0, ""},
    {"PngByFormat",
     {"--single", "OUT", "--format", "png"},
     "page.img",
     Reader::Pillow,
     "PNG",
     0,
     ""},
    {"StdoutPnm", {"--single", "-"}, "", Reader::Pillow, "PPM", 0, ""},
    {"StdoutPng", {"--single", "-", "--format", "png"}, "", Reader::Pillow, "PNG", 0, ""},
    {"StdoutJpeg",
     {"-o", "-", "--format", "jpeg", "--jpeg-quality", "95"},
     "",
     Reader::Pillow,
     "JPEG",
     3,
     ""},
    {"StdoutTiff", {"--output", "-", "--format", "tiff"}, "", Reader::Libtiff, "", 0, ""},
};

void PrintTo(const ScanMode &mode, std::ostream *out) { *out << mode.name; }
void PrintTo(const Output &output, std::ostream *out) { *out << output.name; }

class FormatTest : public ::testing::TestWithParam<std::tuple<ScanMode, Output>> {
protected:
  void SetUp() override {
    if (!PillowAvailable()) {
      GTEST_SKIP() << "no Pillow for " << kPython;
    }
    sandbox.WriteProfile("small.json", kSmallProfile);
  }

  RunResult Scan(const ScanMode &mode, const std::vector<std::string> &output) {
    std::vector<std::string> args = {"--scanner", "Small"};
    for (const std::string &set : mode.sets) {
      args.insert(args.end(), {"--set", set});
    }
    args.insert(args.end(), output.begin(), output.end());
    return sandbox.Run(args);
  }

  Sandbox sandbox;
};

TEST_P(FormatTest, ReadsBackAsTheTiffPixels) {
  const auto &[mode, output] = GetParam();
  RunResult reference = Scan(mode, {"--single", "reference.tif"});
  ASSERT_EQ(reference.exitStatus, kExitSuccess) << Describe(reference);
  const Picture expected = ReadTiffPicture(sandbox.root() / "reference.tif");
  ASSERT_EQ(expected.width, kWidth);
  ASSERT_EQ(expected.height, kHeight);

  std::vector<std::string> args = output.args;
  const bool toStdout = std::string(output.file).empty();
  const fs::path file = sandbox.root() / (toStdout ? "stdout.out" : output.file);
  for (std::string &arg : args) {
    arg = arg == "OUT" ? file.filename().string() : arg;
  }
  RunResult run = Scan(mode, args);
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  if (toStdout) {
    EXPECT_TRUE(run.err.empty()) << run.err;
    std::ofstream(file, std::ios::binary) << run.out;
  } else {
    EXPECT_NE(run.out.find("page 1  " + file.filename().string()), std::string::npos)
        << Describe(run);
  }
  Picture actual;
  switch (output.reader) {
  case Reader::Pillow: {
    PillowView view = ViewWithPillow(sandbox, file);
    std::string pillowMode = mode.pillowMode;
    if (std::string(output.pillowFormat) == "JPEG" && pillowMode == "1") {
      pillowMode = "L"; // JPEG has no bilevel pages
    }
    const bool pnm = std::string(output.pillowFormat) == "PPM";
    if (!pnm) { // a PNM file says no resolution
      EXPECT_EQ(view.facts, std::string(output.pillowFormat) + " " + pillowMode + " 100 100");
    } else {
      EXPECT_EQ(view.facts.substr(0, view.facts.find(' ', 4)), "PPM " + pillowMode);
    }
    actual = view.picture;
    break;
  }
  case Reader::Poppler: {
    EXPECT_EQ(PdfInfo(sandbox, file, "Pages:"), "1");
    EXPECT_EQ(PdfInfo(sandbox, file, "Page size:"), "290.88 x 216 pts");
    ExpectQpdfClean(sandbox, file);
    std::string image = mode.pdfImage; // bilevel pages are Group 4 in every PDF
    if (image.compare(image.size() - 5, 5, "image") == 0) {
      image = image.substr(0, image.size() - 5) + output.pdfEncoding;
    }
    EXPECT_EQ(PdfImage(sandbox, file), image);
    actual = ViewWithPoppler(sandbox, file, 1, kDpi);
    break;
  }
  case Reader::Libtiff:
    actual = ReadTiffPicture(file);
    break;
  }
  const Difference difference = Compare(expected, actual);
  ASSERT_GE(difference.mean, 0) << "size " << actual.width << "x" << actual.height;
  if (output.meanTolerance == 0) {
    EXPECT_EQ(difference.largest, 0) << "mean difference " << difference.mean;
  } else {
    EXPECT_LE(difference.mean, output.meanTolerance);
  }
  EXPECT_TRUE(fs::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatTest,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::ValuesIn(kOutputs)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

// All pages of a batch in one PDF, each page as its TIFF page.
TEST(OneFilePdf, HoldsEveryPageOfTheBatch) {
  Sandbox sandbox;
  sandbox.WriteProfile("small.json", kSmallProfile);
  RunResult tiff = sandbox.Run({"--scanner", "Small", "--one-file", "all.tif", "--max-pages", "3"});
  ASSERT_EQ(tiff.exitStatus, kExitSuccess) << Describe(tiff);
  RunResult pdf = sandbox.Run(
      {"--scanner", "Small", "--one-file", "all.pdf", "--max-pages", "3", "--pdf-lossless"});
  ASSERT_EQ(pdf.exitStatus, kExitSuccess) << Describe(pdf);
  EXPECT_EQ(PdfInfo(sandbox, sandbox.root() / "all.pdf", "Pages:"), "3");
  ExpectQpdfClean(sandbox, sandbox.root() / "all.pdf");
  TIFFSetWarningHandler(nullptr);
  TIFF *in = TIFFOpen((sandbox.root() / "all.tif").c_str(), "r");
  ASSERT_NE(in, nullptr);
  for (int page = 1; page <= 3; ++page) {
    const Picture expected = ReadTiffPage(in);
    const Difference difference =
        Compare(expected, ViewWithPoppler(sandbox, sandbox.root() / "all.pdf", page, kDpi));
    EXPECT_EQ(difference.largest, 0) << "page " << page;
    TIFFReadDirectory(in);
  }
  TIFFClose(in);
}

// The one PDF file is written when the batch ends: its pages claim no bytes
// of their own, and the summary counts the whole file.
TEST(OneFilePdf, PagesLeaveTheFileBytesToTheSummary) {
  Sandbox sandbox;
  sandbox.WriteProfile("small.json", kSmallProfile);
  RunResult json =
      sandbox.Run({"--scanner", "Small", "--one-file", "all.pdf", "--max-pages", "2", "--json"});
  ASSERT_EQ(json.exitStatus, kExitSuccess) << Describe(json);
  const auto lines = JsonLines(json.out);
  const auto pages = OfType(lines, "page");
  ASSERT_EQ(pages.size(), 2u) << json.out;
  for (const auto &page : pages) {
    EXPECT_EQ(page["file"], "all.pdf");
    EXPECT_TRUE(page["fileBytes"].is_null()) << page;
  }
  const auto summary = OfType(lines, "summary");
  ASSERT_EQ(summary.size(), 1u) << json.out;
  EXPECT_EQ(summary[0]["fileBytes"], fs::file_size(sandbox.root() / "all.pdf"));

  RunResult text = sandbox.Run(
      {"--scanner", "Small", "--one-file", "all.pdf", "--max-pages", "2", "--overwrite"});
  ASSERT_EQ(text.exitStatus, kExitSuccess) << Describe(text);
  EXPECT_NE(text.out.find("page 2  all.pdf  404x300 px, 8 bit, 121200 bytes, written with the "
                          "PDF at the end, "),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("bytes in file"), std::string::npos) << text.out;
  EXPECT_NE(
      text.out.find(std::to_string(fs::file_size(sandbox.root() / "all.pdf")) + " bytes written"),
      std::string::npos)
      << text.out;
}

// The one PDF file is written as the pages come, under a temporary name: a
// run killed mid-batch leaves no file under the PDF's name, only the
// temporary that already holds the pages so far.
TEST(OneFilePdf, KilledRunLeavesNoFileUnderTheName) {
  Sandbox sandbox;
  sandbox.WriteProfile("long.json", R"({"name": "Long Feeder", "feeder": 100000, "tags": {
    "ImageWidth": {"value": 404, "default": 404, "step": 4}, "ImageLength": 300,
    "XResolution": 100, "YResolution": 100}})");
  int outFd = -1;
  const pid_t pid = sandbox.Start(
      {"--scanner", "Long Feeder", "--one-file", "all.pdf", "--json", "--pdf-lossless"}, &outFd);
  ASSERT_GT(pid, 0);
  std::string out;
  uintmax_t staged = 0;
  bool killed = false;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(outFd, buffer, sizeof(buffer));
    if (count <= 0) {
      break;
    }
    out.append(buffer, static_cast<size_t>(count));
    if (!killed && OfType(JsonLines(out.substr(0, out.rfind('\n') + 1)), "page").size() >= 20) {
      EXPECT_FALSE(fs::exists(sandbox.root() / "all.pdf"));
      for (const auto &entry : fs::directory_iterator(sandbox.root())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".all.pdf.", 0) == 0 && entry.path().extension() == ".part") {
          staged = fs::file_size(entry.path());
        }
      }
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  close(outFd);
  Sandbox::Wait(pid);
  ASSERT_TRUE(killed) << out;
  // Twenty pages of about 10,000 bytes each, Flate-compressed; the
  // writer's buffer holds less than one.
  EXPECT_GT(staged, 19u * 5000u) << "the pages so far are in the temporary file";
  EXPECT_FALSE(fs::exists(sandbox.root() / "all.pdf"));
}

// ---- Blank pages --------------------------------------------------------------

// A feeder of five 8-bit grey TIFF pages: three with a black half, each its
// own width, one white, and one with 0.2 % ink (40 black pixels).
void WriteMixedPages(const fs::path &file) {
  TIFF *out = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  struct PageShape {
    uint32_t width;
    int ink; // 0 white, 1 the few pixels, 2 a black half
  };
  const PageShape pages[] = {{200, 2}, {200, 0}, {208, 2}, {200, 1}, {216, 2}};
  for (const PageShape &page : pages) {
    const uint32_t height = 100;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(out, TIFFTAG_XRESOLUTION, 100.0);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, 100.0);
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row(page.width);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < page.width; ++x) {
        const bool black = page.ink == 2 ? y < height / 2 : page.ink == 1 && y == 50 && x < 40;
        row[x] = black ? 0 : 255;
      }
      TIFFWriteScanline(out, row.data(), y, 0);
    }
    TIFFWriteDirectory(out);
  }
  TIFFClose(out);
}

struct BlankCase {
  const char *name;
  std::vector<std::string> args;
  std::vector<const char *> files; // the files, in page order
  std::vector<uint32_t> widths;    // of their pages (TIFF and PNG files)
  int pages;                       // counted in the summary
  int skipped;
};

void PrintTo(const BlankCase &c, std::ostream *out) { *out << c.name; }

class SkipBlankTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(SkipBlankTest, DropsBlankPagesBeforeTheyAreNumbered) {
  const BlankCase &c = GetParam();
  if (!PillowAvailable()) {
    GTEST_SKIP() << "no Pillow for " << kPython;
  }
  Sandbox sandbox;
  WriteMixedPages(sandbox.profiles() / "mixed.tif");
  sandbox.WriteProfile("mixed.json", R"({"name": "Mixed", "pages": {"tiff": "mixed.tif"}})");
  std::vector<std::string> args = {"--scanner", "Mixed", "--json"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult run = sandbox.Run(args);
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  const auto summary = OfType(JsonLines(run.out), "summary");
  ASSERT_EQ(summary.size(), 1u) << run.out;
  EXPECT_EQ(summary[0]["pages"], c.pages);
  EXPECT_EQ(summary[0]["skipped"], c.skipped);
  EXPECT_EQ(OfType(JsonLines(run.out), "page").size(), static_cast<size_t>(c.pages));

  std::vector<std::string> written;
  for (const fs::directory_entry &entry : fs::directory_iterator(sandbox.root())) {
    if (entry.is_regular_file()) {
      written.push_back(entry.path().filename().string());
    }
  }
  EXPECT_EQ(written.size(), c.files.size()) << "stray or missing files";
  for (size_t i = 0; i < c.files.size(); ++i) {
    const fs::path file = sandbox.root() / c.files[i];
    ASSERT_TRUE(fs::exists(file)) << c.files[i];
    if (i >= c.widths.size()) {
      continue;
    }
    const std::string name = c.files[i];
    const uint32_t width = name.size() > 4 && name.substr(name.size() - 4) == ".png"
                               ? static_cast<uint32_t>(ViewWithPillow(sandbox, file).picture.width)
                               : ReadTiff(file).width;
    EXPECT_EQ(width, c.widths[i]) << c.files[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipBlankTest,
    ::testing::Values(
        BlankCase{"KeepsEveryPageWithoutTheOption",
                  {"--batch", "b.tif"},
                  {"b0001.tif", "b0002.tif", "b0003.tif", "b0004.tif", "b0005.tif"},
                  {200, 200, 208, 200, 216},
                  5,
                  0},
        BlankCase{"NumberedTiff",
                  {"--batch", "b.tif", "--skip-blank"},
                  {"b0001.tif", "b0002.tif", "b0003.tif"},
                  {200, 208, 216},
                  3,
                  2},
        BlankCase{"LowerThresholdKeepsTheFewPixels",
                  {"--batch", "b.png", "--skip-blank=0.1"},
                  {"b0001.png", "b0002.png", "b0003.png", "b0004.png"},
                  {200, 208, 200, 216},
                  4,
                  1},
        BlankCase{"OneTiffFile", {"--one-file", "all.tif", "--skip-blank"}, {"all.tif"}, {}, 3, 2},
        BlankCase{"OnePdfFile", {"--one-file", "all.pdf", "--skip-blank"}, {"all.pdf"}, {}, 3, 2},
        BlankCase{"NoFiles", {"--no-files", "--skip-blank"}, {}, {}, 3, 2}),
    [](const ::testing::TestParamInfo<BlankCase> &info) { return info.param.name; });

TEST(SkipBlank, TextSummarySaysHowManyWereSkippedAndTheOneFileHoldsTheRest) {
  Sandbox sandbox;
  WriteMixedPages(sandbox.profiles() / "mixed.tif");
  sandbox.WriteProfile("mixed.json", R"({"name": "Mixed", "pages": {"tiff": "mixed.tif"}})");
  RunResult run = sandbox.Run({"--scanner", "Mixed", "--one-file", "all.tif", "--skip-blank"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.out.find("3 pages from Mixed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 blank pages skipped"), std::string::npos) << run.out;
  EXPECT_EQ(ReadTiff(sandbox.root() / "all.tif").pages, 3);
  RunResult pdf = sandbox.Run({"--scanner", "Mixed", "--one-file", "all.pdf", "--skip-blank"});
  ASSERT_EQ(pdf.exitStatus, kExitSuccess) << Describe(pdf);
  EXPECT_EQ(PdfInfo(sandbox, sandbox.root() / "all.pdf", "Pages:"), "3");
}

// ---- Progress line ------------------------------------------------------------

struct ProgressCase {
  const char *name;
  std::vector<std::string> args;
  bool shown;
};

void PrintTo(const ProgressCase &c, std::ostream *out) { *out << c.name; }

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {};

// stderr is a file here, not a terminal: the line is there only when asked
// for, and says which page is being scanned, its bytes so far and what is
// done. Each page's line is drawn at its first block and when it is whole
// (the percentage changes there), whatever the clock says.
TEST_P(ProgressTest, LineOnStderrOnlyWhenAskedFor) {
  Sandbox sandbox;
  std::vector<std::string> args = {"--no-files", "--max-pages", "2"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  RunResult run = sandbox.Run(args);
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  if (!GetParam().shown) {
    EXPECT_TRUE(run.err.empty()) << run.err;
    return;
  }
  EXPECT_NE(run.err.find("\rscanning page 1"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\rscanning page 2 (1 page done, 3.6 MiB)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\rscanning page 1: 0.0 of 3.6 MiB (0 %)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\rscanning page 1: 3.6 of 3.6 MiB (100 %)"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("\rscanning page 2: 3.6 of 3.6 MiB (100 %); 1 page done, 3.6 MiB"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("scanning page 3"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.back(), '\r') << "the line is taken off at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTest,
    ::testing::Values(ProgressCase{"OffWithoutATerminal", {}, false},
                      ProgressCase{"Long", {"--progress"}, true},
                      ProgressCase{"Letter", {"-p"}, true},
                      ProgressCase{"QuietButAsked", {"--quiet", "--progress"}, true},
                      ProgressCase{"LastWordWins", {"--progress", "--no-progress"}, false}),
    [](const ::testing::TestParamInfo<ProgressCase> &info) { return info.param.name; });

// ---- Failures -----------------------------------------------------------------

// A page file that cannot take its name (a folder has it, which even
// --overwrite does not replace) ends the batch as an output error; the
// earlier page stays, whole, and no temporary file is left behind.
TEST(PageFormats, FileThatCannotBeWrittenEndsTheBatchWithoutALeftover) {
  Sandbox sandbox;
  sandbox.WriteProfile("small.json", kSmallProfile);
  for (const char *extension : {".png", ".jpg", ".pdf"}) {
    const std::string second = std::string("b0002") + extension;
    fs::create_directory(sandbox.root() / second);
    RunResult run =
        sandbox.Run({"--scanner", "Small", "--batch", std::string("b") + extension, "--overwrite"});
    EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
    EXPECT_NE(run.err.find("writing " + second + " failed"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_regular_file(sandbox.root() / (std::string("b0001") + extension)));
    EXPECT_FALSE(fs::exists(sandbox.root() / (std::string("b0003") + extension)));
    for (const fs::directory_entry &entry : fs::directory_iterator(sandbox.root())) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
  }
}

// Standard output that takes no byte (a full disk) fails the run as an
// output error with a message, for PNM and TIFF alike.
TEST(PageFormats, StdoutThatCannotBeWrittenIsAnOutputError) {
  Sandbox sandbox;
  for (const char *format : {"pnm", "tiff"}) {
    RunResult run = sandbox.Run({"-c", std::string("exec '") + ISISSCAN_PATH +
                                           "' --single - --format " + format + " >/dev/full"},
                                {}, "/bin/sh");
    EXPECT_EQ(run.exitStatus, kExitOutput) << format << "\n" << Describe(run);
    EXPECT_NE(run.err.find("writing the page to standard output failed"), std::string::npos)
        << run.err;
  }
}

// A scanner that sends Group 4 data hands its pages over without pixels:
// only its TIFF files can hold them, and a format that needs the pixels
// ends the scan at the first page, writing nothing.
TEST(PageFormats, CompressedPagesHaveOnlyTheirTiffFiles) {
  Sandbox sandbox;
  TIFF *out = TIFFOpen((sandbox.profiles() / "g4.tif").c_str(), "w");
  ASSERT_NE(out, nullptr);
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 64);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, 32);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 32);
  std::vector<uint8_t> row(8, 0xF0);
  for (uint32_t y = 0; y < 32; ++y) {
    TIFFWriteScanline(out, row.data(), y, 0);
  }
  TIFFClose(out);
  sandbox.WriteProfile("g4.json", R"({"name": "G4 Scanner", "pages": {"tiff": ["g4.tif"]},
                   "tags": {"Compression": {"value": 4, "default": 4, "choices": [1, 4]}}})");
  for (const std::vector<std::string> &output : {std::vector<std::string>{"--batch", "c.png"},
                                                 {"--batch", "c.tif", "--skip-blank"},
                                                 {"--one-file", "c.pdf"}}) {
    std::vector<std::string> args = {"--scanner", "G4 Scanner"};
    args.insert(args.end(), output.begin(), output.end());
    RunResult run = sandbox.Run(args);
    EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
    EXPECT_NE(run.err.find("needs the page's pixels"), std::string::npos) << run.err;
    size_t files = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(sandbox.root())) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 0u) << output[1];
  }
  RunResult tiff = sandbox.Run({"--scanner", "G4 Scanner", "--batch", "c.tif"});
  EXPECT_EQ(tiff.exitStatus, kExitSuccess) << Describe(tiff);
  EXPECT_EQ(ReadTiff(sandbox.root() / "c0001.tif").width, 64u);
}

struct BadOutput {
  std::vector<std::string> args;
  const char *message;
};

void PrintTo(const BadOutput &c, std::ostream *out) {
  for (const std::string &arg : c.args) {
    *out << arg << ' ';
  }
}

class BadOutputTest : public ::testing::TestWithParam<BadOutput> {};

TEST_P(BadOutputTest, IsAUsageErrorBeforeAnyScan) {
  Sandbox sandbox;
  RunResult run = sandbox.Run(GetParam().args);
  EXPECT_EQ(run.exitStatus, kExitUsage) << Describe(run);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(sandbox.settings())) << "no driver may be loaded";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadOutputTest,
    ::testing::Values(BadOutput{{"--batch", "-"}, "takes one page"},
                      BadOutput{{"--one-file", "-"}, "takes one page"},
                      BadOutput{{"--single", "-", "--json"}, "exclude each other"},
                      BadOutput{{"--single", "-", "--format", "pdf"},
                                "not written to standard output"},
                      BadOutput{{"--single", "a.png", "--jpeg-quality", "50"}, "needs JPEG output"},
                      BadOutput{{"--single", "a.pdf", "--pdf-lossless", "--jpeg-quality", "50"},
                                "needs JPEG output"},
                      BadOutput{{"--single", "a.jpg", "--pdf-lossless"}, "needs PDF output"},
                      BadOutput{{"--single", "a.jpg", "--jpeg-quality", "0"}, "from 1 to 100"},
                      BadOutput{{"--single", "a.jpg", "--jpeg-quality", "high"}, "from 1 to 100"},
                      BadOutput{{"--no-files", "--skip-blank=some"}, "percentage of ink"},
                      BadOutput{{"--no-files", "--skip-blank=101"}, "percentage of ink"},
                      BadOutput{{"--show", "--skip-blank"}, "--skip-blank needs a scan mode"},
                      BadOutput{{"--one-file", "a.png"}, "TIFF or PDF file"},
                      BadOutput{{"--one-file", "a.pdf", "--append"}, "TIFF file only"},
                      BadOutput{{"--no-files", "--format", "webp"}, "unknown format 'webp'"},
                      BadOutput{{"--single", "a.txt"}, "text output needs --ocr LANG"},
                      BadOutput{{"--batch", "a.hocr"}, "hOCR output needs --ocr LANG"},
                      BadOutput{{"--single", "a.png", "--ocr", "eng"}, "--ocr needs PDF, text"},
                      BadOutput{{"--single", "a.tif", "--ocr", "eng"}, "--ocr needs PDF, text"},
                      BadOutput{{"--single", "a.pdf", "--ocr", "eng++deu"}, "such as eng"},
                      BadOutput{{"--single", "a.pdf", "--ocr", "../eng"}, "such as eng"},
                      BadOutput{{"--single", "a.tif", "--auto-rotate"}, "writes itself"},
                      BadOutput{{"--single", "-", "--auto-rotate"}, "writes itself"},
                      BadOutput{{"--no-files", "--format", "pdf", "--ocr", "eng"},
                                "need a scan mode that writes files"},
                      BadOutput{{"--one-file", "a.txt", "--ocr", "eng"}, "TIFF or PDF file"},
                      BadOutput{{"--single", "a.jpg", "--pdfa"}, "--pdfa needs PDF output"}),
    [](const ::testing::TestParamInfo<BadOutput> &info) {
      return "Case" + std::to_string(info.index);
    });

// ---- Text recognition and archival PDF ------------------------------------------

// Three lines of known text in three fonts and sizes, rendered by Pillow at
// 300 dpi into an 8-bit grey TIFF page; argv[2] turns the page
// anticlockwise by that many degrees, and argv[3] gets the upright page's
// words with their boxes, "left top right bottom word" a line.
const char kTextPageScript[] = R"(
import sys
from PIL import Image, ImageDraw, ImageFont
fonts = "/usr/share/fonts/truetype/dejavu/"
lines = [("DejaVuSerif.ttf", 48, "The quick brown fox jumps over"),
         ("DejaVuSans.ttf", 40, "the lazy dog near seven rivers"),
         ("DejaVuSansMono.ttf", 44, "Scanner archive 2027 searchable")]
image = Image.new("L", (1276, 600), 255)
draw = ImageDraw.Draw(image)
boxes = []
y = 90
for face, size, text in lines:
    font = ImageFont.truetype(fonts + face, size)
    x = 100
    for word in text.split():
        draw.text((x, y), word, font=font, fill=0)
        left, top, right, bottom = draw.textbbox((x, y), word, font=font)
        boxes.append("%d %d %d %d %s" % (left, top, right, bottom, word))
        x += font.getlength(word + " ")
    y += 160
image.rotate(int(sys.argv[2]), expand=True).save(sys.argv[1], dpi=(300, 300))
open(sys.argv[3], "w").write("\n".join(boxes) + "\n")
)";

const char kPdfToText[] = "/usr/bin/pdftotext";
const std::vector<std::string> kTextLines = {"The quick brown fox jumps over",
                                             "the lazy dog near seven rivers",
                                             "Scanner archive 2027 searchable"};

struct WordBox {
  double left = 0, top = 0, right = 0, bottom = 0; // pixels of the upright page
  std::string word;
};

// Writes the text pages upright.tif, upside.tif (turned 180 degrees) and
// side.tif (turned 90) and the profile "Text Pages" whose feeder holds
// them in that order; returns the words' boxes.
std::vector<WordBox> WriteTextPages(const Sandbox &sandbox) {
  std::vector<WordBox> boxes;
  for (const auto &[name, turn] :
       {std::pair<const char *, int>{"upright", 0}, {"upside", 180}, {"side", 90}}) {
    const fs::path page = sandbox.profiles() / (std::string(name) + ".tif");
    const fs::path words = sandbox.root() / "words.txt";
    RunResult run = sandbox.Run(
        {"-c", kTextPageScript, page.string(), std::to_string(turn), words.string()}, {}, kPython);
    EXPECT_EQ(run.exitStatus, 0) << Describe(run);
    if (boxes.empty()) {
      std::istringstream lines(cli_test::ReadText(words));
      WordBox box;
      while (lines >> box.left >> box.top >> box.right >> box.bottom >> box.word) {
        boxes.push_back(box);
      }
    }
  }
  sandbox.WriteProfile("text.json", R"({"name": "Text Pages",
    "pages": {"tiff": ["upright.tif", "upside.tif", "side.tif"]}})");
  return boxes;
}

// pdftotext's text of one page, or of every page with page 0, with the
// spaces between words made one.
std::string PdfText(const Sandbox &sandbox, const fs::path &pdf, int page = 0) {
  std::vector<std::string> args = {"-layout"};
  if (page > 0) {
    args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  }
  args.insert(args.end(), {pdf.string(), "-"});
  RunResult run = sandbox.Run(args, {}, kPdfToText);
  EXPECT_EQ(run.exitStatus, 0) << Describe(run);
  return std::regex_replace(run.out, std::regex(" +"), " ");
}

// The words pdftotext finds on the first page, their boxes in pixels at
// 300 dpi.
std::vector<WordBox> PdfWords(const Sandbox &sandbox, const fs::path &pdf) {
  RunResult run = sandbox.Run({"-bbox", "-f", "1", "-l", "1", pdf.string(), "-"}, {}, kPdfToText);
  EXPECT_EQ(run.exitStatus, 0) << Describe(run);
  const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<WordBox> words;
  for (auto match = std::sregex_iterator(run.out.begin(), run.out.end(), word);
       match != std::sregex_iterator(); ++match) {
    const double scale = 300.0 / 72.0;
    words.push_back({std::stod((*match)[1]) * scale, std::stod((*match)[2]) * scale,
                     std::stod((*match)[3]) * scale, std::stod((*match)[4]) * scale, (*match)[5]});
  }
  return words;
}

// The share of a's area that b covers.
double Covered(const WordBox &a, const WordBox &b) {
  const double wide = std::min(a.right, b.right) - std::max(a.left, b.left);
  const double high = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  const double area = (a.right - a.left) * (a.bottom - a.top);
  return wide > 0 && high > 0 && area > 0 ? wide * high / area : 0;
}

bool TesseractAvailable() {
  return fs::exists("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata") &&
         fs::exists("/usr/share/tesseract-ocr/5/tessdata/osd.traineddata");
}

class RecognitionTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!PillowAvailable() || !TesseractAvailable()) {
      GTEST_SKIP() << "no Pillow or Tesseract language data";
    }
    boxes = WriteTextPages(sandbox);
    ASSERT_EQ(boxes.size(), 16u);
  }

  RunResult Scan(std::vector<std::string> args) {
    args.insert(args.begin(), {"--scanner", "Text Pages"});
    return sandbox.Run(args);
  }

  Sandbox sandbox;
  std::vector<WordBox> boxes;
};

// A searchable PDF: pdftotext reads the lines, each word lies over the word
// Pillow drew, and the page shows exactly the scanned pixels (the text is
// invisible and under the image).
TEST_F(RecognitionTest, PdfTextLayerHasTheWordsWhereTheyArePrinted) {
  RunResult run = Scan({"--single", "page.pdf", "--ocr", "eng", "--pdf-lossless"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  const fs::path pdf = sandbox.root() / "page.pdf";
  ExpectQpdfClean(sandbox, pdf);
  const std::string text = PdfText(sandbox, pdf);
  for (const std::string &line : kTextLines) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
  }
  const std::vector<WordBox> found = PdfWords(sandbox, pdf);
  for (const WordBox &drawn : boxes) {
    bool over = false;
    for (const WordBox &word : found) {
      over = over || (word.word == drawn.word && Covered(drawn, word) > 0.6);
    }
    EXPECT_TRUE(over) << drawn.word << " at " << drawn.left << "," << drawn.top;
  }
  const Difference difference = Compare(ReadTiffPicture(sandbox.profiles() / "upright.tif"),
                                        ViewWithPoppler(sandbox, pdf, 1, 300));
  EXPECT_EQ(difference.largest, 0);
}

// Plain text and hOCR files a page, written once recognised; the summary
// counts their bytes.
TEST_F(RecognitionTest, TextAndHocrFilesHoldThePagesText) {
  for (const char *format : {"txt", "hocr"}) {
    RunResult run =
        Scan({"--batch", std::string("p.") + format, "--ocr", "eng", "--max-pages", "1", "--json"});
    ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
    const fs::path file = sandbox.root() / (std::string("p0001.") + format);
    const std::string text = cli_test::ReadText(file);
    const auto summary = OfType(JsonLines(run.out), "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["fileBytes"], fs::file_size(file)) << format;
    if (std::string(format) == "txt") {
      for (const std::string &line : kTextLines) {
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in:\n" << text;
      }
      continue;
    }
    EXPECT_NE(text.find("<html xmlns=\"http://www.w3.org/1999/xhtml\""), std::string::npos);
    EXPECT_NE(text.find("class='ocr_page' id='page_1' title='image \"unknown\"; bbox 0 0 1276 600"),
              std::string::npos)
        << text;
    for (const WordBox &drawn : boxes) {
      EXPECT_NE(text.find(">" + drawn.word + "</span>"), std::string::npos) << drawn.word;
    }
  }
}

// Pages upside down and sideways are turned upright: the one PDF's pages
// all have the upright page's size, and each reads as the lines.
TEST_F(RecognitionTest, AutoRotateTurnsPagesUpright) {
  RunResult run = Scan({"--one-file", "all.pdf", "--ocr", "eng", "--auto-rotate"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  const fs::path pdf = sandbox.root() / "all.pdf";
  ExpectQpdfClean(sandbox, pdf);
  ASSERT_EQ(PdfInfo(sandbox, pdf, "Pages:"), "3");
  RunResult sizes = sandbox.Run({"-f", "1", "-l", "3", pdf.string()}, {}, kPdfInfo);
  for (int page = 1; page <= 3; ++page) {
    EXPECT_NE(sizes.out.find("Page    " + std::to_string(page) + " size:  306.24 x 144 pts"),
              std::string::npos)
        << sizes.out;
    const std::string text = PdfText(sandbox, pdf, page);
    for (const std::string &line : kTextLines) {
      EXPECT_NE(text.find(line), std::string::npos) << "page " << page << ": " << text;
    }
  }
  // Without --ocr the pages are turned all the same.
  run = Scan({"--batch", "p.png", "--auto-rotate"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  const Picture upright = ReadTiffPicture(sandbox.profiles() / "upright.tif");
  for (const char *file : {"p0001.png", "p0002.png", "p0003.png"}) {
    EXPECT_EQ(Compare(upright, ViewWithPillow(sandbox, sandbox.root() / file).picture).largest, 0)
        << file;
  }
}

// A page that cannot be recognised (wider than Tesseract reads) is written
// without its text, with a warning, and the batch goes on.
TEST_F(RecognitionTest, UnrecognisedPageIsWrittenWithoutText) {
  RunResult made =
      sandbox.Run({"-c", "from PIL import Image; Image.new('L', (32800, 40), 255)"
                         ".save('" +
                             (sandbox.profiles() / "wide.tif").string() + "', dpi=(300, 300))"},
                  {}, kPython);
  ASSERT_EQ(made.exitStatus, 0) << Describe(made);
  sandbox.WriteProfile("wide.json", R"({"name": "Wide Then Text",
    "pages": {"tiff": ["wide.tif", "upright.tif"]}})");
  RunResult run =
      sandbox.Run({"--scanner", "Wide Then Text", "--batch", "p.pdf", "--ocr", "eng", "--json"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  EXPECT_NE(run.err.find("isisscan: warning: page 1 is written without its text: the page is too "
                         "large for text recognition (at most 32767 pixels a side)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(OfType(JsonLines(run.out), "warning").size(), 1u) << run.out;
  const fs::path wide = sandbox.root() / "p0001.pdf";
  ExpectQpdfClean(sandbox, wide);
  EXPECT_EQ(PdfInfo(sandbox, wide, "Page size:"), "7872 x 9.6 pts");
  EXPECT_EQ(PdfText(sandbox, wide), "\f");
  const std::string text = PdfText(sandbox, sandbox.root() / "p0002.pdf");
  EXPECT_NE(text.find(kTextLines[0]), std::string::npos) << text;
}

// Pages are written after their text is known, so a page whose file cannot
// be made is found while the scan goes on: each such page is named, the
// first as the run's error, and what was there is left as it was.
TEST_F(RecognitionTest, EveryPageNotWrittenIsNamed) {
  sandbox.WriteProfile("three.json", R"({"name": "Three Text Pages",
    "pages": {"tiff": ["upright.tif", "upright.tif", "upright.tif"]}})");
  for (const char *name : {"p0002.pdf", "p0003.pdf"}) {
    std::ofstream(sandbox.root() / name) << "kept";
  }
  // The check before the scan looks at the first name only, as a batch that
  // is not there yet cannot be told from one that is.
  RunResult run =
      sandbox.Run({"--scanner", "Three Text Pages", "--batch", "p.pdf", "--ocr", "eng", "--json"});
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("isisscan: page 2: p0002.pdf already exists"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("isisscan: warning: page 3: p0003.pdf already exists"), std::string::npos)
      << run.err;
  EXPECT_EQ(OfType(JsonLines(run.out), "warning").size(), 1u) << run.out;
  for (const char *name : {"p0002.pdf", "p0003.pdf"}) {
    std::ifstream in(sandbox.root() / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept") << name;
  }
  ExpectQpdfClean(sandbox, sandbox.root() / "p0001.pdf");
}

// Language data that is not installed fails the run before a file is
// written.
TEST_F(RecognitionTest, MissingLanguageIsAnOutputError) {
  RunResult run = Scan({"--batch", "p.pdf", "--ocr", "xyz"});
  EXPECT_EQ(run.exitStatus, kExitOutput) << Describe(run);
  EXPECT_NE(run.err.find("no language data for 'xyz'"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(sandbox.root() / "p0001.pdf"));
}

// An archival PDF: the metadata names the archival part and conformance,
// the output intent holds the sRGB profile as packaged, and nothing in the
// file brings transparency. No validator for the format is packaged, so
// these are checked here beside qpdf's structure check.
TEST_F(RecognitionTest, PdfaHasItsMetadataAndColourProfile) {
  RunResult run = Scan({"--single", "a.pdf", "--pdfa", "--ocr", "eng"});
  ASSERT_EQ(run.exitStatus, kExitSuccess) << Describe(run);
  const fs::path pdf = sandbox.root() / "a.pdf";
  ExpectQpdfClean(sandbox, pdf);
  RunResult meta = sandbox.Run({"-meta", pdf.string()}, {}, kPdfInfo);
  EXPECT_NE(meta.out.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << meta.out;
  EXPECT_NE(meta.out.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  EXPECT_NE(meta.out.find("<pdf:Producer>isisscan</pdf:Producer>"), std::string::npos);
  RunResult dump = sandbox.Run({"--json", pdf.string()}, {}, kQpdf);
  ASSERT_EQ(dump.exitStatus, 0) << Describe(dump);
  const nlohmann::json objects = nlohmann::json::parse(dump.out)["qpdf"][1];
  std::string catalog;
  std::string profile;
  for (const auto &[name, object] : objects.items()) {
    const std::string text = object.dump();
    EXPECT_EQ(text.find("/SMask"), std::string::npos) << name;
    EXPECT_EQ(text.find("/Group"), std::string::npos) << name;
    if (object.contains("value") && object["value"].is_object() &&
        object["value"].value("/Type", "") == "/Catalog") {
      catalog = text;
      const nlohmann::json &intent = object["value"]["/OutputIntents"][0];
      EXPECT_EQ(intent["/S"], "/GTS_PDFA1");
      profile = intent["/DestOutputProfile"].get<std::string>();
    }
  }
  ASSERT_NE(catalog.find("/Metadata"), std::string::npos) << catalog;
  ASSERT_FALSE(profile.empty()) << catalog;
  const std::string number = profile.substr(0, profile.find(' '));
  RunResult stream =
      sandbox.Run({"--show-object=" + number, "--raw-stream-data", pdf.string()}, {}, kQpdf);
  EXPECT_EQ(stream.out, cli_test::ReadText("/usr/share/color/icc/sRGB.icc"));
  const std::string file = cli_test::ReadText(pdf);
  EXPECT_EQ(file.compare(0, 9, "%PDF-1.7\n"), 0);
  EXPECT_NE(file.find("/ID [<"), std::string::npos);
  const std::string text = PdfText(sandbox, pdf);
  EXPECT_NE(text.find(kTextLines[0]), std::string::npos) << text;
}

} // namespace
