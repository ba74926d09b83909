// The folder holding PIXDFLTN.DLL, one file per platform. Kept apart from
// the toolkit's other headers: windows.h defines names that clash with the
// driver statuses.
#ifndef ISISACQ_TOOLKITS_ISIS_TOOLKIT_FOLDER_H
#define ISISACQ_TOOLKITS_ISIS_TOOLKIT_FOLDER_H

#include <string>

namespace isis_toolkit {

// Empty when the platform cannot tell.
std::string ToolkitFolder();

} // namespace isis_toolkit

#endif
