// The web page's jobs: each runs one job of a shared scanner, takes its
// pages as they arrive (a thread of its own that asks for the next page
// until there is none) and keeps them in memory, as PNG files with a
// thumbnail each, until the job is removed or expires. The page's user can
// reorder and delete pages; nothing is ever written to disk.
#ifndef WEB_JOB_STORE_H
#define WEB_JOB_STORE_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scanner.h"

namespace web {

using Clock = std::chrono::steady_clock;
using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

struct StoreLimits {
  std::chrono::seconds lifetime{1800}; // a job no request has used this long goes
  size_t jobs = 16;                    // kept at once
  size_t pagesPerJob = 500;
  size_t bytes = size_t{2} << 30; // the pages of all jobs together, in memory
  int32_t thumbnailSide = 240;    // pixels
};

enum class WebJobState { Scanning, Done, Cancelled, Failed };
const char *StateName(WebJobState state);

struct PageInfo {
  int32_t number = 0; // from 1 in the order of scanning; stays with the page
  int32_t width = 0;
  int32_t height = 0;
  Bytes png;
  Bytes thumbnail; // JPEG
};

// What a request sees of a job.
struct JobView {
  std::string id;
  size_t scanner = 0;
  escl::ScanSettings settings;
  WebJobState state = WebJobState::Scanning;
  std::string error;
  int32_t scanned = 0;         // pages that arrived, deleted ones too
  std::vector<PageInfo> pages; // in the user's order
  int64_t expiresIn = 0;       // seconds
};

class JobStore {
public:
  JobStore(std::vector<std::unique_ptr<escl::Scanner>> &scanners, const StoreLimits &limits);
  ~JobStore();
  JobStore(const JobStore &) = delete;
  JobStore &operator=(const JobStore &) = delete;

  // Starts a job on scanner: 201 with its id, or the scanner's 409, 503,
  // 500, or 503 when the store is full of running jobs. maxPages 0: every
  // page the batch gives.
  escl::Answer Start(size_t scanner, const escl::ScanSettings &settings, int32_t maxPages);
  // false for an unknown or expired job. Using a job keeps it.
  bool View(const std::string &id, JobView &view);
  // 200, 404 (job or page unknown).
  int DeletePage(const std::string &id, int32_t number);
  // order: every page number of the job once. 200, 400, 404.
  int Reorder(const std::string &id, const std::vector<int32_t> &order);
  // 200 or 404; the pages scanned so far stay.
  int Cancel(const std::string &id);
  // 200 or 404; the job and its pages go.
  int Remove(const std::string &id);
  // Removes the jobs whose time is up.
  void Expire();

private:
  struct Job;
  void Pump(const std::shared_ptr<Job> &job);
  void Retire(std::vector<std::shared_ptr<Job>> &jobs);
  std::shared_ptr<Job> FindLocked(const std::string &id);
  size_t BytesLocked() const;

  std::vector<std::unique_ptr<escl::Scanner>> &scanners_;
  const StoreLimits limits_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
};

// 32 hex digits from the kernel's random source.
std::string NewId();

} // namespace web

#endif
