// How long a zone's read may bring nothing before the toolkit cancels it.
#ifndef ISISACQ_TOOLKITS_ISIS_STALL_TIME_H
#define ISISACQ_TOOLKITS_ISIS_STALL_TIME_H

#include <cstdint>

namespace isis_toolkit {

// In milliseconds (0: for ever): the override, else ISIS_ZONE_STALL_SECONDS,
// else the default. An override below 0 goes back to the environment.
void OverrideStallMillis(int64_t milliseconds);
int64_t StallMillis();

} // namespace isis_toolkit

#endif
