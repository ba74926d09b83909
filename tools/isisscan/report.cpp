#include "report.h"

#include <cmath>
#include <cstdio>

#include "imaging_access.h"
#include "imaging_toolkit.h"
#include "isisacq.h"
#include "toolkit_extras.h"

namespace isisscan {

ExitStatus ClassifyResult(int32_t result) {
  switch (result) {
  case RC_INVALID_FORMAT:
  case RC_INVALID_PARAMETER:
    return kExitOutput;
  case RC_BAD_BITS_PER_PIXEL:
  case RC_TAG_FAILED:
    return kExitRefused;
  case RC_ISIS_UNAVAILABLE:
  case RC_NO_SCANNER:
    return kExitNoScanner;
  default:
    break;
  }
#define ISISSCAN_IMAGING_CASE(name, value, text)                                                   \
  if (result == (value) && result != IMG_OK) {                                                     \
    return kExitOutput;                                                                            \
  }
  IMAGING_ERROR_CODES(ISISSCAN_IMAGING_CASE)
#undef ISISSCAN_IMAGING_CASE
  return kExitScanner;
}

std::string DescribeResult(int32_t result) {
  return std::string(D_ISISResultName(result)) + " (" + std::to_string(result) +
         "): " + D_ISISResultText(result);
}

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (2 to 4 bytes),
// or 0 when the bytes there are not one.
size_t Utf8SequenceAt(const std::string &text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || at + length > text.size()) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  const unsigned char second = byte(at + 1);
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

} // namespace

void AddFileName(Json &object, const std::string &key, const std::string &name) {
  object[key] = name;
  bool utf8 = true;
  for (size_t at = 0; at < name.size() && utf8; ++at) {
    if (static_cast<unsigned char>(name[at]) >= 0x80) {
      const size_t length = Utf8SequenceAt(name, at);
      utf8 = length != 0;
      at += length == 0 ? 0 : length - 1;
    }
  }
  if (!utf8) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : name) {
      hex += kDigits[static_cast<unsigned char>(c) >> 4];
      hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    object[key + "Hex"] = hex;
  }
}

double Milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

namespace {

// The code is the file library's (IMG_ERR_..., -2001 to -2099).
bool IsFileLibraryResult(int32_t result) { return result <= -2001 && result >= -2099; }

// The file library's account of this thread's last failed file operation,
// naming the file and the system's reason; "" when it has none.
std::string FileLibraryErrorText() {
  char text[1024] = "";
  FileLastErrorText(text, static_cast<int32_t>(sizeof(text)));
  text[sizeof(text) - 1] = '\0';
  return text;
}

} // namespace

void Report::Info(const std::string &line) const {
  if (verbose()) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

void Report::JsonLine(const Json &object) const {
  const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout); // a script reading the pipe sees each page as it ends
}

void Report::Failure(const std::string &what, int32_t result, ExitStatus status,
                     const Json &members) const {
  // The code says what failed, the file library's text which file and why.
  // The text is asked for a file-library code only: it outlives later
  // successes, so for any other failure it would tell of an older one.
  const std::string fileError =
      IsFileLibraryResult(result) ? FileLibraryErrorText() : std::string();
  // A zone the toolkit stopped itself is the library's RC_DRIVER_ERROR; the
  // toolkit says why (its text is cleared by every zone).
  const std::string zoneError = result == RC_DRIVER_ERROR ? LastZoneError() : std::string();
  std::fprintf(stderr, "isisscan: %s: %s\n", what.c_str(), DescribeResult(result).c_str());
  for (const std::string *reason : {&fileError, &zoneError}) {
    if (!reason->empty()) {
      std::fprintf(stderr, "isisscan: %s\n", reason->c_str());
    }
  }
  if (json_) {
    Json error = {{"type", "error"},
                  {"message", what},
                  {"result", result},
                  {"name", D_ISISResultName(result)},
                  {"text", D_ISISResultText(result)}};
    error.update(members);
    if (!fileError.empty()) {
      error["fileError"] = fileError;
    }
    if (!zoneError.empty()) {
      error["zoneError"] = zoneError;
    }
    error["exitStatus"] = static_cast<int>(status);
    JsonLine(error);
  }
}

void Report::Failure(const std::string &what, ExitStatus status, const Json &members) const {
  std::fprintf(stderr, "isisscan: %s\n", what.c_str());
  if (json_) {
    Json error = {{"type", "error"}, {"message", what}};
    error.update(members);
    error["exitStatus"] = static_cast<int>(status);
    JsonLine(error);
  }
}

void Report::Warning(const std::string &what) const {
  std::fprintf(stderr, "isisscan: warning: %s\n", what.c_str());
  if (json_) {
    JsonLine({{"type", "warning"}, {"message", what}});
  }
}

} // namespace isisscan
