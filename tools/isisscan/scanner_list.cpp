// The library has no call that lists scanners; our ISIS toolkit does
// (IsisScannerName). The tool looks it up at run time in the toolkit that the
// library has already loaded, so that it neither needs the toolkit to start
// nor fails with a toolkit that lacks the call.
#include "scanner_list.h"

#include "isis_test_control.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace isisscan {

namespace {

using ScannerNameProc = int32_t(ISIS_CALL *)(int32_t index, char *name);

ScannerNameProc FindScannerNameCall() {
#if defined(_WIN32)
  HMODULE module = GetModuleHandleA(ISIS_TOOLKIT_FILE_NAME);
  if (module == nullptr) {
    return nullptr;
  }
  FARPROC proc = GetProcAddress(module, "IsisScannerName");
  if (proc == nullptr) {
    proc = GetProcAddress(module, "IsisScannerName@8");
  }
  return reinterpret_cast<ScannerNameProc>(reinterpret_cast<void *>(proc));
#else
  // The toolkit's soname is its file name, so this finds the copy that the
  // library loaded, wherever it was found.
  void *module = dlopen(ISIS_TOOLKIT_FILE_NAME, RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) {
    return nullptr;
  }
  auto proc = reinterpret_cast<ScannerNameProc>(dlsym(module, "IsisScannerName"));
  dlclose(module); // drops only the reference taken above
  return proc;
#endif
}

} // namespace

bool ListScanners(std::vector<std::string> &names) {
  ScannerNameProc scannerName = FindScannerNameCall();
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

} // namespace isisscan
