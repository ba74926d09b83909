/*
 * Runs a prompt loop: each pass prints the tag table afresh, reads one line, turns it into a --set
 * argument and applies it at once, so the next table shows what the driver now holds.
 */
#include "settings_screen.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace isisscan {

bool SettingsScreenAvailable() {
#if defined(_WIN32)
  return false;
#else
  // The table goes to standard output, the prompt to standard error and the answers come from
  // standard input.
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
#endif
}

int RunSettingsScreen(const Report &report, TagSteps &tags) {
  for (;;) {
    const int shown = tags.Show();
    if (shown != kExitSuccess) {
      return shown;
    }
    std::fprintf(stderr, "\nChange a tag or option as NAME VALUE (XResolution 300, "
                         "test-picture Grid); Enter scans, q cancels: ");
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line) || line == "q" || line == "Q") {
      report.Failure("the settings screen was cancelled; nothing was scanned", kExitScanner);
      return kExitScanner;
    }
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (name.empty()) {
      return kExitSuccess;
    }
    std::string value;
    // The rest of the line is the value, inner spaces included: "test-picture Grid" becomes
    // "--set=test-picture=Grid".
    std::getline(words >> std::ws, value);
    // Each change is a --set of its own: checked, reported, kept.
    Options change;
    std::string argument = "--set=" + name + "=" + value;
    char program[] = "isisscan";
    char *argv[] = {program, argument.data(), nullptr};
    const std::string problem = ParseOptions(2, argv, change);
    if (!problem.empty()) {
      report.Warning(problem);
      continue;
    }
    // A refusal is reported and puts back only its own change; the screen
    // goes on.
    TagSteps once(report);
    // Applied through the caller's tags, a refusal would also put back the --set values that
    // object had already recorded.
    once.Apply(change);
  }
}

} // namespace isisscan
