#include "report.h"

#include <cstdio>

#include "imaging_access.h"
#include "imaging_toolkit.h"
#include "isisacq.h"

namespace isisscan {

ExitStatus ClassifyAcquireResult(int32_t result) {
  switch (result) {
  case RC_INVALID_FORMAT:
  case RC_INVALID_PARAMETER:
    return kExitOutput;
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

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out + "\"";
}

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

void Report::JsonLine(const std::string &members) const {
  std::printf("{%s}\n", members.c_str());
  std::fflush(stdout); // a script reading the pipe sees each page as it ends
}

void Report::Failure(const std::string &what, int32_t result, ExitStatus status) const {
  // The code says what failed, the file library's text which file and why.
  // The text is asked for a file-library code only: it outlives later
  // successes, so for any other failure it would tell of an older one.
  std::string fileError = IsFileLibraryResult(result) ? FileLibraryErrorText() : std::string();
  std::fprintf(stderr, "isisscan: %s: %s\n", what.c_str(), DescribeResult(result).c_str());
  if (!fileError.empty()) {
    std::fprintf(stderr, "isisscan: %s\n", fileError.c_str());
  }
  if (json_) {
    JsonLine("\"type\":\"error\",\"message\":" + JsonString(what) + ",\"result\":" +
             std::to_string(result) + ",\"name\":" + JsonString(D_ISISResultName(result)) +
             ",\"text\":" + JsonString(D_ISISResultText(result)) +
             (fileError.empty() ? std::string() : ",\"fileError\":" + JsonString(fileError)) +
             ",\"exitStatus\":" + std::to_string(status));
  }
}

void Report::Failure(const std::string &what, ExitStatus status) const {
  std::fprintf(stderr, "isisscan: %s\n", what.c_str());
  if (json_) {
    JsonLine("\"type\":\"error\",\"message\":" + JsonString(what) +
             ",\"exitStatus\":" + std::to_string(status));
  }
}

} // namespace isisscan
