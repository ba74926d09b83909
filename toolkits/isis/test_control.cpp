// The exported test controls (isis_test_control.h).
#include <cstring>

#include "message_trace.h"
#include "scanner_registry.h"
#include "stall_time.h"
#include "thread_errors.h"
#include "toolkit_places.h"

using namespace isis_toolkit;

namespace {

// Gives C callers access to the toolkit's internal functions, checking raw pointers, indexes and
// lengths here before passing each request on. Scanner names go through NameFits, or are cut to
// the limit by Answer when they belong to a scripted answer. Text answers leave through CopyOut,
// which refuses what does not fit, or CopyCut, which shortens it. No state is kept here, so
// locking is left to the functions called.
constexpr size_t kNameLimit = 255;
// The folder setters refuse a length equal to this, so the longest path they take is 4095
// characters, or 4096 bytes with its terminator.
constexpr size_t kPathLimit = 4096;

bool NameFits(const char *name) {
  // Reads at most 256 bytes: 255 characters pass, while a result of 256 means that no terminator
  // was found in time.
  return name != nullptr && strnlen(name, kNameLimit + 1) <= kNameLimit;
}

int32_t CopyOut(const std::string &text, char *buffer, int32_t size) {
  // The sign is tested before the cast, which would turn a negative size into a huge one. An
  // answer of 0 means either a failed copy or an empty text.
  if (size <= 0 || !CopyText(text, buffer, static_cast<size_t>(size))) {
    return 0;
  }
  return static_cast<int32_t>(text.size());
}

// As much of text as fits.
int32_t CopyCut(std::string text, char *buffer, int32_t size) {
  // Leaves room for the terminator: ten characters for a buffer of 8 are cut to 7, and 7 is
  // returned.
  if (size > 0 && text.size() >= static_cast<size_t>(size)) {
    text.resize(static_cast<size_t>(size) - 1);
  }
  return CopyOut(text, buffer, size);
}

ScriptedAnswer Answer(int32_t status, const char *name) {
  ScriptedAnswer answer;
  answer.status = status;
  // Only a non-null name sets hasName, which keeps "no name" apart from an empty name. A long name
  // is cut to 255 characters, as the scripting calls return nothing that could report a refusal.
  if (name != nullptr) {
    answer.hasName = true;
    answer.name.assign(name, strnlen(name, kNameLimit));
  }
  return answer;
}

} // namespace

extern "C" {

int32_t ISIS_CALL IsisTraceCount(void) { return TraceCount(); }
int32_t ISIS_CALL IsisTraceRead(int32_t index, IsisTraceEntry *entry) {
  return TraceRead(index, entry) ? 1 : 0;
}
void ISIS_CALL IsisTraceClear(void) { TraceClear(); }
void ISIS_CALL IsisTraceEnable(int32_t on) { TraceEnable(on != 0); }

const char *ISIS_CALL IsisToolkitVersion(void) { return ISIS_TOOLKIT_VERSION; }

int32_t ISIS_CALL IsisRegisterDriver(const char *scannerName, IsisDriverProc proc,
                                     void *driverData) {
  // NameFits must come first, because it rejects the null pointer that the next test would read
  // through.
  if (!NameFits(scannerName) || scannerName[0] == '\0' || proc == nullptr) {
    return 0;
  }
  return RegisterDriver(scannerName, proc, driverData) ? 1 : 0;
}

int32_t ISIS_CALL IsisUnregisterDriver(const char *scannerName) {
  if (!NameFits(scannerName)) {
    return 0;
  }
  return UnregisterDriver(scannerName) ? 1 : 0;
}

int32_t ISIS_CALL IsisSetCurrentScanner(const char *scannerName) {
  if (scannerName == nullptr) {
    ResetCurrentScanner();
    return 1;
  }
  if (!NameFits(scannerName)) {
    return 0;
  }
  SetCurrentScanner(scannerName);
  return 1;
}

void ISIS_CALL IsisScriptChoice(int32_t status, const char *scannerName) {
  PushChoiceScript(Answer(status, scannerName));
}

void ISIS_CALL IsisScriptGetScanName(int32_t status, const char *name) {
  PushGetNameScript(Answer(status, name));
}

void ISIS_CALL IsisClearScripts(void) { ClearScripts(); }

int32_t ISIS_CALL IsisScannerName(int32_t index, char *name) {
  std::string found;
  if (name == nullptr || index < 0 || !ScannerNameAt(static_cast<size_t>(index), &found)) {
    return 0;
  }
  return CopyText(found, name, 256) ? 1 : 0;
}

int32_t ISIS_CALL IsisScannerInfo(int32_t index, char *name, int32_t *kind, char *details) {
  ListedScanner scanner;
  if (name == nullptr || kind == nullptr || details == nullptr || index < 0 ||
      !ScannerInfoAt(static_cast<size_t>(index), &scanner)) {
    return 0;
  }
  // The name must fit whole, while the details may be cut. Kind and details are written only after
  // this copy succeeds.
  if (!CopyText(scanner.name, name, ISIS_SCANNER_INFO_TEXT_SIZE)) {
    return 0;
  }
  *kind = scanner.kind;
  CopyCut(scanner.details, details, ISIS_SCANNER_INFO_TEXT_SIZE);
  return 1;
}

int32_t ISIS_CALL IsisSetProfileFolder(const char *folder) {
  if (folder != nullptr && strnlen(folder, kPathLimit) >= kPathLimit) {
    return 0;
  }
  OverrideProfileFolder(folder);
  return 1;
}

int32_t ISIS_CALL IsisSetSettingsFolder(const char *folder) {
  if (folder != nullptr && strnlen(folder, kPathLimit) >= kPathLimit) {
    return 0;
  }
  OverrideSettingsFolder(folder);
  return 1;
}

int32_t ISIS_CALL IsisSetDriverFolder(const char *folder) {
  if (folder != nullptr && strnlen(folder, kPathLimit) >= kPathLimit) {
    return 0;
  }
  OverrideDriverFolder(folder);
  return 1;
}

int32_t ISIS_CALL IsisGetDriverFolder(char *buffer, int32_t size) {
  return CopyOut(DriverFolder(), buffer, size);
}

int32_t ISIS_CALL IsisGetProfileFolder(char *buffer, int32_t size) {
  return CopyOut(ProfileFolder(), buffer, size);
}

int32_t ISIS_CALL IsisGetSettingsFolder(char *buffer, int32_t size) {
  return CopyOut(SettingsFolder(), buffer, size);
}

int32_t ISIS_CALL IsisLastLoadError(char *buffer, int32_t size) {
  return CopyCut(LoadError(), buffer, size);
}

int32_t ISIS_CALL IsisLastStoreError(char *buffer, int32_t size) {
  return CopyCut(StoreError(), buffer, size);
}

void ISIS_CALL IsisSetZoneStallTime(int32_t milliseconds) { OverrideStallMillis(milliseconds); }

// The cast keeps the value: IsisSetZoneStallTime passes 32-bit numbers, and StallMillis limits the
// environment's seconds so that the product fits.
int32_t ISIS_CALL IsisGetZoneStallTime(void) { return static_cast<int32_t>(StallMillis()); }

int32_t ISIS_CALL IsisLastZoneError(char *buffer, int32_t size) {
  return CopyCut(ZoneError(), buffer, size);
}

} // extern "C"
