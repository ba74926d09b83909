// The scanner choice of PixDrvSetScanName when no script is queued.
#ifndef ISISACQ_TOOLKITS_ISIS_SCANNER_MENU_H
#define ISISACQ_TOOLKITS_ISIS_SCANNER_MENU_H

#include <cstdint>

namespace isis_toolkit {

// On a terminal (stdin and stderr both): a numbered menu on stderr, answered
// on stdin: a number chooses, an empty line keeps the current choice, "q" or
// end of input cancels (DRV_CANCELLED). Without a terminal: keeps the current
// choice and answers 0, or DRV_NO_SCANNER when there is none.
int32_t RunScannerChoice();

} // namespace isis_toolkit

#endif
