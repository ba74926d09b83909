/*
 * Keeps the web clients' scan jobs and their pages in memory, with a thread for each job that
 * draws pages from the scanner until the batch ends, a limit is met or the job is cancelled. Start
 * opens the scanner's job and launches Pump, which decodes a page, makes its thumbnail and files
 * both in the job's view; the client's calls then read or edit that view. One mutex guards the map
 * and the views. Jobs leave by removal, expiry or eviction: first out of the map under the lock,
 * then through Retire without it.
 */
#include "job_store.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "page_files.h"

namespace web {

struct JobStore::Job {
  JobView view;           // pages and state, under the store's mutex
  std::string scannerJob; // the scanner's own job id: never shown to clients
  // Zero or less sets no limit.
  int32_t maxPages = 0;
  // Set under the mutex by Cancel and Retire; Pump looks at it before it asks for a page.
  bool cancel = false;
  // Renewed by FindLocked and when the pump ends; expiry and eviction go by it.
  Clock::time_point lastUse;
  // Joined by Retire before the job is let go: destroying a joinable std::thread terminates the
  // process.
  std::thread pump;
};

const char *StateName(WebJobState state) {
  switch (state) {
  case WebJobState::Scanning:
    return "scanning";
  case WebJobState::Done:
    return "done";
  case WebJobState::Cancelled:
    return "cancelled";
  case WebJobState::Failed:
    return "failed";
  }
  return "failed";
}

std::string NewId() {
  // The kernel's random source: a job's id is all that opens its pages.
  uint8_t bytes[16] = {};
  size_t got = 0;
  while (got < sizeof(bytes)) {
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from what it has.
    const ssize_t more = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (more > 0) {
      got += static_cast<size_t>(more);
    } else if (errno != EINTR) {
      std::abort(); // no random source: no id can be safe
    }
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string id;
  for (uint8_t byte : bytes) {
    // High four bits first: byte 0xA7 adds "a7", and 16 bytes make 32 digits.
    id += kDigits[byte >> 4];
    id += kDigits[byte & 15];
  }
  return id;
}

JobStore::JobStore(std::vector<std::unique_ptr<escl::Scanner>> &scanners, const StoreLimits &limits)
    : scanners_(scanners), limits_(limits) {}

JobStore::~JobStore() {
  std::vector<std::shared_ptr<Job>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &[id, job] : jobs_) {
      all.push_back(job);
    }
    jobs_.clear();
  }
  Retire(all);
}

void JobStore::Retire(std::vector<std::shared_ptr<Job>> &jobs) {
  // Called without the lock: the pumps take it as they end.
  for (const std::shared_ptr<Job> &job : jobs) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set before the scanner's Cancel, so a pump that comes back from NextDocument because of it
      // finds the flag on its next pass.
      job->cancel = true;
    }
    scanners_[job->view.scanner]->Cancel(job->scannerJob);
    if (job->pump.joinable()) {
      job->pump.join();
    }
  }
}

escl::Answer JobStore::Start(size_t scanner, const escl::ScanSettings &settings, int32_t maxPages) {
  Expire();
  std::vector<std::shared_ptr<Job>> evicted;
  {
    // Room for the new job: the oldest ended job goes first.
    std::lock_guard<std::mutex> lock(mutex_);
    // A job still scanning is never evicted. When no ended job is left to evict, the request gets
    // 503 before the scanner is asked for anything.
    while (jobs_.size() >= limits_.jobs) {
      auto oldest = jobs_.end();
      for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->second->view.state != WebJobState::Scanning &&
            (oldest == jobs_.end() || it->second->lastUse < oldest->second->lastUse)) {
          oldest = it;
        }
      }
      if (oldest == jobs_.end()) {
        return escl::Answer{503, "every job kept is still scanning", ""};
      }
      evicted.push_back(oldest->second);
      jobs_.erase(oldest);
    }
  }
  Retire(evicted);
  const escl::Answer answer = scanners_[scanner]->CreateJob(settings);
  if (answer.status != 201) {
    return answer;
  }
  auto job = std::make_shared<Job>();
  job->view.id = NewId();
  job->view.scanner = scanner;
  job->view.settings = settings;
  job->scannerJob = answer.jobId;
  job->maxPages = maxPages;
  job->lastUse = Clock::now();
  // Held while the thread starts: the pump's first step in its loop takes this lock, so it cannot
  // go on before the job is in the map and its thread is stored.
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_[job->view.id] = job;
  job->pump = std::thread([this, job] { Pump(job); });
  return escl::Answer{201, "", job->view.id};
}

void JobStore::Pump(const std::shared_ptr<Job> &job) {
  escl::Scanner &scanner = *scanners_[job->view.scanner];
  const bool bilevel = job->view.settings.colorMode == escl::ColorMode::BlackAndWhite1;
  std::string error;
  bool enough = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (job->cancel) {
        break;
      }
    }
    escl::Document document;
    const escl::Answer answer =
        scanner.NextDocument(job->scannerJob, std::chrono::milliseconds(500), document);
    // No page yet: going round again checks the cancel flag about every half second while the
    // scanner is slow.
    if (answer.status == 503) {
      continue;
    }
    if (answer.status != 200) {
      break;
    }
    PageImage image;
    auto thumbnail = std::make_shared<std::vector<uint8_t>>();
    error = DecodePage(document.bytes, job->view.settings.xResolution, bilevel, image);
    if (error.empty()) {
      error = Thumbnail(image, limits_.thumbnailSide, *thumbnail);
    }
    if (!error.empty()) {
      break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    PageInfo page;
    // Numbers come from the count of pages scanned, not of pages kept, so a deleted number is not
    // reused: with 1, 2, 3 scanned and 2 deleted, the next page is 4.
    page.number = ++job->view.scanned;
    page.width = image.width;
    page.height = image.height;
    page.png = std::make_shared<const std::vector<uint8_t>>(std::move(document.bytes));
    page.thumbnail = std::move(thumbnail);
    job->view.pages.push_back(std::move(page));
    if (job->maxPages > 0 && job->view.scanned >= job->maxPages) {
      enough = true;
      break;
    }
    // Checked after the page is stored, so the page that reaches a limit is kept, though the job
    // ends as failed. The byte limit counts the pages of all jobs, the page limit this job's
    // alone.
    if (job->view.pages.size() >= limits_.pagesPerJob || BytesLocked() >= limits_.bytes) {
      error = "the server keeps no more pages: download these, then remove jobs";
      break;
    }
  }
  bool failed = !error.empty();
  if (!failed) {
    // The scanner's job says whether the batch ended well.
    for (const escl::Scanner::JobInfo &info : scanner.ReadStatus().jobs) {
      if (info.id == job->scannerJob && info.state == escl::JobState::Aborted) {
        failed = true;
        error = "the scan failed (" + info.reason + ")";
      }
    }
  }
  // Ends the scanner's job at once when this one stops early; a job that
  // ended already answers 404 and nothing changes.
  scanner.Cancel(job->scannerJob);
  std::lock_guard<std::mutex> lock(mutex_);
  job->view.error = error;
  // A failure outranks a cancel, and a cancel that comes after the last wanted page still leaves
  // the job done.
  job->view.state = failed                   ? WebJobState::Failed
                    : job->cancel && !enough ? WebJobState::Cancelled
                                             : WebJobState::Done;
  job->lastUse = Clock::now();
}

// The caller holds the mutex. Finding a job counts as use and restarts its lifetime.
std::shared_ptr<JobStore::Job> JobStore::FindLocked(const std::string &id) {
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) {
    return nullptr;
  }
  found->second->lastUse = Clock::now();
  return found->second;
}

size_t JobStore::BytesLocked() const {
  size_t bytes = 0;
  for (const auto &[id, job] : jobs_) {
    for (const PageInfo &page : job->view.pages) {
      bytes += page.png->size() + page.thumbnail->size();
    }
  }
  return bytes;
}

bool JobStore::View(const std::string &id, JobView &view) {
  Expire();
  std::lock_guard<std::mutex> lock(mutex_);
  const std::shared_ptr<Job> job = FindLocked(id);
  if (!job) {
    return false;
  }
  // The copy shares the page bytes by pointer, so they outlive a later DeletePage or Remove.
  view = job->view;
  // The whole lifetime, since FindLocked has just restarted it.
  view.expiresIn = limits_.lifetime.count();
  return true;
}

int JobStore::DeletePage(const std::string &id, int32_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::shared_ptr<Job> job = FindLocked(id);
  if (!job) {
    return 404;
  }
  std::vector<PageInfo> &pages = job->view.pages;
  const auto page = std::find_if(pages.begin(), pages.end(),
                                 [&](const PageInfo &info) { return info.number == number; });
  if (page == pages.end()) {
    return 404;
  }
  pages.erase(page);
  return 200;
}

int JobStore::Reorder(const std::string &id, const std::vector<int32_t> &order) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::shared_ptr<Job> job = FindLocked(id);
  if (!job) {
    return 404;
  }
  std::vector<PageInfo> &pages = job->view.pages;
  if (order.size() != pages.size()) {
    return 400;
  }
  std::vector<PageInfo> sorted;
  for (int32_t number : order) {
    const auto page = std::find_if(pages.begin(), pages.end(),
                                   [&](const PageInfo &info) { return info.number == number; });
    const bool again = std::any_of(sorted.begin(), sorted.end(),
                                   [&](const PageInfo &info) { return info.number == number; });
    // Equal sizes, known numbers and no repeats together make the order a permutation: for pages
    // 1, 2, 4 the order 4, 1, 2 passes and 4, 4, 1 gets 400. The pages are copied, so a refused
    // order leaves the job as it was.
    if (page == pages.end() || again) {
      return 400;
    }
    sorted.push_back(*page);
  }
  pages = std::move(sorted);
  return 200;
}

int JobStore::Cancel(const std::string &id) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job = FindLocked(id);
    if (!job) {
      return 404;
    }
    job->cancel = true;
  }
  // Outside the lock, so other requests need not wait for the scanner. The job stays in the map
  // with its pages, and its pump sets the final state.
  scanners_[job->view.scanner]->Cancel(job->scannerJob);
  return 200;
}

int JobStore::Remove(const std::string &id) {
  std::vector<std::shared_ptr<Job>> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) {
      return 404;
    }
    removed.push_back(found->second);
    jobs_.erase(found);
  }
  // Returns after the pump has ended, so a removal during a scan may wait for the page in hand.
  Retire(removed);
  return 200;
}

void JobStore::Expire() {
  std::vector<std::shared_ptr<Job>> expired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      // Scanning jobs expire too: the pump does not renew lastUse while it works, so a client must
      // keep asking.
      if (now - it->second->lastUse > limits_.lifetime) {
        expired.push_back(it->second);
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  Retire(expired);
}

} // namespace web
