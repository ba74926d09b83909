// The toolkit's message trace is off until a program turns it on; a test
// that reads it starts it afresh here.
#ifndef ISISACQ_TESTS_SUPPORT_TOOLKIT_TRACE_H
#define ISISACQ_TESTS_SUPPORT_TOOLKIT_TRACE_H

#include "isis_test_control.h"

// An empty trace that records from now on.
inline void StartTrace() {
  IsisTraceEnable(1);
  IsisTraceClear();
}

#endif
