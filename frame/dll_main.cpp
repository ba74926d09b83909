// The library entry point: the slot, the loading thread's record, the ISIS
// toolkit with its nine entry points, and the imaging toolkit's extras.
#include "dll_main.h"

#include "imaging_extras.h"
#include "isisacq.h"
#include "scan_context.h"

// Resolves one entry point into its field of isisToolkit.
template <typename Proc> static bool Resolve(Proc *field, const char *name) {
  *field = reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(toolkitModule, name)));
  return *field != nullptr;
}

// Loads PIXDFLTN.DLL once. A toolkit that lacks any of the nine entry points
// counts as unavailable, so no export ever calls one that did not resolve.
static void LoadIsisToolkit(void) {
  toolkitModule = LoadLibraryA(ISIS_TOOLKIT_FILE_NAME);
  if (toolkitModule == nullptr) {
    return;
  }
  IsisEntryPoints *e = &isisToolkit;
  bool complete = Resolve(&e->PixDrvUnload, "PixDrvUnload");
  complete &= Resolve(&e->PixRunZone, "PixRunZone");
  complete &= Resolve(&e->PixDrvInitialize, "PixDrvInitialize");
  complete &= Resolve(&e->PixDrvLoad, "PixDrvLoad");
  complete &= Resolve(&e->PixDrvGetScanName, "PixDrvGetScanName");
  complete &= Resolve(&e->PixDrvSetScanName, "PixDrvSetScanName");
  complete &= Resolve(&e->PixDrvUnloadPipe, "PixDrvUnloadPipe");
  complete &= Resolve(&e->PixDrvLoadInitPipe, "PixDrvLoadInitPipe");
  complete &= Resolve(&e->PixDrvDefault, "PixDrvDefault");
  if (!complete) {
    FreeLibrary(toolkitModule);
    toolkitModule = nullptr;
    *e = IsisEntryPoints{};
    return;
  }
  // Beyond the nine: found where the toolkit has it, never required.
  if (!Resolve(&e->IsisScannerInfo, ISIS_SCANNER_INFO_NAME)) {
    (void)Resolve(&e->IsisScannerInfo, ISIS_SCANNER_INFO_DECORATED);
  }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  switch (reason) {
  case DLL_PROCESS_ATTACH:
    libraryInstance = instance;
    if (CreateScanContext(1, instance) == 0) {
      return FALSE;
    }
    FindImagingExtras();
    LoadIsisToolkit();
    return TRUE;
  case DLL_THREAD_ATTACH:
    return CreateScanContext(0, instance) == 1 ? TRUE : FALSE;
  case DLL_THREAD_DETACH:
    ReleaseScanContext(0);
    return TRUE;
  case DLL_PROCESS_DETACH:
    if (toolkitModule != nullptr) {
      FreeLibrary(toolkitModule);
      toolkitModule = nullptr;
      isisToolkit = IsisEntryPoints{};
    }
    // The detaching thread's record goes too, so that loading and unloading
    // the library repeatedly does not leave one record behind each time.
    ReleaseScanContext(0);
    ReleaseScanContext(1);
    ForgetImagingExtras();
    return TRUE;
  default:
    return TRUE;
  }
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_IsISISAvailable(void) {
  (void)FetchScanContext();
  return toolkitModule != nullptr ? 1 : 0;
}
