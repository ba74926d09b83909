// What isisscan prints: progress text or JSON lines on stdout, errors on
// stderr (and as JSON objects with --json), and the exit status.
#ifndef ISISSCAN_REPORT_H
#define ISISSCAN_REPORT_H

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace isisscan {

// Exit statuses of the tool: one cause, one status, whatever the mode. The
// help text and the man page print this table.
enum ExitStatus {
  kExitSuccess = 0,
  kExitScanner = 1,   // the library, the toolkit or the scanner failed
  kExitUsage = 2,     // bad command line
  kExitOutput = 3,    // an output file could not be written, or the format does not fit
  kExitRefused = 4,   // a tag value the scanner refuses or the library cannot scan
  kExitNoScanner = 5, // no ISIS toolkit, or no scanner of that name
  kExitBlank = 6,     // --single --skip-blank: the page was blank, no file written
  kExitInterrupted = 130
};

// The exit status for a failed result code of any step: output errors are
// the imaging toolkit's codes and the library's format and file-name
// refusals; a page layout the library cannot hold and a refused tag are
// refused settings; a missing toolkit or scanner is no scanner; everything
// else is the scanner's.
ExitStatus ClassifyResult(int32_t result);

// "RC_FEEDER_EMPTY (-165): no page is waiting in the feeder".
std::string DescribeResult(int32_t result);

// One JSON object of the output, its members in the order they are added.
using Json = nlohmann::ordered_json;

// A file name as members of object: "key": the name, and where the name is
// not UTF-8 (the line then shows U+FFFD for some bytes) also "keyHex": its
// bytes in hexadecimal, so that the file can be found again.
void AddFileName(Json &object, const std::string &key, const std::string &name);

// Seconds as the output gives them, to the millisecond.
double Milliseconds(double seconds);

class Report {
public:
  Report(bool quiet, bool json) : quiet_(quiet), json_(json) {}

  bool json() const { return json_; }
  // Progress and informational text is printed.
  bool verbose() const { return !quiet_ && !json_; }

  // An informational line, in text mode only.
  void Info(const std::string &line) const;
  // One JSON object on its own line. Text that is not UTF-8 (scanner and
  // file names are bytes) keeps its valid parts, each other byte U+FFFD.
  void JsonLine(const Json &object) const;
  // A failure of a library call: "isisscan: <what>: <result description>"
  // on stderr, and an error object with --json. For a file-library code the
  // library's text of which file failed and why follows on its own line
  // (member fileError), when it has one; for RC_DRIVER_ERROR the toolkit's
  // text of why it stopped the zone (member zoneError), when it did.
  void Failure(const std::string &what, int32_t result, ExitStatus status,
               const Json &members = Json::object()) const;
  // A failure without a result code, with extra JSON members ("choices")
  // after the message; the text on stderr is what alone.
  void Failure(const std::string &what, ExitStatus status,
               const Json &members = Json::object()) const;
  // Something the user must know that does not fail the run: "isisscan:
  // warning: <what>" on stderr, and a warning object with --json.
  void Warning(const std::string &what) const;

private:
  bool quiet_;
  bool json_;
};

} // namespace isisscan

#endif
