/* The pipe element ISISData2DRAV. */
#ifndef ISISACQ_ELEMENT_ELEMENT_H
#define ISISACQ_ELEMENT_ELEMENT_H

#include "isis_toolkit.h"
#include "isisacq.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the ISIS toolkit with the element's record as pipe. Returns 0
 * for a handled message, a negative status on failure, or the toolkit's
 * default handling of a message passed on. */
ISISACQ_EXTERN int32_t ISIS_CALL ISISData2DRAV(PipeHandle pipe, uint32_t message, IsisParam wparam,
                                               IsisParam lparam);

#ifdef __cplusplus
}
#endif

#endif
