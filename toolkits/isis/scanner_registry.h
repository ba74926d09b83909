// The scanners the toolkit knows and the current choice: the scanners of
// the toolkit's own modules (the virtual scanner: the built-in one and the
// profiles), then those of the driver folder's modules, then the drivers
// the program registered; a name appears once, and a registered driver
// takes the place of any scanner of its name. Also the scripted answers of
// the scanner choice. Guarded by one mutex of its own; no driver or module
// is called with it held.
#ifndef ISISACQ_TOOLKITS_ISIS_SCANNER_REGISTRY_H
#define ISISACQ_TOOLKITS_ISIS_SCANNER_REGISTRY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver_modules.h"
#include "isis_test_control.h"

namespace isis_toolkit {

// A scanner of the list as the toolkit describes it (IsisScannerInfo).
struct ListedScanner {
  std::string name;
  int32_t kind = ISIS_SCANNER_KIND_OTHER;
  std::string details;
};

// How a scanner name resolves: a driver module's scanner, or a driver the
// program registered (module null).
struct ScannerEntry {
  ModuleScanner scanner;
  IsisDriverProc proc = nullptr; // registered
  void *data = nullptr;
};

// Where the modules are and what they are given, as the toolkit's folders
// stand now.
std::vector<std::string> ModuleFolders();
ModulePlaces CurrentModulePlaces();

// The whole list, asking each module once.
std::vector<ScannerEntry> ListScanners();
// Entry index of the list, into *name: false past the end. Index 0 lists
// afresh; later indexes answer from the list that index 0 made (until a
// driver is registered or unregistered, or a folder changes), so that
// going through the list from 0 up asks the modules once.
bool ScannerNameAt(size_t index, std::string *name);
// The same entry, described: its name, kind and details.
bool ScannerInfoAt(size_t index, ListedScanner *scanner);
// The entry of that name.
std::optional<ScannerEntry> FindScanner(const std::string &name);
bool RegisterDriver(const std::string &name, IsisDriverProc proc, void *data);
bool UnregisterDriver(const std::string &name);

std::string CurrentScanner();
void SetCurrentScanner(const std::string &name);
void ResetCurrentScanner(); // back to the environment's or the built-in one

struct ScriptedAnswer {
  int32_t status = 0;
  bool hasName = false;
  std::string name;
};
void PushChoiceScript(const ScriptedAnswer &answer);
void PushGetNameScript(const ScriptedAnswer &answer);
std::optional<ScriptedAnswer> PopChoiceScript();
std::optional<ScriptedAnswer> PopGetNameScript();
void ClearScripts();

} // namespace isis_toolkit

#endif
