// The imaging toolkit's exclusive mode (FileSetExclusiveMode in our toolkit's
// imaging_access.h): the file library then gives a new file its name only
// where the name is free, so that a run without --overwrite never replaces a
// file, not even one another run makes meanwhile. The call is not one of
// the toolkit's operations: it is looked up at run time in the module that
// holds FileSaveBitmap, so that isisscan runs with a toolkit without it.
#ifndef ISISSCAN_EXCLUSIVE_FILES_H
#define ISISSCAN_EXCLUSIVE_FILES_H

namespace isisscan {

// Turns the calling thread's exclusive mode on or off; false when the
// toolkit has no such mode (its files are then replaced as before).
bool SetExclusiveFiles(bool on);

} // namespace isisscan

#endif
