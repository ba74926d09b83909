// The toolkit's scanner list, where the toolkit offers one: how many
// scanners it knows, and each one's name, kind and details.
#include "export_entry.h"
#include "win32_api.h"

// Entries past this are not asked for: no toolkit lists that many, and one
// that never says "past the end" cannot keep a count running for ever.
#define SCANNER_LIST_LIMIT 65536

static_assert(ISISACQ_SCANNER_KIND_OTHER == ISIS_SCANNER_KIND_OTHER &&
                  ISISACQ_SCANNER_KIND_BUILTIN == ISIS_SCANNER_KIND_BUILTIN &&
                  ISISACQ_SCANNER_KIND_PROFILE == ISIS_SCANNER_KIND_PROFILE &&
                  ISISACQ_SCANNER_KIND_MODULE == ISIS_SCANNER_KIND_MODULE &&
                  ISISACQ_SCANNER_KIND_PROGRAM == ISIS_SCANNER_KIND_PROGRAM,
              "the API's scanner kinds are the toolkit's");
static_assert(ISISACQ_NAME_SIZE == ISIS_SCANNER_INFO_TEXT_SIZE, "names travel in one size");

// An entry of the list, in buffers of the library's own.
struct ListEntry {
  char name[ISISACQ_NAME_SIZE];
  int32_t kind;
  char details[ISISACQ_NAME_SIZE];
};

// Entry index, terminated whatever the toolkit wrote. 1, or 0 past the end.
static int32_t AskEntry(int32_t index, ListEntry *entry) {
  entry->name[0] = '\0';
  entry->details[0] = '\0';
  entry->kind = ISIS_SCANNER_KIND_OTHER;
  const int32_t found =
      isisToolkit.IsisScannerInfo(index, entry->name, &entry->kind, entry->details);
  entry->name[ISISACQ_NAME_SIZE - 1] = '\0';
  entry->details[ISISACQ_NAME_SIZE - 1] = '\0';
  if (entry->kind < ISIS_SCANNER_KIND_OTHER || entry->kind > ISIS_SCANNER_KIND_PROGRAM) {
    entry->kind = ISIS_SCANNER_KIND_OTHER;
  }
  return found == 1 && entry->name[0] != '\0' ? 1 : 0;
}

// The checks both calls begin with, in order: the toolkit, the arguments,
// then whether the toolkit lists scanners at all.
static int32_t BeginListCall(bool argumentsUsable) {
  ScanContext *context;
  const int32_t result = BeginExport(&context);
  if (result != RC_SUCCESS) {
    return result;
  }
  if (!argumentsUsable) {
    return RC_INVALID_PARAMETER;
  }
  return isisToolkit.IsisScannerInfo != nullptr ? RC_SUCCESS : RC_NOT_OFFERED;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetScannerCount(int32_t *count) {
  const int32_t result = BeginListCall(count != nullptr);
  if (result != RC_SUCCESS) {
    return result;
  }
  ListEntry entry;
  int32_t found = 0;
  while (found < SCANNER_LIST_LIMIT && AskEntry(found, &entry) == 1) {
    ++found;
  }
  *count = found;
  return RC_SUCCESS;
}

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISGetScannerInfo(int32_t index, char *nameOut,
                                                                    int32_t *kindOut,
                                                                    char *detailsOut) {
  const int32_t result =
      BeginListCall(nameOut != nullptr && index >= 0 && index < SCANNER_LIST_LIMIT);
  if (result != RC_SUCCESS) {
    return result;
  }
  ListEntry entry;
  if (AskEntry(index, &entry) == 0) {
    return RC_INVALID_PARAMETER; // past the end of the list
  }
  lstrcpynA(nameOut, entry.name, ISISACQ_NAME_SIZE);
  if (kindOut != nullptr) {
    *kindOut = entry.kind;
  }
  if (detailsOut != nullptr) {
    lstrcpynA(detailsOut, entry.details, ISISACQ_NAME_SIZE);
  }
  return RC_SUCCESS;
}
