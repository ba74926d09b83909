// Plays a sequence of the library's exported calls decoded from the input:
// the scanner report of D_ISISSelect, loads of a few seeded profiles and the
// built-in scanner (and of names that do not exist), unloads, tag setters
// and getters with chosen tags and values, the choice, count and step
// queries, a progress callback (that checks, calls back in or clears
// itself), single-page and batch acquisitions with chosen flags, formats,
// file names and callbacks (that go on, stop early or call back into the
// library), and imaging-toolkit failures injected on chosen calls. Every result must be a code the
// header documents; after each input no driver is loaded and no storage, file descriptor or output
// file is left behind.
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "fuzz_toolkit.h"
#include "imaging_test_control.h"
#include "isis_test_control.h"
#include "isisacq.h"

namespace {

// The virtual scanner makes every byte of a page, so batches of pages near
// 1 MiB took most of the inputs' time; pages up to this size still span
// several strips.
constexpr int64_t kMaxFuzzPageBytes = int64_t(64) << 10;
constexpr int kMaxCalls = 64;

// Small scanners, so that a batch costs little: a grey feeder, a colour
// feeder with zone and message faults, a 1-bit scanner that reports
// compressed data and whose dialog changes a tag.
const char *const kProfiles[][2] = {
    {"grey.json", R"({"name": "Fuzz Grey", "feeder": 4,
      "tags": {"ImageWidth": {"value": 64, "step": 4}, "ImageLength": 40,
               "BitsPerSample": {"value": 8, "choices": [1, 4, 8, 16]}},
      "blocks": {"fixed": 100}})"},
    {"colour.json", R"({"name": "Fuzz Colour", "feeder": 3,
      "tags": {"ImageWidth": {"value": 48, "step": 1}, "ImageLength": 20,
               "SamplesPerPixel": {"value": 3, "choices": [1, 3]},
               "PhotometricInterpretation": 2,
               "PlanarConfiguration": {"value": 5000, "choices": [1, 2, 5000, 3]}},
      "blocks": {"list": [7, 300, 1]},
      "faults": [{"zone": 2, "cutAfter": 500},
                 {"zone": 3, "status": -4437},
                 {"message": "MSG_SET_TAG", "tag": "BitsPerSample", "status": -4400, "times": 1}]})"},
    {"bilevel.json", R"({"name": "Fuzz Bilevel", "feeder": 2,
      "tags": {"ImageWidth": {"value": 100, "step": 8}, "ImageLength": 30,
               "BitsPerSample": {"value": 1, "choices": [1, 8]},
               "Compression": {"value": 1, "choices": [1, 3, 4]}},
      "dialog": {"answer": "accept", "set": {"BitsPerSample": 8}},
      "faults": [{"zone": 2, "failAfter": 100, "status": -4426, "times": 1}]})"},
};

std::string scratch, profiles, settings, output;
std::string startFolder; // where libFuzzer's relative paths lead

const char *ScannerName(Input &in) {
  static const std::string tooLong(300, 'S');
  const char *names[] = {
      "Fuzz Grey",       "Fuzz Colour", "Fuzz Bilevel",  ISIS_BUILTIN_SCANNER_NAME,
      "No Such Scanner", nullptr,       tooLong.c_str(), ""};
  return in.Pick(names);
}

uint32_t TagNumber(Input &in) {
  const uint32_t tags[] = {256,  257,  258,  259,  262,  275,   277,        282,
                           283,  284,  286,  287,  1281, 1282,  1283,       1284,
                           1293, 1295, 1300, 1404, 0,    65535, 0xFFFFFFFFu};
  return in.Pick(tags);
}

int32_t TagValue(Input &in) {
  uint8_t choice = in.Byte();
  const int32_t values[] = {TAG_VALUE_DEFAULT,
                            0,
                            1,
                            2,
                            3,
                            4,
                            8,
                            16,
                            24,
                            5000,
                            50,
                            100,
                            200,
                            300,
                            1700,
                            2200,
                            -1,
                            INT32_MIN,
                            INT32_MAX,
                            65535,
                            65536,
                            33};
  constexpr size_t count = sizeof(values) / sizeof(values[0]);
  return choice < count ? values[choice] : choice == 255 ? in.Long() : choice - count;
}

// Bytes of a page at the loaded scanner's current tags, or -1 when they
// cannot be read.
int64_t CurrentPageBytes() {
  int32_t width = 0, height = 0, bits = 0, samples = 0;
  if (D_ISISGetTagLong(256, &width) != RC_SUCCESS || D_ISISGetTagLong(257, &height) != RC_SUCCESS ||
      D_ISISGetTagShort(258, &bits) != RC_SUCCESS ||
      D_ISISGetTagShort(277, &samples) != RC_SUCCESS) {
    return -1;
  }
  if (width < 0 || height < 0 || bits < 0 || samples < 0) {
    return -1;
  }
  return int64_t(width) * height * bits * samples / 8;
}

// What the page callback does, chosen per batch.
struct Batch {
  uint8_t mode = 0;   // 0 go on, 1 stop with 0, 2 stop with -7, 3 stop with INT32_MIN, 4 call in
  int32_t stopAt = 1; // page to stop at
  int32_t lastPage = 0;
  bool toFiles = false;
};

int32_t ISISACQ_CALL OnPage(ToolkitBitmap *bitmap, int32_t pageNumber, const char *fileName,
                            intptr_t userData) {
  auto *batch = reinterpret_cast<Batch *>(userData);
  if (bitmap == nullptr || fileName == nullptr || pageNumber != batch->lastPage + 1) {
    fuzz_support::Fail("callback arguments", pageNumber);
  }
  if (!batch->toFiles && fileName[0] != 0) {
    fuzz_support::Fail("a file name without file output", pageNumber);
  }
  batch->lastPage = pageNumber;
  if (batch->mode == 4) {
    // Calls back in: unloading and acquiring are refused while the batch
    // runs, loading finds the driver loaded; the tag accessors stay usable.
    ToolkitBitmap inner{};
    if (D_ISISAcquire(nullptr, &inner, 0) != RC_BUSY || D_ISISLoadDriver(nullptr) != RC_SUCCESS ||
        D_ISISUnloadDriver() != RC_BUSY ||
        D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0, nullptr,
                           nullptr, 0) != RC_BUSY) {
      fuzz_support::Fail("a call during a batch was not refused", pageNumber);
    }
    if ((inner.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
      fuzz_support::Fail("a refused acquisition left storage", pageNumber);
    }
    int32_t value = 0;
    fuzz_support::Check(D_ISISGetTagLong(256, &value), "D_ISISGetTagLong in a callback");
    fuzz_support::Check(D_ISISSetTagShort(1293, pageNumber & 1), "D_ISISSetTagShort in a callback");
  }
  if (pageNumber < batch->stopAt) {
    return 1;
  }
  switch (batch->mode) {
  case 1:
    return fuzz_support::StopWithPage(bitmap, 0);
  case 2:
    return fuzz_support::StopWithPage(bitmap, -7);
  case 3:
    return fuzz_support::StopWithPage(bitmap, INT32_MIN);
  default:
    return 1;
  }
}

// What the progress callback checks and does, chosen by the input.
struct Progress {
  uint8_t mode = 0; // 0 checks only, 1 also calls in, 2 also clears itself
  int32_t lastPage = 0;
  int64_t lastBytes = 0;
};
Progress progress;

// Within one acquisition pages only go up and a page's bytes never go back.
void ISISACQ_CALL OnProgress(int32_t page, int64_t bytesSoFar, int64_t bytesExpected,
                             intptr_t userData) {
  auto *seen = reinterpret_cast<Progress *>(userData);
  if (page < 1 || page < seen->lastPage || bytesSoFar < 0 || bytesExpected < 0 ||
      (page == seen->lastPage && bytesSoFar < seen->lastBytes)) {
    fuzz_support::Fail("progress arguments", page);
  }
  seen->lastPage = page;
  seen->lastBytes = bytesSoFar;
  if (seen->mode == 1) {
    ToolkitBitmap inner{};
    if (D_ISISAcquire(nullptr, &inner, 0) != RC_BUSY || D_ISISLoadDriver(nullptr) != RC_SUCCESS) {
      fuzz_support::Fail("a call from the progress callback was not refused", page);
    }
    int32_t value = 0;
    fuzz_support::Check(D_ISISGetTagLong(257, &value), "D_ISISGetTagLong in progress");
  } else if (seen->mode == 2) {
    fuzz_support::Check(D_ISISSetProgressCallback(nullptr, 0), "D_ISISSetProgressCallback");
  }
}

void SetProgress(Input &in) {
  const uint8_t choice = in.Byte() % 4;
  progress = Progress{};
  progress.mode = choice;
  fuzz_support::Check(D_ISISSetProgressCallback(choice == 3 ? nullptr : OnProgress,
                                                reinterpret_cast<intptr_t>(&progress)),
                      "D_ISISSetProgressCallback");
}

// The choice, count and step queries: a success gives an answer in range, a
// failure leaves the answer as it was.
void QueryChoices(Input &in) {
  const uint32_t tag = TagNumber(in);
  const uint8_t which = in.Byte();
  const int32_t indexes[] = {0, 1, 2, 5, 65532, 65533, 0xFFFD, -1, INT32_MAX};
  const int32_t index = in.Pick(indexes);
  constexpr int32_t kUntouched = 0x5EED;
  int32_t answer = kUntouched;
  int32_t *out = (which & 4) != 0 ? nullptr : &answer;
  int32_t result = 0;
  switch (which % 3) {
  case 0:
    result = fuzz_support::Check(D_ISISGetTagChoiceCount(tag, out), "D_ISISGetTagChoiceCount");
    if (result == RC_SUCCESS && (answer < 0 || answer > 65535)) {
      fuzz_support::Fail("a choice count outside 0..65535", answer);
    }
    break;
  case 1:
    result = fuzz_support::Check(D_ISISGetTagChoice(tag, index, out), "D_ISISGetTagChoice");
    break;
  default:
    result = fuzz_support::Check(D_ISISGetTagStep(tag, out), "D_ISISGetTagStep");
    if (result == RC_SUCCESS && answer < 1) {
      fuzz_support::Fail("a step below 1", answer);
    }
    break;
  }
  if (result == RC_SUCCESS && out == nullptr) {
    fuzz_support::Fail("a query without an answer pointer succeeded", which);
  }
  if (result != RC_SUCCESS && answer != kUntouched) {
    fuzz_support::Fail("a failed query changed its answer", answer);
  }
}

void AcquireMulti(Input &in) {
  Batch batch;
  uint8_t how = in.Byte();
  batch.mode = how % 5;
  batch.stopAt = 1 + (how >> 5);
  uint32_t flags = in.Byte() & 3;
  const int32_t formats[] = {FILE_FORMAT_AUTO, 3, 17, 25, 27, 29, 87, 0, -1, 9999};
  int32_t format = in.Pick(formats);
  int32_t singleFile = in.Byte() & 1;
  static const std::string tooLong = output + "/" + std::string(300, 'n') + ".tif";
  const std::string names[] = {output + "/scan.tif", output + "/page", output + "/none/x.tif",
                               tooLong, ""};
  uint8_t nameChoice = in.Byte() % 6;
  const char *fileName = nameChoice < 5 ? names[nameChoice].c_str() : nullptr;
  bool withCallback = in.Byte() & 1;
  batch.toFiles = (flags & ACQ_NO_FILE_OUTPUT) == 0;

  // A relative name (the empty one) is taken from the current folder: the
  // batch runs in the scratch output folder, so its files are checked there.
  if (chdir(output.c_str()) != 0) {
    fuzz_support::Fail("cannot enter the output folder", errno);
  }
  int32_t pages = -12345;
  int32_t result =
      D_ISISAcquireMulti(nullptr, fileName, flags, format, singleFile, &pages,
                         withCallback ? OnPage : nullptr, reinterpret_cast<intptr_t>(&batch));
  if (chdir(startFolder.c_str()) != 0) {
    fuzz_support::Fail("cannot go back to the starting folder", errno);
  }
  bool callbackValue = withCallback && result < 1 &&
                       ((batch.mode == 1 && result == 0) || (batch.mode == 2 && result == -7) ||
                        (batch.mode == 3 && result == INT32_MIN));
  if (!callbackValue) {
    fuzz_support::Check(result, "D_ISISAcquireMulti");
  }
}

void AcquireOne(Input &in) {
  ToolkitBitmap bitmap{};
  bool noBitmap = (in.Byte() & 7) == 0;
  uint32_t flags = in.Byte() & 1;
  int32_t result = fuzz_support::Check(D_ISISAcquire(nullptr, noBitmap ? nullptr : &bitmap, flags),
                                       "D_ISISAcquire");
  if (result == RC_SUCCESS) {
    if ((bitmap.flags & TOOLKIT_BITMAP_OWNS_STORAGE) == 0 || bitmap.data == nullptr) {
      fuzz_support::Fail("a scanned page without storage", 0);
    }
    KernelFreeBitmap(&bitmap);
  } else if ((bitmap.flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
    fuzz_support::Fail("a failed scan left storage in the bitmap", result);
  }
}

// Every operation that can fail on its own; KernelFreeBitmap is left out, as
// a free that does nothing leaves its storage behind whatever the caller does.
void InjectFault(Input &in) {
  const char *operations[] = {"KernelMemAlloc",
                              "KernelMemCalloc",
                              "KernelCreateBitmap",
                              "KernelPutBitmapRow",
                              "KernelAccessBitmap",
                              "KernelReleaseBitmap",
                              "KernelSetBitmapPalette",
                              "KernelConvertColorRes",
                              "ImageInvert",
                              "ImageCombinePlanes",
                              "FileSaveBitmap",
                              "FileRawBegin",
                              "FileRawWrite",
                              "FileRawEnd",
                              "FileWrite"};
  const char *operation = in.Pick(operations);
  int32_t nth = 1 + in.Byte() % 8;
  const int32_t codes[] = {-2001, -2002, -2007, -2008, -2099};
  ImagingFailCall(operation, nth, in.Pick(codes));
}

void Play(Input &in) {
  for (int call = 0; call < kMaxCalls && !in.Done(); ++call) {
    const uint8_t op = in.Byte() % 13;
    switch (op) {
    case 0: {
      char name[256];
      fuzz_support::Check(D_ISISSelect(nullptr, name), "D_ISISSelect");
      break;
    }
    case 1:
      fuzz_support::Check(D_ISISLoadDriver(ScannerName(in)), "D_ISISLoadDriver");
      break;
    case 2:
      fuzz_support::Check(D_ISISUnloadDriver(), "D_ISISUnloadDriver");
      break;
    case 3: {
      uint32_t tag = TagNumber(in);
      fuzz_support::Check(D_ISISSetTagLong(tag, TagValue(in)), "D_ISISSetTagLong");
      break;
    }
    case 4: {
      uint32_t tag = TagNumber(in);
      fuzz_support::Check(D_ISISSetTagShort(tag, TagValue(in)), "D_ISISSetTagShort");
      break;
    }
    case 5: {
      uint32_t tag = TagNumber(in);
      int32_t value = TagValue(in);
      bool null = value == 33;
      fuzz_support::Check(D_ISISGetTagLong(tag, null ? nullptr : &value), "D_ISISGetTagLong");
      break;
    }
    case 6: {
      uint32_t tag = TagNumber(in);
      int32_t value = TagValue(in);
      bool null = value == 33;
      fuzz_support::Check(D_ISISGetTagShort(tag, null ? nullptr : &value), "D_ISISGetTagShort");
      break;
    }
    case 7:
    case 8: {
      // Scans only pages that stay small; an unloaded driver answers at once.
      int64_t pageBytes = CurrentPageBytes();
      int32_t probe = 0;
      bool loaded = D_ISISGetTagLong(256, &probe) != RC_DRIVER_NOT_LOADED;
      if (loaded && (pageBytes < 0 || pageBytes > kMaxFuzzPageBytes)) {
        in.Byte();
        break;
      }
      progress.lastPage = 0;
      progress.lastBytes = 0;
      if (op == 7) {
        AcquireOne(in);
      } else {
        AcquireMulti(in);
      }
      break;
    }
    case 9:
      InjectFault(in);
      break;
    case 11:
      QueryChoices(in);
      break;
    case 12:
      SetProgress(in);
      break;
    default:
      fuzz_support::Check(
          D_ISISSetScanOptions(in.Byte() & 1 ? nullptr : reinterpret_cast<void *>(0x1234)),
          "D_ISISSetScanOptions");
      break;
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  scratch = fuzz_support::ScratchFolder("api");
  startFolder = std::filesystem::current_path().string();
  profiles = scratch + "/profiles";
  settings = scratch + "/settings";
  output = scratch + "/out";
  std::filesystem::create_directories(profiles);
  std::filesystem::create_directories(settings);
  std::filesystem::create_directories(output);
  for (const auto &profile : kProfiles) {
    fuzz_support::WriteFile(profiles + "/" + profile[0],
                            reinterpret_cast<const uint8_t *>(profile[1]), strlen(profile[1]));
  }
  IsisTraceEnable(0);
  IsisSetProfileFolder(profiles.c_str());
  IsisSetSettingsFolder(settings.c_str());
  fuzz_support::UseNoDriverModules(scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fuzz_support::Leftovers before;
  Input in{data, size};
  Play(in);

  ImagingClearFaults();
  D_ISISSetProgressCallback(nullptr, 0);
  int32_t unloaded = fuzz_support::Check(D_ISISUnloadDriver(), "D_ISISUnloadDriver");
  if (unloaded != RC_SUCCESS && unloaded != RC_DRIVER_NOT_LOADED) {
    fuzz_support::Fail("the driver does not unload", unloaded);
  }
  fuzz_support::CheckNothingLeft(before);
  // No temporary or partial file may stay beside the outputs.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(output, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.find(".part") != std::string::npos) {
      fuzz_support::Fail("a temporary output file stays", 0);
    }
  }
  fuzz_support::EmptyFolder(output);
  fuzz_support::EmptyFolder(settings);
  return 0;
}
