// What the targets that run our ISIS toolkit share.
#ifndef ISISACQ_FUZZ_FUZZ_TOOLKIT_H
#define ISISACQ_FUZZ_FUZZ_TOOLKIT_H

#include <filesystem>
#include <string>

#include "isis_test_control.h"

namespace fuzz_support {

// Points the toolkit at an empty driver folder inside scratch: the machine's
// own scanners (a SANE bridge beside the toolkit would list them) are slow
// to list and keep descriptors open.
inline void UseNoDriverModules(const std::string &scratch) {
  const std::string drivers = scratch + "/drivers";
  std::filesystem::create_directories(drivers);
  IsisSetDriverFolder(drivers.c_str());
}

} // namespace fuzz_support

#endif
