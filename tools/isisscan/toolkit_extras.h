// What our ISIS toolkit offers beyond the toolkit contract, where the loaded
// toolkit has it: the scanner list, why a driver load or a store of its
// settings failed, and the message trace switch. Every call degrades to "not offered" with another
// toolkit.
#ifndef ISISSCAN_TOOLKIT_EXTRAS_H
#define ISISSCAN_TOOLKIT_EXTRAS_H

#include <cstdint>
#include <string>
#include <vector>

namespace isisscan {

// Names of the scanners the toolkit knows (D_ISISGetScannerCount and
// D_ISISGetScannerInfo). false when the toolkit offers no list: the list is
// then unknown, not empty.
bool ListScanners(std::vector<std::string> &names);

// The toolkit's reason for the calling thread's last failed driver load
// (IsisLastLoadError); "" when it gives none.
std::string LastLoadError();

// The toolkit's reason why the calling thread's last storing of a driver's
// settings failed (IsisLastStoreError); "" when it stored them, or says
// nothing.
std::string LastStoreError();

// The toolkit's reason why it stopped the calling thread's last zone itself
// (IsisLastZoneError: a page past its size, a read that stalled); "" when
// it did not, or says nothing.
std::string LastZoneError();

// Turns the toolkit's in-memory message trace off (IsisTraceEnable), which a
// long batch would otherwise fill.
void DisableTrace();

// The toolkit's version (IsisToolkitVersion); "unknown" when the toolkit is
// not loaded or has no such call.
std::string ToolkitVersion();

// The folder of scanner profiles (IsisGetProfileFolder); "" when the toolkit
// does not say.
std::string ProfileFolder();

// The folder drivers store their settings in (IsisGetSettingsFolder); ""
// when the toolkit does not say.
std::string SettingsFolder();

// Makes name the toolkit's current choice (IsisSetCurrentScanner); false
// when the toolkit has no such call or refuses the name.
bool SetCurrentScanner(const std::string &name);

// What a scanner of the last list is, as the toolkit described it: built
// in, a profile, a device of the SANE bridge module, or another driver.
enum class ScannerKind { Virtual, Profile, Sane, Driver };
ScannerKind KindOf(const std::string &name);
const char *KindName(ScannerKind kind);

} // namespace isisscan

#endif
