/*
 * Runs scan jobs one at a time on a scanner driver that is worked from a single thread. Callers
 * queue tasks for ThreadMain, and RunOnThread waits for their result. CreateJob claims current_,
 * sets the driver's tags and queues RunJob; PageArrived encodes the pages, NextDocument and
 * ReadDocument hand them to the client, and EndLocked moves the finished job to history_. The
 * mutex guards the job and scanner state they share, and changed_ announces tasks, pages and ends
 * alike, so each wait checks its own condition. Start has to succeed first, because it loads the
 * driver and fills in offer_.
 */
#include "scanner.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "isisacq.h"
#include "page_encoder.h"

namespace escl {

namespace {

// Tag 1283's bits: the scanner has a feeder; a sheet waits in it.
constexpr int32_t kHasFeeder = 0x10000;
constexpr int32_t kSheetWaits = 0x2;
constexpr size_t kHistory = 10;
// The tags a job sets (true: through the Long accessor).
constexpr std::pair<uint32_t, bool> kJobTags[] = {{282, true},  {283, true}, {277, false},
                                                  {258, false}, {256, true}, {257, true},
                                                  {286, true},  {287, true}};
// The smallest region, a tenth of an inch.
constexpr int32_t kMinSize = 30;

int32_t Default(uint32_t tag) {
  // The constant is passed in through value as part of the question, so it must be set before the
  // call. A failing tag counts as 0, which Start refuses for the resolution and the page size.
  int32_t value = TAG_VALUE_DEFAULT;
  return D_ISISGetTagLong(tag, &value) == RC_SUCCESS ? value : 0;
}

// The driver's choices for tag; false when it gives no list.
bool Choices(uint32_t tag, std::vector<int32_t> &choices) {
  int32_t count = 0;
  if (D_ISISGetTagChoiceCount(tag, &count) != RC_SUCCESS) {
    return false;
  }
  for (int32_t index = 0; index < count; ++index) {
    int32_t value = 0;
    // A choice that cannot be read is skipped, so the list may be shorter than count, or even
    // empty, while the result is still true.
    if (D_ISISGetTagChoice(tag, index, &value) == RC_SUCCESS) {
      choices.push_back(value);
    }
  }
  return true;
}

bool Accepts(const std::vector<int32_t> &choices, bool listed, int32_t value) {
  // No list means any value is accepted, whereas a list that came back empty accepts none.
  return !listed || std::find(choices.begin(), choices.end(), value) != choices.end();
}

// Three-hundredths of an inch as pixels at dpi, at least one.
int32_t Pixels(int32_t hundredths, int32_t dpi) {
  // Adding half the divisor rounds to the nearest pixel: 1000 at 200 dpi is (200000 + 150) / 300 =
  // 667. The product needs 64 bits, since 1000000 at 2400 dpi is already beyond int32_t.
  return std::max<int32_t>(
      1, static_cast<int32_t>((static_cast<int64_t>(hundredths) * dpi + 150) / 300));
}

// The same as an offset, which may be 0.
int32_t Offset(int32_t hundredths, int32_t dpi) {
  return static_cast<int32_t>((static_cast<int64_t>(hundredths) * dpi + 150) / 300);
}

std::string NewJobId() {
  std::random_device random;
  // Four numbers of eight hex digits and the closing null. Each snprintf writes a null that the
  // next one overwrites.
  char text[33];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(random()));
  }
  return text;
}

// What the callbacks of one scan need, passed as the user value to PageArrived and as the cookie
// to DocumentWritten. It lives on RunJob's stack, so the stream must be closed before RunJob
// returns.
struct PageContext {
  Scanner *scanner;
  std::shared_ptr<Job> job;
  JobPdf *pdf = nullptr; // the whole-job document, if the job has one
  FILE *sink = nullptr;  // where it writes
};

} // namespace

// Takes back the count that NextDocument added for the stream. It locks mutex_, so the last
// reference must not be dropped by a thread that holds the mutex, and the scanner has to outlive
// the stream.
Scanner::Sending::~Sending() {
  std::lock_guard<std::mutex> lock(scanner->mutex_);
  --job->waiting;
  job->lastContact = Clock::now();
}

// ThreadMain may run before the constructor is done, so the members it uses must be declared
// before thread_: members are initialised in the order of their declaration, not of this list.
Scanner::Scanner(std::string name, const Limits &limits)
    : name_(std::move(name)), limits_(limits), thread_([this] { ThreadMain(); }) {}

// Asks for the end without waiting for it. A running scan notices at its next page, and blocked
// readers wake through changed_.
void Scanner::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    if (current_) {
      current_->stop = true;
    }
  }
  changed_.notify_all();
}

Scanner::~Scanner() {
  Stop();
  // The join returns once ThreadMain has worked off its queue, which it does only after Stop has
  // set quit_.
  thread_.join();
}

void Scanner::ThreadMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
    // Tasks still queued when quit_ is set are run first; the loop ends only once the queue is
    // empty.
    if (tasks_.empty()) {
      break;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
    // Tasks take mutex_ themselves, and clients must be able to read pages during a scan, so the
    // lock is not held while one runs.
    lock.unlock();
    task();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
  // The driver calls below need no lock, as saved_ is both filled (in Start's task) and read on
  // this thread.
  lock.unlock();
  // The driver stores its settings as it unloads: the ones it had before
  // the jobs, not the last job's.
  for (const SavedTag &saved : saved_) {
    if (saved.isLong) {
      D_ISISSetTagLong(saved.tag, saved.value);
    } else {
      D_ISISSetTagShort(saved.tag, saved.value);
    }
  }
  D_ISISUnloadDriver();
}

// Queues task and waits for it at most timeout. On a timeout the task is not withdrawn and may
// still run later, so whatever it writes to must be owned by the task and not by the caller's
// stack. Calling this from the scanner's thread would wait for a task that cannot start, and
// calling it with mutex_ held would deadlock.
bool Scanner::RunOnThread(const std::function<void()> &task, std::chrono::milliseconds timeout) {
  auto done = std::make_shared<bool>(false);
  std::unique_lock<std::mutex> lock(mutex_);
  tasks_.push_back([this, task, done] {
    task();
    // Set under the mutex so that the waiter cannot miss it between its check and its sleep.
    // ThreadMain sends the notification when the task returns.
    std::lock_guard<std::mutex> inner(mutex_);
    *done = true;
  });
  changed_.notify_all();
  return changed_.wait_for(lock, timeout, [&] { return *done; });
}

std::string Scanner::Start() {
  // Shared with the task, which may finish after this function has given up waiting.
  auto result = std::make_shared<std::string>("the driver did not load in time");
  auto offer = std::make_shared<Offer>();
  auto adf = std::make_shared<AdfState>(AdfState::None);
  const std::string name = name_;
  const std::vector<DocumentFormat> wanted = limits_.formats;
  const bool done = RunOnThread(
      [this, result, offer, adf, name, wanted] {
        const int32_t loaded = D_ISISLoadDriver(name.c_str());
        if (loaded != RC_SUCCESS) {
          *result = std::string("the driver did not load: ") + D_ISISResultName(loaded) + ", " +
                    D_ISISResultText(loaded);
          return;
        }
        // Read before a job changes them, for ThreadMain to put back at the end. A tag that cannot
        // be read is not saved and so not restored.
        for (const auto &[tag, isLong] : kJobTags) {
          int32_t value = 0;
          if ((isLong ? D_ISISGetTagLong(tag, &value) : D_ISISGetTagShort(tag, &value)) ==
              RC_SUCCESS) {
            saved_.push_back(SavedTag{tag, isLong, value});
          }
        }
        int32_t feed = 0;
        D_ISISGetTagLong(1283, &feed);
        offer->hasFeeder = (feed & kHasFeeder) != 0;
        // One source is offered, never both: a scanner with a feeder is treated as having no
        // platen.
        offer->hasPlaten = !offer->hasFeeder;
        *adf = !offer->hasFeeder           ? AdfState::None
               : (feed & kSheetWaits) != 0 ? AdfState::Loaded
                                           : AdfState::Empty;
        SourceCaps &caps = offer->caps;
        offer->defaultResolution = Default(282);
        // Without a usable list the default resolution is the single choice, so caps.resolutions
        // is not empty and the minimum and maximum resolution play no part.
        if (!Choices(282, caps.resolutions) || caps.resolutions.empty()) {
          caps.resolutions = {offer->defaultResolution};
        }
        std::sort(caps.resolutions.begin(), caps.resolutions.end());
        const int32_t dpi = offer->defaultResolution;
        if (dpi <= 0) {
          *result = "the driver gives no default resolution";
          return;
        }
        // The defaults of tags 256 and 257 are taken as pixels at the default resolution and
        // converted to three-hundredths of an inch: 1700 pixels at 200 dpi give 1700 * 300 / 200 =
        // 2550.
        caps.maxWidth = static_cast<int32_t>(static_cast<int64_t>(Default(256)) * 300 / dpi);
        caps.maxHeight = static_cast<int32_t>(static_cast<int64_t>(Default(257)) * 300 / dpi);
        caps.minWidth = std::min(kMinSize, caps.maxWidth);
        caps.minHeight = std::min(kMinSize, caps.maxHeight);
        std::vector<int32_t> samples, bits;
        const bool samplesListed = Choices(277, samples);
        const bool bitsListed = Choices(258, bits);
        // The modes go in from plainest to richest, and ReadScanSettings takes the last one as the
        // default, so this order must stay.
        if (Accepts(samples, samplesListed, 1) && Accepts(bits, bitsListed, 1)) {
          caps.colorModes.push_back(ColorMode::BlackAndWhite1);
        }
        if (Accepts(samples, samplesListed, 1) && Accepts(bits, bitsListed, 8)) {
          caps.colorModes.push_back(ColorMode::Grayscale8);
        }
        if (Accepts(samples, samplesListed, 3) && Accepts(bits, bitsListed, 8)) {
          caps.colorModes.push_back(ColorMode::RGB24);
        }
        for (DocumentFormat format : EncodableFormats()) {
          if (wanted.empty() || std::find(wanted.begin(), wanted.end(), format) != wanted.end()) {
            caps.formats.push_back(format);
          }
        }
        if (caps.formats.empty()) {
          *result = "this build encodes none of the formats asked for";
          return;
        }
        if (caps.maxWidth <= 0 || caps.maxHeight <= 0 || caps.colorModes.empty()) {
          *result = "the driver offers no page size or colour mode this server scans";
          return;
        }
        result->clear();
      },
      std::chrono::seconds(60));
  if (!done) {
    // The task may still be writing to the shared results, so they are not read here.
    return "the driver did not load in time";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The offer is published only after a complete start; on a failure offer_ stays as it was.
  if (result->empty()) {
    offer_ = *offer;
    adf_ = *adf;
  }
  return *result;
}

std::string Scanner::uuid() const {
  // Stable for the scanner's name, so that clients know it again.
  const size_t a = std::hash<std::string>{}(name_);
  const size_t b = std::hash<std::string>{}(name_ + "\n");
  char text[40];
  // Laid out as 8-4-4-4-12 hex digits with a fixed 5 and 8 where a UUID has its version and
  // variant. The low 60 bits of each hash fill the rest, and the 36 characters and the null fit
  // into text.
  std::snprintf(text, sizeof(text), "%08x-%04x-5%03x-8%03x-%012llx",
                static_cast<unsigned>(a & 0xffffffffu), static_cast<unsigned>((a >> 32) & 0xffff),
                static_cast<unsigned>((a >> 48) & 0xfff), static_cast<unsigned>(b & 0xfff),
                static_cast<unsigned long long>((b >> 12) & 0xffffffffffffull));
  return text;
}

Answer Scanner::CreateJob(const ScanSettings &settings) {
  auto job = std::make_shared<Job>();
  job->id = NewJobId();
  job->settings = settings;
  job->created = job->lastContact = Clock::now();
  job->reason = "JobScanning";
  job->wholeDocument = limits_.pdfPerJob && settings.format == DocumentFormat::Pdf;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_) {
      return Answer{503, "the scanner is busy with another job", ""};
    }
    // Claimed before the slow driver calls, so that a second client gets 503 meanwhile. The lock
    // is then let go, because RunOnThread takes it.
    current_ = job; // the scanner is taken from here on
  }
  // Set the tags on the scanner's thread and look at the feeder.
  auto answer = std::make_shared<Answer>(Answer{500, "the scanner did not answer in time", ""});
  auto adf = std::make_shared<AdfState>(AdfState::None);
  const bool done = RunOnThread(
      [answer, adf, settings] {
        if (settings.source == InputSource::Feeder) {
          int32_t feed = 0;
          D_ISISGetTagLong(1283, &feed);
          *adf = (feed & kSheetWaits) != 0 ? AdfState::Loaded : AdfState::Empty;
          // An empty feeder is found before any tag is changed, and the client gets 409 instead of
          // a job without pages.
          if (*adf == AdfState::Empty) {
            *answer = Answer{409, "the feeder holds no sheet", ""};
            return;
          }
        }
        const int32_t dpi = settings.xResolution;
        const int32_t samples = settings.colorMode == ColorMode::RGB24 ? 3 : 1;
        const int32_t bits = settings.colorMode == ColorMode::BlackAndWhite1 ? 1 : 8;
        // The order counts: the resolution goes in first, because sizes and offsets are pixels at
        // that resolution and so are the ranges asked for in the loop.
        const struct {
          uint32_t tag;
          bool isLong;
          int32_t value;
        } sets[] = {{282, true, dpi},
                    {283, true, settings.yResolution},
                    {277, false, samples},
                    {258, false, bits},
                    {256, true, Pixels(settings.width, dpi)},
                    {257, true, Pixels(settings.height, settings.yResolution)},
                    {286, true, Offset(settings.xOffset, dpi)},
                    {287, true, Offset(settings.yOffset, settings.yResolution)}};
        for (const auto &set : sets) {
          int32_t value = set.value;
          // A region's edge rounds to the nearest pixel; the scanner's
          // largest area at this resolution may be the pixel below it.
          int32_t lowest = 0;
          int32_t highest = 0;
          if ((set.tag == 256 || set.tag == 257) &&
              D_ISISGetTagRange(set.tag, &lowest, &highest) == RC_SUCCESS) {
            // If rounding gives 1700 pixels and the driver's highest is 1699, 1699 is set instead
            // of failing the job over one pixel.
            value = std::min(std::max(value, lowest), highest);
          }
          const int32_t result =
              set.isLong ? D_ISISSetTagLong(set.tag, value) : D_ISISSetTagShort(set.tag, value);
          if (result != RC_SUCCESS) {
            *answer = Answer{500, "the driver refused tag " + std::to_string(set.tag), ""};
            return;
          }
        }
        *answer = Answer{201, "", ""};
      },
      std::chrono::seconds(30));
  std::lock_guard<std::mutex> lock(mutex_);
  // None means the task did not look at the feeder, as for a platen job, so the last known state
  // is kept.
  if (*adf != AdfState::None) {
    adf_ = *adf;
  }
  if (!done || answer->status != 201) {
    // The claim is dropped directly and not through EndLocked, so a job that never started does
    // not show up in the history.
    current_.reset();
    changed_.notify_all();
    return *answer;
  }
  // Someone cleared the jam or closed the door; the scan tells if not.
  fault_ = AdfState::None;
  // The scan is only queued, so the client gets its job id at once and then waits for pages in
  // NextDocument. The captured pointer keeps the job alive until the scan is over.
  tasks_.push_back([this, job] { RunJob(job); });
  changed_.notify_all();
  return Answer{201, "", job->id};
}

// Takes one scanned page and tells the driver's library whether to go on: 1 for the next page, 0
// to stop the batch. The page is encoded before mutex_ is taken, because encoding is slow and
// because writing into the job's PDF ends in DocumentWritten, which locks the same mutex.
int32_t Scanner::PageArrived(ToolkitBitmap *bitmap, int32_t, const char *, intptr_t user) {
  PageContext &context = *reinterpret_cast<PageContext *>(user);
  Scanner &scanner = *context.scanner;
  Job &job = *context.job;
  Document document;
  document.format = job.settings.format;
  std::string problem;
  if (context.pdf != nullptr) {
    // Into the job's document, and out to its reader at once.
    problem = context.pdf->Add(*bitmap);
    // The flush pushes buffered bytes through DocumentWritten, so that job.written covers the
    // whole page when it is recorded in pageEnds below.
    if (problem.empty() && std::fflush(context.sink) != 0) {
      problem = "no memory for the document";
    }
  } else {
    problem = EncodePage(*bitmap, document.format, scanner.limits_.jpegQuality, document.bytes);
  }
  std::unique_lock<std::mutex> lock(scanner.mutex_);
  if (!problem.empty()) {
    job.stop = true;
    // Only the end state is set. The job stays Processing, so pages that were encoded earlier can
    // still be fetched before EndLocked makes the end visible.
    job.endState = JobState::Aborted;
    job.endReason = "AbortedBySystem";
    std::fprintf(stderr, "escl: %s: page not encoded: %s\n", scanner.name_.c_str(),
                 problem.c_str());
  }
  if (job.stop) {
    return scanner.StopBatch(lock, job);
  }
  ++job.imagesCompleted;
  if (context.pdf != nullptr) {
    // The document's length after this page; ReadDocument counts the page as transferred once that
    // many bytes are sent.
    job.pageEnds.push_back(job.written);
  } else {
    job.ready.push_back(std::move(document));
  }
  scanner.changed_.notify_all();
  // Pages leave as the client takes them: the scan waits while enough are
  // encoded ahead of it.
  scanner.changed_.wait(lock, [&] {
    // A job fills one of the two queues, so the larger size is its number of untaken pages. With
    // readyPages 2 the scan halts after the second page until one is taken. The limit must be at
    // least 1, or the scan would not go on after its first page.
    return job.stop || scanner.quit_ ||
           std::max(job.ready.size(), job.pageEnds.size()) < scanner.limits_.readyPages;
  });
  return job.stop || scanner.quit_ ? scanner.StopBatch(lock, job) : 1;
}

int32_t Scanner::StopBatch(std::unique_lock<std::mutex> &lock, const Job &job) {
  // Read while the lock is held, which is then released so that a slow driver call does not block
  // the clients. Cancel sets this flag, while a timeout or an encoding error leaves the sheets
  // alone.
  const bool drop = job.dropSheets;
  lock.unlock();
  // Tag 1293 on makes the library cancel the sheets still in the feeder when
  // the callback stops the batch; a driver without it keeps them.
  if (drop) {
    D_ISISSetTagShort(1293, 1);
  }
  return 0;
}

ssize_t Scanner::DocumentWritten(void *cookie, const char *data, size_t size) {
  PageContext &context = *static_cast<PageContext *>(cookie);
  Job &job = *context.job;
  std::lock_guard<std::mutex> lock(context.scanner->mutex_);
  // Once the job has ended nobody reads the bytes, so they are dropped. They are still reported as
  // written, since a short count would look like a stream error to the encoder.
  if (job.state == JobState::Processing) {
    job.pending.append(data, size);
  }
  job.written += size;
  context.scanner->changed_.notify_all();
  return static_cast<ssize_t>(size);
}

void Scanner::RunJob(const std::shared_ptr<Job> &job) {
  PageContext context{this, job};
  // A whole-job document goes through a stream whose writes are handed to
  // the job's reader as they come.
  std::unique_ptr<JobPdf> pdf;
  if (job->wholeDocument) {
    context.sink =
        fopencookie(&context, "w", {nullptr, &Scanner::DocumentWritten, nullptr, nullptr});
    if (context.sink != nullptr) {
      pdf = std::make_unique<JobPdf>(limits_.jpegQuality, context.sink);
      context.pdf = pdf.get();
    }
  }
  int32_t cancelled = 0;
  const int32_t result =
      job->wholeDocument && context.sink == nullptr
          ? RC_NO_MEMORY
          : D_ISISAcquireMulti(nullptr, nullptr, ACQ_NO_FILE_OUTPUT, FILE_FORMAT_AUTO, 0,
                               &cancelled, &Scanner::PageArrived,
                               reinterpret_cast<intptr_t>(&context));
  // The document's end follows its last page (this thread alone counts them).
  std::string unfinished;
  // Finish and fclose both write through DocumentWritten, which locks mutex_, so they must come
  // before the lock below. A document without pages is not finished, as NextDocument answers 404
  // for it.
  if (pdf != nullptr && job->imagesCompleted > 0) {
    unfinished = pdf->Finish();
  }
  if (context.sink != nullptr && std::fclose(context.sink) != 0 && unfinished.empty()) {
    unfinished = "no memory for the document";
  }
  int32_t feed = 0;
  D_ISISGetTagLong(1283, &feed);
  std::lock_guard<std::mutex> lock(mutex_);
  job->scanning = false;
  // Set after the last bytes have reached pending, so a reader that finds this flag and nothing
  // left to send knows the document is complete.
  job->documentDone = true;
  if (!unfinished.empty()) {
    job->stop = true;
    job->endState = JobState::Aborted;
    job->endReason = "AbortedBySystem";
    std::fprintf(stderr, "escl: %s: the document was not finished: %s\n", name_.c_str(),
                 unfinished.c_str());
  }
  if (offer_.hasFeeder) {
    adf_ = (feed & kSheetWaits) != 0 ? AdfState::Loaded : AdfState::Empty;
  }
  // An empty feeder is the normal end of a stack once a page has come, and a failure when none
  // has.
  const bool finished =
      result == RC_SUCCESS || (result == RC_FEEDER_EMPTY && job->imagesCompleted > 0);
  // The driver's statuses for a paper jam and an open cover, which the
  // library passes on as these codes.
  if (offer_.hasFeeder && result == RC_DRIVER_4437) {
    fault_ = AdfState::Jam;
  } else if (offer_.hasFeeder && result == RC_DRIVER_4426) {
    fault_ = AdfState::DoorOpen;
  }
  // When the job was stopped, the cancel, timeout or encoding error has already settled how it
  // ends, and the driver's result must not replace that.
  if (!finished && !job->stop) {
    job->endState = JobState::Aborted;
    job->endReason = "AbortedBySystem";
    std::fprintf(stderr, "escl: %s: the scan failed: %s\n", name_.c_str(),
                 D_ISISResultName(result));
  }
  // A whole-job document ends the job once its reader has sent it all.
  const bool toSend = job->wholeDocument && job->imagesCompleted > 0 && unfinished.empty();
  // With pages still to collect the job stays current and the scanner stays taken, until the
  // client fetches the rest, cancels or times out. A job that was ended during the scan is
  // released here.
  if ((job->ready.empty() && !toSend) || job->state != JobState::Processing) {
    EndLocked(job);
  }
  changed_.notify_all();
}

// Needs mutex_ held, and may run twice for one job. A cancel or timeout during a scan settles the
// state and drops the data, but current_ stays until RunJob calls again with scanning off, so no
// new job starts while the driver is at work. A state that is no longer Processing is left alone.
void Scanner::EndLocked(const std::shared_ptr<Job> &job) {
  if (job->state == JobState::Processing) {
    job->state = job->endState;
    job->reason = job->endReason;
  }
  job->ready.clear();
  job->pending.clear();
  job->pendingStart = 0;
  if (current_ == job && !job->scanning) {
    current_.reset();
    history_.push_front(job);
    if (history_.size() > kHistory) {
      history_.pop_back();
    }
  }
}

// Needs mutex_ held. The returned pointer keeps the job alive even if it drops out of the history
// later.
std::shared_ptr<Job> Scanner::Find(const std::string &id) {
  if (current_ && current_->id == id) {
    return current_;
  }
  for (const std::shared_ptr<Job> &job : history_) {
    if (job->id == id) {
      return job;
    }
  }
  return nullptr;
}

Answer Scanner::NextDocument(const std::string &id, std::chrono::milliseconds wait,
                             Document &document) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::shared_ptr<Job> job = Find(id);
  if (!job) {
    return Answer{404, "no such job", ""};
  }
  // A client that waits for a page is there, however long the page takes.
  ++job->waiting;
  changed_.wait_for(lock, wait, [&] {
    return !job->ready.empty() || !job->pageEnds.empty() || !job->scanning ||
           job->state != JobState::Processing || quit_;
  });
  --job->waiting;
  job->lastContact = Clock::now();
  if (job->wholeDocument && job->state == JobState::Processing) {
    // The job's document is handed out once, and a second request gets 404 even while the first is
    // still being sent.
    if (job->documentTaken) {
      return Answer{404, "the job's document has been sent", ""};
    }
    if (job->imagesCompleted == 0) {
      if (!job->scanning) {
        EndLocked(job);
        return Answer{404, "the job has no pages", ""};
      }
      return Answer{503, "the first page is not ready yet", ""};
    }
    job->documentTaken = true;
    document.format = DocumentFormat::Pdf;
    // So is a client that the document is being sent to, until the answer
    // is over (sent, broken off, or the connection gone).
    ++job->waiting;
    // The stream function owns this object, so the count raised above goes down again when the
    // last copy of the function is destroyed, however the answer ended.
    auto sending = std::make_shared<Sending>(this, job);
    document.stream = [sending](uint8_t *buffer, size_t size) {
      return sending->scanner->ReadDocument(sending->job, buffer, size);
    };
    return Answer{200, "", id};
  }
  if (job->state != JobState::Processing) {
    return Answer{404, "the job has ended", ""};
  }
  if (job->ready.empty()) {
    // The job ends on the request after its last page, not with the page itself, so a client has
    // to ask until it gets 404 or the job stays until it times out.
    if (!job->scanning) {
      EndLocked(job);
      return Answer{404, "the job has no more pages", ""};
    }
    return Answer{503, "the next page is not ready yet", ""};
  }
  document = std::move(job->ready.front());
  job->ready.pop_front();
  ++job->imagesTransferred;
  job->lastContact = Clock::now();
  // Wakes a scan that is held back in PageArrived because enough pages were waiting.
  changed_.notify_all();
  return Answer{200, "", id};
}

// Copies up to size bytes of the job's PDF into buffer and returns their number, 0 at the end of
// the document, or -1 when the job was ended early or the scanner is stopping. It blocks without a
// time limit while the scan has nothing new.
long Scanner::ReadDocument(const std::shared_ptr<Job> &job, uint8_t *buffer, size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return job->pendingStart < job->pending.size() || job->documentDone || quit_ ||
           job->state != JobState::Processing;
  });
  job->lastContact = Clock::now();
  if (job->state != JobState::Processing || quit_) {
    return -1;
  }
  const size_t count = std::min(size, job->pending.size() - job->pendingStart);
  if (count == 0) {
    // documentDone and everything sent: the job is over.
    if (!job->scanning) {
      EndLocked(job);
      changed_.notify_all();
    }
    return 0;
  }
  std::copy_n(job->pending.data() + job->pendingStart, count, buffer);
  job->pendingStart += count;
  job->sent += count;
  // Erasing from the front moves the rest of the string, so the read position advances instead and
  // the sent bytes are removed once everything is sent or they exceed 1 MiB.
  if (job->pendingStart == job->pending.size() || job->pendingStart > (1u << 20)) {
    job->pending.erase(0, job->pendingStart);
    job->pendingStart = 0;
  }
  // With page ends at 5000 and 9000 and 6000 bytes sent, the first page counts as transferred and
  // the second does not. The shorter queue also lets PageArrived go on.
  while (!job->pageEnds.empty() && job->pageEnds.front() <= job->sent) {
    job->pageEnds.pop_front();
    ++job->imagesTransferred;
  }
  changed_.notify_all();
  return static_cast<long>(count);
}

Answer Scanner::Cancel(const std::string &id) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<Job> job = Find(id);
  if (!job) {
    return Answer{404, "no such job", ""};
  }
  if (job->state == JobState::Processing) {
    job->stop = true;
    job->dropSheets = true;
    job->endState = JobState::Canceled;
    job->endReason = "JobCanceledByUser";
    // The state changes at once, so readers see the cancel straight away, while the driver stops
    // at its next page. A job that has already ended is left as it is and still answers 200.
    job->state = JobState::Canceled;
    job->reason = "JobCanceledByUser";
    EndLocked(job);
  }
  changed_.notify_all();
  return Answer{200, "", id};
}

void Scanner::Expire(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_ && current_->state == JobState::Processing && current_->waiting == 0 &&
      now - current_->lastContact > limits_.jobTimeout) {
    // EndLocked takes a reference and resets current_. Passing current_ itself would leave that
    // reference null before it is put into the history, so a copy is needed.
    std::shared_ptr<Job> job = current_;
    job->stop = true;
    job->state = JobState::Aborted;
    job->reason = "JobTimedOut";
    EndLocked(job);
    changed_.notify_all();
  }
}

Scanner::Status Scanner::ReadStatus() {
  bool idle = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The feeder is looked at only when nothing runs or is queued, as the look would otherwise
    // wait behind a scan. The lock ends with this block because RunOnThread takes it again.
    idle = !busy_ && !current_ && tasks_.empty() && offer_.hasFeeder;
  }
  if (idle) {
    // A look at the feeder; a scanner that does not answer soon keeps the last look.
    auto adf = std::make_shared<AdfState>(AdfState::None);
    RunOnThread(
        [adf] {
          int32_t feed = 0;
          if (D_ISISGetTagLong(1283, &feed) == RC_SUCCESS) {
            *adf = (feed & kSheetWaits) != 0 ? AdfState::Loaded : AdfState::Empty;
          }
        },
        std::chrono::seconds(2));
    std::lock_guard<std::mutex> lock(mutex_);
    if (*adf != AdfState::None) {
      adf_ = *adf;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Status status;
  status.busy = current_ != nullptr;
  // A running scan hides everything else, then a jam or open door from the last scan, and only
  // then the last look at the feeder counts. The fault stays until CreateJob accepts another job.
  status.adf = current_ && current_->scanning && offer_.hasFeeder ? AdfState::Processing
               : fault_ != AdfState::None                         ? fault_
                                                                  : adf_;
  const auto info = [&](const Job &job) {
    return JobInfo{
        job.id,
        job.state,
        job.reason,
        job.imagesCompleted,
        job.imagesTransferred,
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - job.created).count()};
  };
  // The current job comes first and the ended ones follow, newest first.
  if (current_) {
    status.jobs.push_back(info(*current_));
  }
  for (const std::shared_ptr<Job> &job : history_) {
    status.jobs.push_back(info(*job));
  }
  return status;
}

} // namespace escl
