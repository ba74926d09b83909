// The scanner list comes through the library. The rest the library has no
// call for; our ISIS toolkit has (see isis_test_control.h). The tool looks
// those up at run time in the toolkit that the library has already loaded,
// so that it neither needs the toolkit to start nor fails with a toolkit
// that lacks them.
#include "toolkit_extras.h"

#include <map>

#include "isis_test_control.h"
#include "isisacq.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace isisscan {

namespace {

// name: the plain export; decorated: the stdcall name a .def might lack.
void *FindToolkitCall(const char *name, const char *decorated) {
#if defined(_WIN32)
  HMODULE module = GetModuleHandleA(ISIS_TOOLKIT_FILE_NAME);
  if (module == nullptr) {
    return nullptr;
  }
  FARPROC proc = GetProcAddress(module, name);
  if (proc == nullptr) {
    proc = GetProcAddress(module, decorated);
  }
  return reinterpret_cast<void *>(proc);
#else
  (void)decorated;
  // The toolkit's soname is its file name, so this finds the copy that the
  // library loaded, wherever it was found, and loads nothing new.
  void *module = dlopen(ISIS_TOOLKIT_FILE_NAME, RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) {
    return nullptr;
  }
  void *proc = dlsym(module, name);
  dlclose(module); // drops only the reference taken above
  return proc;
#endif
}

template <typename Proc> Proc Find(const char *name, const char *decorated) {
  return reinterpret_cast<Proc>(FindToolkitCall(name, decorated));
}

} // namespace

namespace {

// The kind of each scanner of the last list, by name.
std::map<std::string, int32_t> &ListedKinds() {
  static std::map<std::string, int32_t> kinds;
  return kinds;
}

} // namespace

bool ListScanners(std::vector<std::string> &names) {
  int32_t count = 0;
  if (D_ISISGetScannerCount(&count) != RC_SUCCESS) {
    return false;
  }
  names.clear();
  ListedKinds().clear();
  for (int32_t index = 0; index < count; ++index) {
    char name[ISISACQ_NAME_SIZE] = "";
    int32_t kind = ISISACQ_SCANNER_KIND_OTHER;
    if (D_ISISGetScannerInfo(index, name, &kind, nullptr) != RC_SUCCESS) {
      break; // the list changed under the reading
    }
    names.emplace_back(name);
    ListedKinds()[name] = kind;
  }
  return true;
}

// A reason text the toolkit writes into a buffer, by the call's names.
std::string ReasonFrom(const char *name, const char *decorated) {
  using ReasonProc = int32_t(ISIS_CALL *)(char *buffer, int32_t size);
  auto reasonOf = Find<ReasonProc>(name, decorated);
  if (reasonOf == nullptr) {
    return "";
  }
  char reason[1024] = "";
  reasonOf(reason, static_cast<int32_t>(sizeof(reason)));
  reason[sizeof(reason) - 1] = '\0';
  return reason;
}

std::string LastLoadError() { return ReasonFrom("IsisLastLoadError", "IsisLastLoadError@8"); }

std::string LastStoreError() { return ReasonFrom("IsisLastStoreError", "IsisLastStoreError@8"); }

std::string LastZoneError() { return ReasonFrom("IsisLastZoneError", "IsisLastZoneError@8"); }

void DisableTrace() {
  using TraceEnableProc = void(ISIS_CALL *)(int32_t on);
  auto traceEnable = Find<TraceEnableProc>("IsisTraceEnable", "IsisTraceEnable@4");
  if (traceEnable != nullptr) {
    traceEnable(0);
  }
}

std::string ToolkitVersion() {
  using VersionProc = const char *(ISIS_CALL *)(void);
  auto version = Find<VersionProc>("IsisToolkitVersion", "IsisToolkitVersion@0");
  const char *text = version != nullptr ? version() : nullptr;
  return text != nullptr && text[0] != '\0' ? text : "unknown";
}

} // namespace isisscan

namespace isisscan {

std::string ProfileFolder() { return ReasonFrom("IsisGetProfileFolder", "IsisGetProfileFolder@8"); }

std::string SettingsFolder() {
  return ReasonFrom("IsisGetSettingsFolder", "IsisGetSettingsFolder@8");
}

bool SetCurrentScanner(const std::string &name) {
  using SetProc = int32_t(ISIS_CALL *)(const char *name);
  auto set = Find<SetProc>("IsisSetCurrentScanner", "IsisSetCurrentScanner@4");
  return set != nullptr && set(name.c_str()) == 1;
}

ScannerKind KindOf(const std::string &name) {
  const auto listed = ListedKinds().find(name);
  const int32_t kind = listed != ListedKinds().end() ? listed->second : ISISACQ_SCANNER_KIND_OTHER;
  switch (kind) {
  case ISISACQ_SCANNER_KIND_BUILTIN:
    return ScannerKind::Virtual;
  case ISISACQ_SCANNER_KIND_PROFILE:
    return ScannerKind::Profile;
  case ISISACQ_SCANNER_KIND_MODULE:
    return ScannerKind::Sane; // the one driver module there is
  default:
    return ScannerKind::Driver;
  }
}

const char *KindName(ScannerKind kind) {
  switch (kind) {
  case ScannerKind::Virtual:
    return "virtual";
  case ScannerKind::Sane:
    return "SANE device";
  case ScannerKind::Profile:
    return "profile";
  case ScannerKind::Driver:
    break;
  }
  return "driver";
}

} // namespace isisscan
