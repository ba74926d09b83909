/*
 * Prints the scanner list, resolves a typed scanner name to one the toolkit knows, and carries the
 * chosen scanner between runs in a one-line file. RunList and MatchScannerName both start from
 * ListScanners and read its false result as "list unknown", which is not the same as an empty
 * list. KeepChoice writes the file that RestoreChoice reads, so the path from ChoiceFile and the
 * one-line format must stay the same for both.
 */
#include "scanners.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "file_commit.h"
#include "isis_test_control.h"
#include "isisacq.h"
#include "options.h"
#include "toolkit_extras.h"

namespace isisscan {

namespace {

std::string CurrentScanner() {
  char current[256] = "";
  // A failed call may leave text in the buffer, so it is emptied and callers see "" for no current
  // scanner.
  if (D_ISISSelect(nullptr, current) != RC_SUCCESS) {
    current[0] = '\0';
  }
  current[sizeof(current) - 1] = '\0';
  return current;
}

std::string Quoted(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names) {
    text += (text.empty() ? "'" : ", '") + name + "'";
  }
  return text.empty() ? "none" : text;
}

std::string ProgramFolder() {
  char path[4096] = "";
#if defined(_WIN32)
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
  // A return equal to the buffer size means the path was cut off, so it is treated like a failure
  // and leaves text empty.
  std::string text(path, length < sizeof(path) ? length : 0);
  const size_t slash = text.find_last_of("\\/");
#else
  // readlink adds no terminating zero and returns -1 on failure, so the string is built from the
  // length alone.
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string text(path, length > 0 ? static_cast<size_t>(length) : 0);
  const size_t slash = text.rfind('/');
#endif
  // Without a path the fallback words still read properly inside the sentence of
  // ToolkitSearchText.
  return slash == std::string::npos ? std::string("the program's folder") : text.substr(0, slash);
}

} // namespace

int RunList(const Report &report) {
  const std::string current = CurrentScanner();
  std::vector<std::string> names;
  if (!ListScanners(names)) {
    // A toolkit without a scanner list: only the current choice is known.
    if (current.empty()) {
      report.Failure("the ISIS toolkit offers no scanner list and no scanner is chosen",
                     kExitNoScanner);
      return kExitNoScanner;
    }
    names.push_back(current);
  }
  const std::string profiles = ProfileFolder();
  // The kind column starts after the longest name (at least 32 columns in).
  size_t width = 32;
  for (const std::string &name : names) {
    width = std::max(width, name.size());
  }
  for (const std::string &name : names) {
    const bool isCurrent = name == current;
    const ScannerKind kind = KindOf(name);
    if (report.json()) {
      Json scanner = {
          {"type", "scanner"}, {"name", name}, {"current", isCurrent}, {"kind", KindName(kind)}};
      if (kind == ScannerKind::Profile && !profiles.empty()) {
        scanner["profileFolder"] = profiles;
      } else if (kind == ScannerKind::Sane) {
        // "SANE <device> (<vendor> <model>)", as the bridge names them.
        std::string device = name.substr(5);
        // The last " (" splits the name: "SANE d:1 (V M)" leaves "d:1 (V M)", 9 characters with
        // open at 3, so the device is "d:1" and the model is the 3 characters from 5, "V M".
        const size_t open = device.rfind(" (");
        const bool hasModel = open != std::string::npos && device.back() == ')';
        const std::string model =
            hasModel ? device.substr(open + 2, device.size() - open - 3) : std::string();
        scanner["device"] = hasModel ? device.substr(0, open) : device;
        if (hasModel) {
          scanner["model"] = model;
        }
      }
      report.JsonLine(scanner);
    } else {
      // Printed directly and not through Info, so the list appears even when the report is quiet.
      std::printf("%s %-*s  %s\n", isCurrent ? "*" : " ", static_cast<int>(width), name.c_str(),
                  KindName(kind));
    }
  }
  std::fflush(stdout);
  return kExitSuccess;
}

int MatchScannerName(const Report &report, const std::string &given, std::string &name) {
  // Set first, so name holds the text as given on every return except a single match that differs
  // in case.
  name = given;
  std::vector<std::string> names;
  if (!ListScanners(names)) {
    return kExitSuccess;
  }
  std::vector<std::string> matches;
  for (const std::string &known : names) {
    // An exact match wins at once, even after matches by case: with "Scan" and "SCAN" listed,
    // "SCAN" is accepted but "scan" is ambiguous.
    if (known == given) {
      return kExitSuccess;
    }
    if (Lower(known) == Lower(given)) {
      matches.push_back(known);
    }
  }
  if (matches.size() == 1) {
    name = matches[0];
    return kExitSuccess;
  }
  const bool ambiguous = matches.size() > 1;
  const std::vector<std::string> &offered = ambiguous ? matches : names;
  const std::string what =
      ambiguous ? "the scanner name '" + given + "' fits several scanners: " + Quoted(offered)
                : "no scanner is named '" + given + "'; the scanners are " + Quoted(offered);
  report.Failure(what, kExitNoScanner, {{"scanners", offered}});
  return kExitNoScanner;
}

namespace {

std::string ChoiceFile() {
  const std::string folder = SettingsFolder();
  return folder.empty() ? "" : (std::filesystem::path(folder) / "isisscan-scanner").string();
}

} // namespace

void RestoreChoice() {
  const char *chosen = std::getenv(ISIS_ENV_SCANNER);
  const std::string file = ChoiceFile();
  // A scanner named in the environment takes precedence over the saved one; a variable set to
  // nothing counts as unset.
  if ((chosen != nullptr && chosen[0] != '\0') || file.empty()) {
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::string name;
  // A missing or empty file fails here and leaves the current choice alone.
  if (std::getline(in, name) && !name.empty()) {
    SetCurrentScanner(name); // a name the toolkit no longer knows fails at its load
  }
}

std::string KeepChoice(const std::string &name) {
  const std::string file = ChoiceFile();
  if (file.empty()) {
    // With no settings folder there is nowhere to save, and that is not reported as an error.
    return "";
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
  bool taken = false;
  return CommitFile(file, true, &taken, [&name](FILE *out) -> std::string {
    return std::fprintf(out, "%s\n", name.c_str()) < 0 ? "cannot write the name" : "";
  });
}

std::string ToolkitSearchText() {
#if defined(_WIN32)
  const char *path = std::getenv("PATH");
  return std::string(ISIS_TOOLKIT_FILE_NAME) + " was not found beside the program (" +
         ProgramFolder() + ") nor in the system folders and PATH" +
         (path != nullptr ? " (" + std::string(path) + ")" : std::string());
#else
  const char *path = std::getenv("LD_LIBRARY_PATH");
  return std::string(ISIS_TOOLKIT_FILE_NAME) + " was not found (or did not load) beside the " +
         "program (" + ProgramFolder() + ") nor on the loader's search path (" +
         (path != nullptr && path[0] != '\0' ? "LD_LIBRARY_PATH " + std::string(path) + ", then "
                                             : std::string()) +
         "the system's library folders)";
#endif
}

} // namespace isisscan
