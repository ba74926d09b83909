// One shared scanner: a thread of its own that loads the scanner's driver
// and makes every library call for it (a driver belongs to the thread that
// loaded it), and the scanner's jobs, one running at a time.
#ifndef ESCL_SCANNER_H
#define ESCL_SCANNER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "scan_settings.h"

struct ToolkitBitmap;

namespace escl {

using Clock = std::chrono::steady_clock;

enum class JobState { Processing, Completed, Canceled, Aborted };

struct Document {
  std::vector<uint8_t> bytes;
  DocumentFormat format = DocumentFormat::Jpeg;
  // Set for a document still being written (one PDF for the whole job): it
  // gives the next bytes into a buffer of the size given and returns how
  // many, 0 at the document's end, -1 when the job ended before it.
  std::function<long(uint8_t *, size_t)> stream;
};

struct Job {
  std::string id; // 32 hex digits
  ScanSettings settings;
  Clock::time_point created;
  Clock::time_point lastContact; // the client's last request for the job
  int32_t waiting = 0;           // its requests in progress: a NextDocument, a document sent
  JobState state = JobState::Processing;
  std::string reason;                      // JobStateReason
  JobState endState = JobState::Completed; // once the pages are fetched
  std::string endReason = "JobCompletedSuccessfully";
  bool scanning = true;    // the acquisition has not returned yet
  bool stop = false;       // cancelled or timed out: the next page ends the batch
  bool dropSheets = false; // cancelled: the sheets left in the feeder go too
  int32_t imagesCompleted = 0;
  int32_t imagesTransferred = 0;
  std::deque<Document> ready; // encoded pages not yet fetched

  // One PDF for the whole job: its bytes as the writer makes them, sent by
  // the job's first NextDocument while the scan goes on.
  bool wholeDocument = false;
  bool documentTaken = false; // a NextDocument has it
  bool documentDone = false;  // written to its end, or the scan is over
  std::string pending;        // written, not yet sent, from pendingStart
  size_t pendingStart = 0;
  uint64_t written = 0;
  uint64_t sent = 0;
  std::deque<uint64_t> pageEnds; // where the pages not yet wholly sent end
};

// The feeder as the last look at it found it, or the fault that ended the
// last scan (a jam, an open feeder door).
enum class AdfState { None, Loaded, Empty, Processing, Jam, DoorOpen };

struct Limits {
  std::chrono::seconds jobTimeout{60}; // a job's client silent this long loses the job
  size_t readyPages = 2;               // pages encoded ahead of the client
  int32_t jpegQuality = 90;
  std::vector<DocumentFormat> formats; // offered, of those this build encodes; empty: all
  bool pdfPerJob = false;              // a PDF job's pages make one document
};

// What a request to a scanner got.
struct Answer {
  int status = 200;
  std::string text; // a short reason for 4xx and 5xx answers
  std::string jobId;
};

class Scanner {
public:
  Scanner(std::string name, const Limits &limits);
  ~Scanner();
  Scanner(const Scanner &) = delete;
  Scanner &operator=(const Scanner &) = delete;

  // Loads the driver on the scanner's thread and reads what it offers.
  // "" when the scanner is ready.
  std::string Start();

  const std::string &name() const { return name_; }
  const Offer &offer() const { return offer_; }
  std::string uuid() const;

  // A new job: 201, 409 (the feeder holds no sheet), 503 (another job is
  // running) or 500 (the driver refused the settings).
  Answer CreateJob(const ScanSettings &settings);
  // The job's next page into document: 200; 503 while it is not ready after
  // waiting up to wait; 404 when the job has no more pages or is unknown.
  Answer NextDocument(const std::string &id, std::chrono::milliseconds wait, Document &document);
  // 200 when the job was cancelled (its waiting sheets too), 404 unknown.
  Answer Cancel(const std::string &id);

  struct JobInfo {
    std::string id;
    JobState state = JobState::Processing;
    std::string reason;
    int32_t imagesCompleted = 0;
    int32_t imagesTransferred = 0;
    int64_t age = 0; // seconds since the job was created
  };
  struct Status {
    bool busy = false;
    AdfState adf = AdfState::None;
    std::vector<JobInfo> jobs; // the running one first, then the ended ones, newest first
  };
  Status ReadStatus();

  // Stops the running job and lets every request for the scanner end (a
  // document being sent breaks off), before the server stops.
  void Stop();

  // Ends jobs whose client went silent (no request for the job in progress,
  // none for the job timeout); called about once a second.
  void Expire(Clock::time_point now);

private:
  // Runs task on the scanner's thread; false when it did not finish in time.
  bool RunOnThread(const std::function<void()> &task, std::chrono::milliseconds timeout);
  void ThreadMain();
  void RunJob(const std::shared_ptr<Job> &job);
  std::shared_ptr<Job> Find(const std::string &id);
  void EndLocked(const std::shared_ptr<Job> &job);
  int32_t StopBatch(std::unique_lock<std::mutex> &lock, const Job &job);
  static int32_t PageArrived(::ToolkitBitmap *bitmap, int32_t number, const char *file,
                             intptr_t user);
  // The whole-job document's writer's output, and the client's reads of it.
  static ssize_t DocumentWritten(void *context, const char *data, size_t size);
  long ReadDocument(const std::shared_ptr<Job> &job, uint8_t *buffer, size_t size);

  // A whole-job document being sent: its job's client is there until the
  // answer is over.
  struct Sending {
    Sending(Scanner *owner, std::shared_ptr<Job> sent) : scanner(owner), job(std::move(sent)) {}
    ~Sending();
    Sending(const Sending &) = delete;
    Sending &operator=(const Sending &) = delete;
    Scanner *scanner;
    std::shared_ptr<Job> job;
  };

  struct SavedTag {
    uint32_t tag;
    bool isLong;
    int32_t value;
  };

  const std::string name_;
  const Limits limits_;
  std::vector<SavedTag> saved_; // the scanner's thread's: the job tags as the driver had them
  Offer offer_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  bool busy_ = false; // a task runs on the thread
  AdfState adf_ = AdfState::None;
  AdfState fault_ = AdfState::None; // what ended the last scan, until the next job
  std::shared_ptr<Job> current_;
  std::deque<std::shared_ptr<Job>> history_; // ended jobs, newest first
  std::thread thread_;
};

} // namespace escl

#endif
