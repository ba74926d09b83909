// The folder holding PIXDFLTN.DLL and the user's configuration folder, one
// file per platform. Kept apart from the toolkit's other headers: windows.h
// defines names that clash with the driver statuses.
#ifndef ISISACQ_TOOLKITS_ISIS_TOOLKIT_FOLDER_H
#define ISISACQ_TOOLKITS_ISIS_TOOLKIT_FOLDER_H

#include <string>

namespace isis_toolkit {

// Empty when the platform cannot tell.
std::string ToolkitFolder();
// The user's configuration folder: on Windows %APPDATA%; elsewhere
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the
// home folder of the user's account when HOME is unset). Empty when the
// platform cannot tell.
std::string UserConfigFolder();

} // namespace isis_toolkit

#endif
