/*
 * Settles the current scanner by a short dialogue, or from the registry's present choice when
 * nobody can be asked. The list is read once, before the first prompt, so a number means the same
 * scanner at every attempt. Only a valid number reaches SetCurrentScanner; the other ways out just
 * return a status.
 */
#include "scanner_menu.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scanner_registry.h"

#if defined(_WIN32)
#include <io.h>
#define PIX_ISATTY _isatty
#define PIX_FILENO _fileno
#else
#include <unistd.h>
#define PIX_ISATTY isatty
#define PIX_FILENO fileno
#endif

namespace isis_toolkit {

namespace {

bool OnTerminal() {
  return PIX_ISATTY(PIX_FILENO(stdin)) != 0 && PIX_ISATTY(PIX_FILENO(stderr)) != 0;
}

} // namespace

int32_t RunScannerChoice() {
  const std::string current = CurrentScanner();
  if (!OnTerminal()) {
    return current.empty() ? DRV_NO_SCANNER : 0;
  }
  const std::vector<ScannerEntry> scanners = ListScanners();
  if (scanners.empty()) {
    return DRV_NO_SCANNER;
  }
  // An answer that is no valid number shows the list again; the third one ends the loop and counts
  // as a cancel.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::fprintf(stderr, "Scanners:\n");
    for (size_t i = 0; i < scanners.size(); ++i) {
      std::fprintf(stderr, " %c %zu. %s\n", scanners[i].scanner.name == current ? '*' : ' ', i + 1,
                   scanners[i].scanner.name.c_str());
    }
    std::fprintf(stderr,
                 "Choose 1-%zu (Enter keeps the current one, q cancels): ", scanners.size());
    std::fflush(stderr);
    char line[64];
    if (std::fgets(line, sizeof(line), stdin) == nullptr) {
      return DRV_CANCELLED;
    }
    std::string answer(line);
    // Stripping the line end and trailing spaces makes "2 " a number and a line of spaces an empty
    // answer.
    while (!answer.empty() &&
           (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ')) {
      answer.pop_back();
    }
    if (answer.empty()) {
      return current.empty() ? DRV_NO_SCANNER : 0;
    }
    if (answer == "q" || answer == "Q") {
      return DRV_CANCELLED;
    }
    char *end = nullptr;
    const long number = std::strtol(answer.c_str(), &end, 10);
    // The number must use up the whole answer, so "2x" is refused. With 3 scanners, "3" picks
    // index 2, while "0" and "4" ask again.
    if (end != nullptr && *end == '\0' && number >= 1 &&
        static_cast<size_t>(number) <= scanners.size()) {
      SetCurrentScanner(scanners[static_cast<size_t>(number) - 1].scanner.name);
      return 0;
    }
  }
  return DRV_CANCELLED;
}

} // namespace isis_toolkit
