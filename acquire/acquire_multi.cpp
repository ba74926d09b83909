// Multi-page acquisition: a zone per page until the feeder runs dry or the
// caller's callback stops the batch, each page into its file.
#include "element_buffer.h"
#include "export_entry.h"
#include "file_naming.h"
#include "result_codes.h"

namespace {

// Zones in a row that deliver no page (a driver that skips blank sheets
// delivers nothing for them) before the batch ends: more than any feeder
// holds, so a driver that keeps saying a page waits cannot hang the batch.
const int32_t kMaxEmptyZones = 1000;

// Everything a batch keeps on the stack for the call.
struct Batch {
  ScanContext *context;
  ElementBuffer buffer;
  ToolkitBitmap pageBitmap;
  char baseName[FILE_NAME_BUFFER_SIZE];
  char extension[FILE_NAME_BUFFER_SIZE];
  char pageFileName[FILE_NAME_BUFFER_SIZE];
  uint32_t feedStatus;
};

IsisParam Address(void *value) { return reinterpret_cast<IsisParam>(value); }

void FreePage(ToolkitBitmap *page) {
  if ((page->flags & TOOLKIT_BITMAP_OWNS_STORAGE) != 0) {
    (void)KernelFreeBitmap(page);
  }
}

// Every return once the element is loaded: the element goes, and so does a
// page the batch still holds that no callback was given.
int32_t Finish(Batch *batch, int32_t result) {
  DetachAndUnloadElement(batch->context, &batch->buffer);
  FreePage(&batch->pageBitmap);
  batch->context->acquisition.acquiring = 0;
  return result;
}

// The callback stopped the batch: the page it was given is the caller's
// now (it may have kept a copy of the record), and is not freed.
int32_t FinishKeepingPage(Batch *batch, int32_t result) {
  DetachAndUnloadElement(batch->context, &batch->buffer);
  batch->context->acquisition.acquiring = 0;
  return result;
}

int32_t AskNextPage(Batch *batch) {
  return SendToDriver(batch->context, MSG_NEXT_PAGE, 1, Address(&batch->feedStatus));
}

bool PageWaiting(const Batch *batch) { return (batch->feedStatus & ISIS_FEED_PAGE_READY) != 0; }

// The callback said stop: a scanner with tag 1293 on is told to drop the
// pages still waiting, and pagesOut receives its answer.
int32_t StopEarly(Batch *batch, int32_t callbackResult, int32_t *pagesOut) {
  TagSnapshot *tags = &batch->context->tags;
  if (tags->tag1293 == 1) {
    tags->tag1293 = 0;
    (void)SendToDriver(batch->context, MSG_SET_TAG, ISIS_TAG_1293, 0);
    const int32_t cancelled = SendToDriver(batch->context, MSG_CANCEL_PAGES, 0, 0);
    if (pagesOut != nullptr) {
      *pagesOut = cancelled;
    }
  }
  return FinishKeepingPage(batch, callbackResult);
}

// The element's own failure, when it recorded one (pageStatus neither 1, no
// failure, nor 0, element never initialised); else 1.
int32_t ElementFailure(const ScanContext *context) {
  const int32_t pageStatus = context->page.pageStatus;
  return pageStatus != 1 && pageStatus != 0 ? pageStatus : 1;
}

// What a zone left beside its page: 1 when nothing failed, else the code
// that ends the batch. The element's failure comes before the zone's own
// status; a page begun and never ended fails even a zone that claims
// success.
int32_t ZoneOutcome(const ScanContext *context, int32_t status) {
  const int32_t failure = ElementFailure(context);
  if (failure != 1) {
    return failure;
  }
  if (status < 0) {
    return MapDriverStatus(status);
  }
  return context->page.pageOpen == 0 ? 1 : RC_DRIVER_ERROR;
}

int32_t RunZone(Batch *batch) {
  ScanContext *context = batch->context;
  context->page.pagesStartedInZone = 0;
  context->page.pagesCompletedInZone = 0;
  return isisToolkit.PixRunZone(&context->driverPipe, batch->buffer.transfer, TRANSFER_BUFFER_SIZE);
}

} // namespace

extern "C" ISISACQ_EXTERN int32_t ISISACQ_CALL D_ISISAcquireMulti(
    void *window, const char *fileName, uint32_t flags, int32_t format, int32_t singleFile,
    int32_t *pagesOut, PageCallback callback, intptr_t userData) {
  ScanContext *context;
  const int32_t entry = BeginExport(&context);
  if (entry != RC_SUCCESS) {
    return entry;
  }
  // Before anything is touched: a nested batch must not reset the running
  // one's page status.
  if (RefuseWhileAcquiring(context) != RC_SUCCESS) {
    return RC_BUSY;
  }
  context->page.pageStatus = 0;
  if (context->driverPipe.loaded == 0) {
    return RC_DRIVER_NOT_LOADED;
  }
  context->page.singleFile = singleFile;

  Batch batch;
  batch.context = context;
  batch.baseName[0] = '\0';
  batch.extension[0] = '\0';
  batch.pageFileName[0] = '\0';
  const bool fileOutput = (flags & ACQ_NO_FILE_OUTPUT) == 0;
  const bool numbered = fileOutput && singleFile == 0;
  if (fileOutput) {
    // A name is refused, not cut, when it or page 1's numbered name does not
    // fit its buffer: a shortened name would write another file.
    if (fileName == nullptr || SplitFileName(fileName, batch.baseName, batch.extension) == 0) {
      return RC_INVALID_PARAMETER;
    }
    if (numbered &&
        PageFileNameLength(batch.baseName, batch.extension, 1) >= FILE_NAME_BUFFER_SIZE) {
      return RC_INVALID_PARAMETER;
    }
  }
  context->acquisition.acquiring = 1; // from the dialog on, the driver may call back
  if (RunSettingsDialog(context, window, flags) == RC_CANCELLED) {
    context->acquisition.acquiring = 0;
    return RC_CANCELLED;
  }

  batch.pageBitmap = ToolkitBitmap{};
  LoadElement(context, &batch.buffer, &batch.pageBitmap);
  (void)SendToDriver(context, MSG_GET_TAG, ISIS_TAG_COMPRESSION,
                     Address(&context->tags.compression));
  int32_t outputFormat;
  if (ChooseOutputFormat(context->tags.compression, format, &outputFormat) == 0) {
    return Finish(&batch, RC_INVALID_FORMAT);
  }
  context->page.outputFormat = outputFormat;
  if (numbered) {
    (void)MakePageFileName(batch.pageFileName, batch.baseName, batch.extension, 1);
  } else if (fileOutput) {
    lstrcpynA(batch.pageFileName, fileName, FILE_NAME_BUFFER_SIZE);
  }
  context->page.outputFileName = batch.pageFileName;

  batch.feedStatus = 0;
  (void)SendToDriver(context, MSG_GET_TAG, ISIS_TAG_1283, Address(&batch.feedStatus));
  if ((batch.feedStatus & ISIS_FEED_HAS_FEEDER) != 0) {
    (void)AskNextPage(&batch);
    if (!PageWaiting(&batch)) {
      return Finish(&batch, RC_FEEDER_EMPTY);
    }
  } else {
    // No feeder to ask: scan one page as if it were waiting.
    batch.feedStatus = ISIS_FEED_PAGE_READY;
  }

  context->acquisition.acquisitionMode = ACQUISITION_MULTI;
  int32_t pageNumber = 1;
  int32_t nextPage = 0;
  int32_t emptyZones = 0;
  while (PageWaiting(&batch)) {
    const int32_t status = RunZone(&batch);
    const int32_t outcome = ZoneOutcome(context, status);
    const bool delivered = context->page.pagesCompletedInZone == 1;
    if (!delivered && (outcome != 1 || context->page.pagesStartedInZone != 0)) {
      return Finish(&batch, outcome != 1 ? outcome : RC_DRIVER_ERROR);
    }
    if (!delivered) {
      // No page began: no number, no callback, no file; the feeder is asked
      // again.
      if (++emptyZones >= kMaxEmptyZones) {
        return Finish(&batch, RC_DRIVER_ERROR);
      }
    } else {
      emptyZones = 0;
      // A whole page is reported even when the zone failed after it (a
      // second page refused, the driver's own failure): its file is there.
      if (callback != nullptr) {
        const int32_t answer =
            callback(&batch.pageBitmap, pageNumber, batch.pageFileName, userData);
        if (answer < 1) {
          return StopEarly(&batch, answer, pagesOut);
        }
      }
      if (outcome != 1) {
        return Finish(&batch, outcome);
      }
      // One page at a time: its storage goes before the next zone.
      FreePage(&batch.pageBitmap);
      pageNumber = NextPageNumber(pageNumber);
    }
    nextPage = AskNextPage(&batch);
    if (nextPage < 0) {
      return Finish(&batch, MapDriverStatus(nextPage));
    }
    // A page waits that no number is left for.
    if (pageNumber == 0 && PageWaiting(&batch)) {
      return Finish(&batch, RC_TOO_MANY_PAGES);
    }
    // The next name is made only for a page that waits; one that no longer
    // fits ends the batch before its zone, leaving the earlier files.
    if (numbered && PageWaiting(&batch) &&
        MakePageFileName(batch.pageFileName, batch.baseName, batch.extension, pageNumber) == 0) {
      return Finish(&batch, RC_INVALID_PARAMETER);
    }
  }
  return Finish(&batch, nextPage == 0 ? RC_SUCCESS : MapDriverStatus(nextPage));
}
