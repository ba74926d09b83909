// A first look at the library: is the ISIS toolkit there, and what do the
// calls answer without a scanner driver loaded.
#include <stdio.h>

#include "isisacq.h"

int main() {
  int32_t available = D_IsISISAvailable();
  printf("ISIS toolkit PIXDFLTN.DLL: %s\n", available ? "loaded" : "not found");
  int32_t result = D_ISISUnloadDriver();
  printf("D_ISISUnloadDriver without a driver: %d %s (%s)\n", result, D_ISISResultName(result),
         D_ISISResultText(result));
  return available ? 0 : 1;
}
