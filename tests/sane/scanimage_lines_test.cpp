// scanimage's command lines against SANE's test device, run by scanimage and
// by isisscan (the same line, or the equivalent the man page gives): each
// scanimage option the man page maps gives the same files with the same
// pixel sizes and pixels, or isisscan refuses it as documented. A device's
// own option given a value outside what it takes is brought to the value
// scanimage's backend uses, with a warning where scanimage warns.
//
// Each case prints its row of the table "scanimage option, scanimage line,
// isisscan line, result" (lines beginning "| "; DEV is the device's
// isisscan name, "SANE test:0 (Noname frontend-tester)").
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "sane_fixture.h"

namespace sane_test {
namespace {

namespace fs = std::filesystem;

#ifdef ISISSCAN_PATH

// Runs a command line through scanimage and through isisscan against the same test device and
// requires matching results. Two parameterised suites build on this fixture: one gives each
// program its own empty folder and compares the files left there, the other sets one device option
// and compares the value both programs then report. The plain tests cover the options that print.
// SetUp has to come first, because it decides whether the programs can run at all and clears the
// stored settings. Each case that reaches its end prints one table row on stdout.
class ScanimageLinesTest : public testing::Test {
protected:
  // GTEST_SKIP returns from SetUp at once, so the steps below it are not reached, and gtest does
  // not run the body of a test whose SetUp skipped.
  void SetUp() override {
    if (BridgeMissing()) {
      GTEST_SKIP() << "the SANE bridge is not built here";
    }
    if (std::system("command -v scanimage >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "scanimage is not installed";
    }
    // Runs before every test, so settings stored during an earlier case cannot change the outcome
    // of a later one and the cases can run in any order.
    WriteSettings({}); // the bridge starts from the backend's defaults, as scanimage does
  }
};

// scanimage in folder; the test backend can hang as its reader thread is
// cancelled (sane_fixture.cpp): a run ended by the timeout is made again.
int Scanimage(const fs::path &folder, const std::string &arguments, std::string *output,
              const std::string &input = "") {
  // The arguments go to the shell unquoted, so quotes inside them group words as they would in a
  // terminal. The input is the format string of printf: "\\n\\n" in C++ arrives as two newlines,
  // and a percent sign or single quote in it would be special. Without input, stdin is /dev/null
  // so that a prompt cannot wait forever. In the piped form the exit status is that of timeout,
  // the last command. Preloading libgcc_s keeps glibc from having to load it when a thread is
  // first cancelled.
  const std::string command = "cd '" + folder.string() + "' && " +
                              (input.empty() ? "" : "printf '" + input + "' | ") +
                              "SANE_CONFIG_DIR='" + SaneConfigFolder() +
                              "' LD_PRELOAD=libgcc_s.so.1 timeout -k 1 20 scanimage -d test:0 " +
                              arguments + " 2>&1" + (input.empty() ? " </dev/null" : "");
  int status = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    status = Run(command, output);
    // timeout exits with 124 when the limit passes, and with 137 (128 + 9) when the command also
    // had to be killed one second later. Any other status, failures included, is a real answer and
    // ends the loop. After a third timeout its status is returned and the caller's check fails.
    if (status != 124 && status != 128 + 9) {
      break;
    }
  }
  return status;
}

int Isisscan(const fs::path &folder, const std::string &arguments, std::string *output,
             const std::string &input = "") {
  // The device name holds spaces and parentheses, hence the quotes around it. ISISSCAN_PATH must
  // be a string literal, since it is joined to its neighbours at compile time. Error output is
  // merged into *output, where the tests look for messages. There is no second attempt here: a run
  // that takes longer than 120 seconds returns 124 and fails the case.
  return Run("cd '" + folder.string() + "' && " +
                 (input.empty() ? "" : "printf '" + input + "' | ") + IsisscanEnvironment() +
                 "timeout 120 " ISISSCAN_PATH " -d '" + kScanner + "' " + arguments + " 2>&1" +
                 (input.empty() ? " </dev/null" : ""),
             output);
}

fs::path FreshFolder(const std::string &name) {
  const fs::path folder = fs::path(ScratchFolder()) / name;
  // Files left by an earlier run of the same case would otherwise be counted by FilesIn as output
  // of this one. Two uses that must coexist therefore need different names.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::set<std::string> FilesIn(const fs::path &folder) {
  // The directory iterator gives entries in no particular order; the sorted set lets the result be
  // compared directly with the expected names. Any entry counts, so a stray extra file makes the
  // comparison fail.
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A picture file's pixels as Pillow reads it, or its first image's size
// for a PDF (poppler's pdfimages).
struct Picture {
  std::string mode; // Pillow's: "1", "L", "RGB"
  int width = 0;
  int height = 0;
  // The raw result of Pillow's tobytes, which for mode "1" packs eight pixels into a byte. It
  // stays empty for a PDF, as does mode, so two PDFs are compared by image size alone.
  std::string bytes;
};

// *error is written only on failure and never cleared, so a caller can read several files with one
// string and check it once afterwards. A picture returned with an error is not to be used.
Picture Read(const fs::path &file, std::string *error) {
  Picture picture;
  std::string output;
  if (file.extension() == ".pdf") {
    Run("pdfimages -list '" + file.string() + "' 2>/dev/null", &output);
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line); // the header and its rule
    // The first five columns of a pdfimages row are page, image number, type, width and height.
    // Only the first row is read, so later images in the file are not looked at. A PDF without
    // images has no row after the header, the extraction fails and the error is set.
    int page = 0;
    int number = 0;
    std::string type;
    if (!(lines >> page >> number >> type >> picture.width >> picture.height)) {
      *error = "no image in " + file.string() + ": " + output;
    }
    return picture;
  }
  // im.load() decodes the whole file before anything is printed, so a damaged picture ends in a
  // failing status rather than a header with no pixels. The header must be flushed because print
  // and sys.stdout.buffer are separate layers: without it the pixel bytes could come out ahead of
  // the text.
  const int status = Run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                         "im = Image.open(sys.argv[1]); im.load(); "
                         "print(im.mode, im.size[0], im.size[1], flush=True); "
                         "sys.stdout.buffer.write(im.tobytes())\" '" +
                             file.string() + "'",
                         &output);
  // Only the first newline separates header from pixels, as pixel bytes may contain the same
  // value. With no newline at all, substr takes the whole output and the check below returns
  // before end + 1 is used.
  const size_t end = output.find('\n');
  std::istringstream header(output.substr(0, end));
  if (status != 0 || end == std::string::npos ||
      !(header >> picture.mode >> picture.width >> picture.height)) {
    *error = "Pillow cannot read " + file.string() + ": " + output.substr(0, 200);
    return picture;
  }
  picture.bytes = output.substr(end + 1);
  return picture;
}

// Every outcome but Refused requires success from both programs and exactly the listed set of
// files; the value then decides how closely the contents must agree and how the table words the
// result.
enum class Outcome {
  SamePixels,   // the files hold the same pixels
  CloseJpeg,    // JPEG files: the same size, pixels within the codecs' difference
  SamePdfImage, // PDF files: an image of the same size
  NoFiles,      // neither writes a file, both succeed
  Refused       // scanimage scans, isisscan refuses before scanning (documented)
};

// An aggregate whose last three fields have defaults, so most rows stop after the outcome. Rows
// that expect no output, refused or not, give "" for files.
struct Line {
  const char *name;
  const char *option;    // the scanimage option the line shows
  const char *scanimage; // after "scanimage -d test:0"
  const char *isisscan;  // after "isisscan -d 'SANE test:0 (...)'"; "" for the same line
  const char *files;     // the files both write, space-separated
  Outcome outcome;
  // The rows use 2 for an option isisscan does not know and 4 for a known option whose value it
  // refuses.
  int isisscanStatus = 0;   // with Refused
  const char *message = ""; // in isisscan's output
  const char *input = "";   // standard input of both (printf text)
};

// gtest finds this overload through the namespace of Line and uses it in failure messages;
// otherwise it would dump the struct's raw bytes, which are mostly pointers.
void PrintTo(const Line &line, std::ostream *out) { *out << line.scanimage; }

class ScanimageLineTableTest : public ScanimageLinesTest,
                               public testing::WithParamInterface<Line> {};

// Returns an empty string when the pictures agree, else a description of the first mismatch. Mode
// and size are checked first, then the byte count, then the bytes, so the message names the
// broadest difference.
std::string Difference(const Picture &got, const Picture &want, bool lossy) {
  std::ostringstream out;
  if (got.mode != want.mode || got.width != want.width || got.height != want.height) {
    out << got.mode << " " << got.width << "x" << got.height << ", scanimage's " << want.mode << " "
        << want.width << "x" << want.height;
    return out.str();
  }
  // Has to precede the loop, which uses one index for both buffers.
  if (got.bytes.size() != want.bytes.size()) {
    out << got.bytes.size() << " bytes, scanimage's " << want.bytes.size();
    return out.str();
  }
  double total = 0;
  for (size_t i = 0; i < got.bytes.size(); ++i) {
    // Plain char may be signed: without the cast 0xFF would count as -1 and seem only 1 away from
    // 0x00 instead of 255.
    const int a = static_cast<uint8_t>(got.bytes[i]);
    const int b = static_cast<uint8_t>(want.bytes[i]);
    if (!lossy && a != b) {
      out << "byte " << i << " is " << a << ", scanimage's " << b;
      return out.str();
    }
    // Feeds the mean used for lossy files. Differences of 0, 12 and 15 over three bytes give 27 /
    // 3 = 9 and are reported; 0, 9 and 15 give exactly 8 and pass. Empty buffers are excluded
    // first, which avoids dividing by zero.
    total += std::abs(a - b);
  }
  // Two JPEG encoders at their own qualities: close, not equal.
  if (lossy && !got.bytes.empty() && total / static_cast<double>(got.bytes.size()) > 8) {
    out << "mean difference " << total / static_cast<double>(got.bytes.size());
  }
  return out.str();
}

TEST_P(ScanimageLineTableTest, GivesScanimagesFiles) {
  const Line &line = GetParam();
  const std::string isisscan = line.isisscan[0] != '\0' ? line.isisscan : line.scanimage;
  const fs::path theirs = FreshFolder(std::string(line.name) + "-scanimage");
  const fs::path ours = FreshFolder(std::string(line.name) + "-isisscan");
  std::string scanimageOutput;
  std::string isisscanOutput;
  // scanimage must succeed even for a line isisscan refuses; this shows that the line itself is
  // valid and that the refusal is isisscan's own.
  ASSERT_EQ(Scanimage(theirs, line.scanimage, &scanimageOutput, line.input), 0) << scanimageOutput;
  const int status = Isisscan(ours, isisscan, &isisscanOutput, line.input);
  // An empty message is found at position 0 of any output, so rows without one pass here.
  EXPECT_NE(isisscanOutput.find(line.message), std::string::npos) << isisscanOutput;
  std::string result;
  if (line.outcome == Outcome::Refused) {
    EXPECT_EQ(status, line.isisscanStatus) << isisscanOutput;
    EXPECT_TRUE(FilesIn(ours).empty()) << "refused before a sheet is used";
    result = "refused (exit " + std::to_string(line.isisscanStatus) + "): " + line.message;
  } else {
    ASSERT_EQ(status, 0) << isisscanOutput;
    std::set<std::string> files;
    // Splitting on whitespace turns "p1.pnm p2.pnm" into two names and "" into an empty set, which
    // is how a NoFiles row demands that both folders stay empty.
    std::istringstream names(line.files);
    for (std::string name; names >> name;) {
      files.insert(name);
    }
    // Both folders are held against the row's own list rather than against each other, so the case
    // also fails if the two programs go wrong in the same way.
    ASSERT_EQ(FilesIn(theirs), files) << scanimageOutput;
    ASSERT_EQ(FilesIn(ours), files) << isisscanOutput;
    std::string sizes;
    for (const std::string &name : files) {
      std::string error;
      const Picture want = Read(theirs / name, &error);
      const Picture got = Read(ours / name, &error);
      ASSERT_EQ(error, "");
      // Everything except SamePixels is compared as lossy. For a PDF that makes no difference,
      // because its byte buffers are empty and only the sizes count.
      EXPECT_EQ(Difference(got, want, line.outcome != Outcome::SamePixels), "") << name << "\n"
                                                                                << isisscanOutput;
      sizes += (sizes.empty() ? "" : ", ") + std::to_string(got.width) + "x" +
               std::to_string(got.height);
    }
    result = line.outcome == Outcome::NoFiles        ? "no file, as scanimage"
             : line.outcome == Outcome::CloseJpeg    ? "same sizes (" + sizes + "), pixels close"
             : line.outcome == Outcome::SamePdfImage ? "same image size (" + sizes + ")"
                                                     : "same pixels (" + sizes + ")";
  }
  // Reached after a failed EXPECT as well, but not after a failed ASSERT, so a printed row alone
  // does not mean that the case passed.
  std::printf("| `%s` | `scanimage -d test:0 %s` | `isisscan -d DEV %s` | %s |\n", line.option,
              line.scanimage, isisscan.c_str(), result.c_str());
}

// Each row's name becomes both the test name and the start of its folder names, so it must be
// unique and made of letters and digits. File lists follow from the numbering options: start 5
// with increment 2 and count 2 gives p005 and p007, and doubling from 1 gives p1 and p3. The
// prompt row feeds two newlines, one per page, and expects two files before the input ends.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanimageLineTableTest,
    testing::Values(
        Line{"OutputFile", "-d, -o", "--test-picture Grid -o page.pnm", "", "page.pnm",
             Outcome::SamePixels},
        Line{"DeviceNameAndOutputFile", "--device-name, --output-file",
             "--device-name=test:0 --test-picture Grid --output-file=page.pnm",
             "--device-name='SANE test:0 (Noname frontend-tester)' --test-picture Grid "
             "--output-file=page.pnm",
             "page.pnm", Outcome::SamePixels},
        Line{"Resolution", "--resolution", "--resolution 150 --test-picture Grid -o page.pnm", "",
             "page.pnm", Outcome::SamePixels},
        Line{"ResolutionPrefix", "--res (a prefix)", "--res 100 --test-picture Grid -o page.pnm",
             "", "page.pnm", Outcome::SamePixels},
        Line{"ModeColor", "--mode", "--mode Color --test-picture 'Color pattern' -o page.pnm", "",
             "page.pnm", Outcome::SamePixels},
        Line{"ModeGray", "--mode", "--mode Gray --test-picture Grid -o page.pnm",
             "--mode gray --test-picture Grid -o page.pnm", "page.pnm", Outcome::SamePixels},
        Line{"Depth1", "--depth", "--depth 1 --test-picture Grid -o page.pnm", "", "page.pnm",
             Outcome::SamePixels},
        Line{"Area", "-l, -t, -x, -y",
             "--resolution 300 -l 10 -t 20 -x 50 -y 40 --test-picture Grid -o page.pnm", "",
             "page.pnm", Outcome::SamePixels},
        Line{"WidthPastTheDevice", "-x (past the range)",
             "--resolution 100 -x 310 -y 20 --test-picture Grid -o page.pnm", "", "page.pnm",
             Outcome::SamePixels, 0, "is beyond the scanner's largest width: using 300 mm"},
        Line{"FormatPnm", "--format=pnm", "--format=pnm --test-picture Grid -o page.pnm", "",
             "page.pnm", Outcome::SamePixels},
        Line{"FormatTiff", "--format=tiff", "--format=tiff --test-picture Grid -o page.tif", "",
             "page.tif", Outcome::SamePixels},
        Line{"FormatPng", "--format=png",
             "--format=png --mode Color --test-picture 'Color pattern' -o page.png", "", "page.png",
             Outcome::SamePixels},
        Line{"FormatJpeg", "--format=jpeg",
             "--format=jpeg --mode Color --test-picture 'Color pattern' -o page.jpg", "",
             "page.jpg", Outcome::CloseJpeg},
        Line{"FormatPdf", "--format=pdf", "--format=pdf --test-picture Grid -o page.pdf", "",
             "page.pdf", Outcome::SamePdfImage},
        Line{"Source", "--source",
             "--source 'Automatic Document Feeder' --test-picture Grid -o page.pnm", "", "page.pnm",
             Outcome::SamePixels},
        Line{"BatchCount", "-b, --batch=FORMAT, --batch-count",
             "--source 'Automatic Document Feeder' --batch=p%d.pnm --batch-count 3 "
             "--test-picture Grid",
             "", "p1.pnm p2.pnm p3.pnm", Outcome::SamePixels},
        Line{"BatchWholeFeeder", "--batch (the whole feeder)",
             "--source 'Automatic Document Feeder' --batch=p%02d.pnm", "",
             "p01.pnm p02.pnm p03.pnm p04.pnm p05.pnm p06.pnm p07.pnm p08.pnm p09.pnm p10.pnm",
             Outcome::SamePixels},
        Line{"BatchDefaultPattern", "--batch (no FORMAT)",
             "--source 'Automatic Document Feeder' --batch --batch-count 2 --format=pnm", "",
             "out1.pnm out2.pnm", Outcome::SamePixels},
        Line{"BatchStartIncrement", "--batch-start, --batch-increment",
             "--source 'Automatic Document Feeder' --batch=p%03d.pnm --batch-start 5 "
             "--batch-increment 2 --batch-count 2",
             "", "p005.pnm p007.pnm", Outcome::SamePixels},
        Line{"BatchDouble", "--batch-double",
             "--source 'Automatic Document Feeder' --batch=p%d.pnm --batch-double "
             "--batch-count 2",
             "", "p1.pnm p3.pnm", Outcome::SamePixels},
        Line{"BatchPrompt", "--batch-prompt", "--batch=p%d.pnm --batch-prompt --test-picture Grid",
             "", "p1.pnm p2.pnm", Outcome::SamePixels, 0, "", "\\n\\n"},
        Line{"Progress", "-p, --progress", "-p --test-picture Grid -o page.pnm", "", "page.pnm",
             Outcome::SamePixels},
        Line{"Verbose", "-v, --verbose", "-v --test-picture Grid -o page.pnm", "", "page.pnm",
             Outcome::SamePixels},
        Line{"DontScan", "-n, --dont-scan", "-n --test-picture Grid", "", "", Outcome::NoFiles},
        Line{"DeviceOption", "--NAME VALUE (a device option)",
             "--test-picture 'Color pattern' --mode Color --resolution 50 -o page.pnm", "",
             "page.pnm", Outcome::SamePixels},
        Line{"DeviceOptionPrefix", "--NAME VALUE (a prefix of a word)",
             "--test-picture grid -o page.pnm", "", "page.pnm", Outcome::SamePixels},
        Line{"Depth16", "--depth 16", "--depth 16 -o page.pnm", "", "", Outcome::Refused, 4,
             "--depth 16 was refused (BitsPerSample accepts 1 or 8)"},
        Line{"Test", "-T, --test", "-T", "", "", Outcome::Refused, 2, "unknown option '-T'"},
        Line{"BufferSize", "-B, --buffer-size", "-B -o page.pnm", "", "", Outcome::Refused, 2,
             "unknown option '-B'"},
        Line{"IccProfile", "-i, --icc-profile", "-i /dev/null -o page.pnm", "", "",
             Outcome::Refused, 2, "unknown option '-i'"},
        Line{"FormattedList", "-f, --formatted-device-list", "-f '%d%n'", "", "", Outcome::Refused,
             2, "unknown option '-f'"},
        Line{"BatchPrint", "--batch-print",
             "--source 'Automatic Document Feeder' --batch=p%d.pnm --batch-count 1 --batch-print",
             "", "", Outcome::Refused, 2, "unknown option '--batch-print'"},
        Line{"AcceptMd5Only", "--accept-md5-only", "--accept-md5-only -o page.pnm", "", "",
             Outcome::Refused, 2, "unknown option '--accept-md5-only'"}),
    [](const testing::TestParamInfo<Line> &info) { return info.param.name; });

// The options that print instead of scanning.
TEST_F(ScanimageLinesTest, ListNamesTheDevice) {
  const fs::path folder = FreshFolder("list");
  std::string theirs;
  std::string ours;
  ASSERT_EQ(Scanimage(folder, "-L", &theirs), 0) << theirs;
  ASSERT_EQ(Isisscan(folder, "-L", &ours), 0) << ours;
  // The two lists are worded differently, so each is searched for its own form of the same device
  // instead of being compared with the other.
  EXPECT_NE(theirs.find("`test:0' is a Noname frontend-tester"), std::string::npos) << theirs;
  EXPECT_NE(ours.find("SANE test:0 (Noname frontend-tester)  SANE device"), std::string::npos)
      << ours;
  std::printf("| `-L, --list-devices` | `scanimage -L` | `isisscan -L` | lists `%s` |\n", kScanner);
}

// Every option of the device that scanimage -A lists, isisscan -A lists
// too (the area's corners as scanimage's -l -t -x -y are tl-x ... br-y).
TEST_F(ScanimageLinesTest, AllOptionsListsTheDevicesOptions) {
  const fs::path folder = FreshFolder("all-options");
  std::string theirs;
  std::string ours;
  ASSERT_EQ(Scanimage(folder, "-A", &theirs), 0) << theirs;
  ASSERT_EQ(Isisscan(folder, "-A", &ours), 0) << ours;
  std::istringstream lines(theirs);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    // Device options stand on lines indented by four spaces and starting with two dashes.
    // Headings, descriptions and the short area options such as -l fail this test and are skipped.
    if (line.rfind("    --", 0) != 0) {
      continue;
    }
    // The name ends at the first space or bracket. In "    --mode Gray|Color" the space is at
    // index 10, so 10 - 4 = 6 characters give "--mode"; a yes/no option written
    // "--name[=(yes|no)]" stops at the bracket. With neither, the length is huge and substr takes
    // the rest of the line.
    const std::string name = line.substr(4, line.find_first_of(" [", 4) - 4);
    // The newline before and the space after tie the match to a whole name at the start of a line,
    // so "--read-delay" is not satisfied by "--read-delay-duration".
    EXPECT_NE(ours.find("\n  " + name + " "), std::string::npos) << name << "\n" << ours;
    ++count;
  }
  // Without a minimum, a change in scanimage's layout that made the loop match nothing would let
  // the test pass unnoticed.
  EXPECT_GT(count, 10) << theirs;
  std::printf("| `-A, --all-options` | `scanimage -A` | `isisscan -A` | each of the %d device "
              "options scanimage lists, with the tags and the largest area |\n",
              count);
}

TEST_F(ScanimageLinesTest, HelpAndVersionSucceed) {
  const fs::path folder = FreshFolder("help");
  // The texts are each program's own, so only success and, for isisscan, some output are required.
  for (const char *option : {"-h", "-V"}) {
    std::string theirs;
    std::string ours;
    EXPECT_EQ(Scanimage(folder, option, &theirs), 0) << theirs;
    EXPECT_EQ(Isisscan(folder, option, &ours), 0) << ours;
    EXPECT_FALSE(ours.empty());
  }
  std::printf("| `-h, --help`, `-V, --version` | `scanimage -h`, `-V` | `isisscan -h`, `-V` | "
              "isisscan's help and versions |\n");
}

// A device's own option given a value outside what it takes: scanimage's
// backend uses the nearest value it takes (and scanimage says so when it
// rounds a number), or refuses what has no nearby value. isisscan takes the
// same value, warning where scanimage does, and refuses the same values.
struct OptionValueCase {
  const char *name;
  const char *before; // options that make it active, on both lines
  const char *option;
  const char *value;
  const char *used; // the value both end with; "" when both refuse
};

void PrintTo(const OptionValueCase &c, std::ostream *out) { *out << c.option << "=" << c.value; }

// Inherits SetUp from the fixture, so the skips and the cleared settings apply to each value as
// well.
class DeviceOptionValueTest : public ScanimageLinesTest,
                              public testing::WithParamInterface<OptionValueCase> {};

// The value scanimage shows for option in its -h after the line: "[128]".
std::string ScanimageValue(const std::string &output, const std::string &option) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // The character after the name must be a space or a bracket, or a longer option beginning with
    // the same letters could be taken instead.
    if (line.rfind("    --" + option + " ", 0) == 0 ||
        line.rfind("    --" + option + "[", 0) == 0) {
      // The last bracket but "[advanced]": "[192] [advanced]".
      std::string value;
      // Looks for a space followed by a bracket, which passes over the "[=(yes|no)]" attached to a
      // name. For "[192] [advanced]" the first round stores 192 and the second keeps it. Any other
      // bracketed word replaces the value, so an option shown as [inactive] yields "inactive" and
      // fails the comparison.
      for (size_t open = line.find(" ["); open != std::string::npos;
           open = line.find(" [", open + 1)) {
        const size_t close = line.find(']', open);
        // open is the index of the space, so the text starts two further on. With open at 0 and "
        // [192]", close is 5 and 5 - 0 - 2 = 3 characters are taken.
        const std::string inside = line.substr(open + 2, close - open - 2);
        value = inside == "advanced" ? value : inside;
      }
      return value;
    }
  }
  return "";
}

// The option's value in isisscan's -A --json.
std::string IsisscanValue(const std::string &output, const std::string &option) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Error output is mixed into the JSON lines. With exceptions turned off, a line that is not
    // JSON gives a discarded value, which is_object rejects, and the search goes on.
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("type", "") == "option" &&
        entry.value("name", "") == option) {
      // The text default covers a missing key only; a value stored as a JSON number would make
      // this throw, so the helper relies on isisscan writing values as strings.
      return entry.value("value", "");
    }
  }
  return "";
}

bool SameValue(const std::string &a, const std::string &b) {
  char *endA = nullptr;
  char *endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA);
  const double y = std::strtod(b.c_str(), &endB);
  // Numbers are compared as such only if both texts are numeric to their last character. The empty
  // checks are needed because strtod on "" also stops at the terminator.
  if (!a.empty() && !b.empty() && *endA == '\0' && *endB == '\0') {
    // The tolerance is a thousandth of the expected value, and at least 0.001. A fixed-point
    // option that stores 3.83 as roughly 3.82999 therefore matches, while 191 does not pass for
    // 192, where the margin is 0.192.
    return std::fabs(x - y) <= 1e-3 * std::fmax(1.0, std::fabs(y));
  }
  return a == b;
}

TEST_P(DeviceOptionValueTest, TakesScanimagesValue) {
  const OptionValueCase &c = GetParam();
  const fs::path folder = FreshFolder(std::string("value-") + c.name);
  const std::string given = std::string(c.before) + " --" + c.option + "='" + c.value + "'";
  std::string theirs;
  std::string ours;
  // The help request comes after the option, so scanimage applies the value first and then prints
  // the options with their current settings. On the isisscan side -A --json serves the same
  // purpose, and no page needs to be scanned.
  const int theirStatus = Scanimage(folder, given + " -h", &theirs);
  const int ourStatus = Isisscan(folder, given + " -A --json", &ours);
  const bool rounded =
      theirs.find(std::string("rounded value of ") + c.option) != std::string::npos;
  const bool warned = ours.find("\"type\":\"warning\"") != std::string::npos;
  std::string result;
  // For a refusal any failing status of scanimage will do, but isisscan must give 4 and name what
  // the option accepts.
  if (c.used[0] == '\0') {
    EXPECT_NE(theirStatus, 0) << theirs;
    EXPECT_EQ(ourStatus, 4) << ours;
    EXPECT_NE(ours.find(std::string(c.option) + " accepts "), std::string::npos)
        << "the refusal says what the option takes\n"
        << ours;
    result = "refused, as scanimage";
  } else {
    // These stop the case on failure, since the output of a failed run has no current value worth
    // reading.
    ASSERT_EQ(theirStatus, 0) << theirs;
    ASSERT_EQ(ourStatus, 0) << ours;
    EXPECT_TRUE(SameValue(ScanimageValue(theirs, c.option), c.used)) << theirs;
    EXPECT_TRUE(SameValue(IsisscanValue(ours, c.option), c.used)) << ours;
    // Works in both directions: a missing warning fails, and so does one given where scanimage
    // reported no rounding.
    EXPECT_EQ(warned, rounded) << "a warning where scanimage warns\n" << ours << "\n" << theirs;
    if (warned) {
      EXPECT_NE(ours.find(std::string("using ") + c.used), std::string::npos)
          << "the warning names the value used\n"
          << ours;
    }
    result = std::string(c.used) + (warned ? ", with a warning naming it" : "");
  }
  std::printf("| `--%s %s` | `scanimage -d test:0 %s -h` | `isisscan -d DEV %s -A` | %s |\n",
              c.option, c.value, given.c_str(), given.c_str(), result.c_str());
}

// The rows cover numbers past an end, which go to that end (500 to 128, -50 to -42.17), numbers
// between permitted ones, which go to a neighbour (20 to 17, 3.3 to 3.83), and words, which match
// in any case or as the prefix of a single entry: "solid w" gives "Solid white", while "solid"
// fits more than one and is refused. An empty last field marks the refused rows, such as 5.5 for a
// whole-number option.
INSTANTIATE_TEST_SUITE_P(
    Values, DeviceOptionValueTest,
    testing::Values(
        OptionValueCase{"InTheRange", "", "ppl-loss", "64", "64"},
        OptionValueCase{"PastTheRange", "", "ppl-loss", "500", "128"},
        OptionValueCase{"BelowTheRange", "", "ppl-loss", "-3", "0"},
        OptionValueCase{"NotWhole", "", "ppl-loss", "5.5", ""},
        OptionValueCase{"NoNumber", "", "ppl-loss", "many", ""},
        OptionValueCase{"OffTheSteps", "--read-delay=yes", "read-delay-duration", "1500", "2000"},
        OptionValueCase{"PastARangeWithSteps", "--read-delay=yes", "read-delay-duration", "300000",
                        "200000"},
        OptionValueCase{"HalfAStepUp", "--enable-test-options=yes", "int-constraint-range", "191",
                        "192"},
        OptionValueCase{"OffAWordList", "--enable-test-options=yes", "int-constraint-word-list",
                        "20", "17"},
        OptionValueCase{"PastAWordList", "--enable-test-options=yes", "int-constraint-word-list",
                        "2000000000", "1073741824"},
        OptionValueCase{"FixedOffTheSteps", "--enable-test-options=yes", "fixed-constraint-range",
                        "3.3", "3.83"},
        OptionValueCase{"FixedBelowTheRange", "--enable-test-options=yes", "fixed-constraint-range",
                        "-50", "-42.17"},
        OptionValueCase{"FixedOffAWordList", "--enable-test-options=yes",
                        "fixed-constraint-word-list", "13", "12.1"},
        OptionValueCase{"FixedWord", "--enable-test-options=yes", "fixed-constraint-word-list",
                        "129.5", "129.5"},
        OptionValueCase{"WordInAnyCase", "", "test-picture", "grid", "Grid"},
        OptionValueCase{"PrefixOfOneWord", "", "test-picture", "solid w", "Solid white"},
        OptionValueCase{"PrefixOfTwoWords", "", "test-picture", "solid", ""},
        OptionValueCase{"NotAWord", "", "test-picture", "Stripes", ""},
        OptionValueCase{"LongWordPrefix", "--enable-test-options=yes",
                        "string-constraint-string-list", "sec", "Second entry"},
        OptionValueCase{"NotABool", "", "hand-scanner", "maybe", ""}),
    [](const testing::TestParamInfo<OptionValueCase> &info) { return info.param.name; });

#endif

} // namespace
} // namespace sane_test
