// The imaging toolkit's optional operations, looked up by name in the module
// that holds KernelMemAlloc, never imported: the library loads beside a
// toolkit that has only the sixteen operations it imports.
#include "imaging_extras.h"

#include "win32_api.h"

ImagingExtras imagingExtras = {};

// Looks a function up under its plain name, then its stdcall-decorated one.
static void *LookUp(HMODULE module, const char *plain, const char *decorated) {
  FARPROC proc = GetProcAddress(module, plain);
  if (proc == nullptr) {
    proc = GetProcAddress(module, decorated);
  }
  return reinterpret_cast<void *>(proc);
}

void FindImagingExtras(void) {
  imagingExtras = ImagingExtras{};
  HMODULE module = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&KernelMemAlloc), &module) == FALSE ||
      module == nullptr) {
    return;
  }
  imagingExtras.fileRawAbort = reinterpret_cast<FileRawAbortProc>(
      LookUp(module, IMAGING_FILE_RAW_ABORT_NAME, IMAGING_FILE_RAW_ABORT_DECORATED));
  auto reports = reinterpret_cast<ImagingReportsResultsProc>(
      LookUp(module, IMAGING_REPORTS_RESULTS_NAME, IMAGING_REPORTS_RESULTS_DECORATED));
  imagingExtras.reportsResults = reports != nullptr && reports() == 1 ? 1 : 0;
}

void ForgetImagingExtras(void) { imagingExtras = ImagingExtras{}; }

int32_t ReportedResult(int32_t r) { return imagingExtras.reportsResults != 0 ? r : 1; }
