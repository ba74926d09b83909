// The library has no call for these; our ISIS toolkit has (see
// isis_test_control.h). The tool looks them up at run time in the toolkit
// that the library has already loaded, so that it neither needs the toolkit
// to start nor fails with a toolkit that lacks them.
#include "toolkit_extras.h"

#include "isis_test_control.h"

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

bool ListScanners(std::vector<std::string> &names) {
  using ScannerNameProc = int32_t(ISIS_CALL *)(int32_t index, char *name);
  auto scannerName = Find<ScannerNameProc>("IsisScannerName", "IsisScannerName@8");
  if (scannerName == nullptr) {
    return false;
  }
  names.clear();
  char name[256];
  for (int32_t index = 0; index < 100000; ++index) {
    name[0] = '\0';
    if (scannerName(index, name) == 0) {
      break;
    }
    name[sizeof(name) - 1] = '\0';
    names.emplace_back(name);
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

ScannerKind KindOf(const std::string &name) {
  if (name == ISIS_BUILTIN_SCANNER_NAME) {
    return ScannerKind::Virtual;
  }
  if (name.compare(0, 5, "SANE ") == 0) {
    return ScannerKind::Sane;
  }
  return ScannerKind::Profile;
}

const char *KindName(ScannerKind kind) {
  switch (kind) {
  case ScannerKind::Virtual:
    return "virtual";
  case ScannerKind::Sane:
    return "SANE device";
  case ScannerKind::Profile:
    break;
  }
  return "profile";
}

} // namespace isisscan
