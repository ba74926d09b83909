/* Driver statuses turned into result codes. */
#ifndef ISISACQ_FRAME_RESULT_CODES_H
#define ISISACQ_FRAME_RESULT_CODES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Maps a nonzero driver or toolkit status to a result code; the first
 * matching rule wins and everything unlisted is RC_DRIVER_ERROR. */
int32_t MapDriverStatus(int32_t status);

#ifdef __cplusplus
}
#endif

#endif
