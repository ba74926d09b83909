// The toolkit's list of scanners, where the toolkit offers one.
#ifndef ISISSCAN_SCANNER_LIST_H
#define ISISSCAN_SCANNER_LIST_H

#include <string>
#include <vector>

namespace isisscan {

// Names of the scanners the loaded ISIS toolkit knows, through its
// IsisScannerName call. Returns false when the toolkit has no such call (the
// list is then unknown, not empty).
bool ListScanners(std::vector<std::string> &names);

} // namespace isisscan

#endif
