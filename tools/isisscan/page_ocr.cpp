/*
 * Recognises pages in child processes that are each reached over a socket pair. Submit runs every
 * page as a task of its own: Recognise calls Exchange, which takes a worker, sends the page, reads
 * the answer and gives the worker back. The queue of futures keeps the order of submission, so
 * results leave it in page order however the tasks finish. The tasks share idle_, version_,
 * ending_ and waiting_ under idleLock_; underWay_ has no lock, so calls to Submit and Collect must
 * not overlap. Ending belongs after the last Submit.
 */
#include "page_ocr.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "ocr_protocol.h"

extern char **environ;

namespace isisscan {

namespace {

// isisscan's own executable, whatever name it was started by.
constexpr char kOwnProgram[] = "/proc/self/exe";

// How long a worker that stopped answering is given to end by itself, so
// that how it ended can be said, before it is killed.
constexpr auto kEndingTime = std::chrono::milliseconds(500);

// The hOCR document around Tesseract's page markup.
std::string HocrDocument(const std::string &version, const std::string &page) {
  // Neither string is escaped here, so both must already be fit to stand in XML.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
         "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
         "<head>\n<title></title>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
         "<meta name=\"ocr-system\" content=\"tesseract " +
         version +
         "\"/>\n<meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par "
         "ocr_line ocrx_word ocrp_wconf\"/>\n</head>\n<body>\n" +
         page + "</body>\n</html>\n";
}

std::string Reason(int error) { return std::system_category().message(error); }

} // namespace

// One worker process and isisscan's end of its socket.
struct OcrWorkers::Worker {
  // Above 0 only while there is a child to reap; waitpid with -1 would take any child of isisscan.
  pid_t pid = -1;
  int socket = -1;
  bool started = false; // its hello was read
  std::string version;

  // The socket has to close before the wait: a worker reads pages until then, and waitpid would
  // block for good.
  ~Worker() {
    // An idle worker ends when its socket closes.
    if (socket >= 0) {
      close(socket);
    }
    if (pid > 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // The worker failed to answer (what): ends it, and says how it ended.
  std::string Ended(const std::string &what) {
    // shutdown ends the conversation but leaves the descriptor open, so that the destructor still
    // closes it exactly once.
    shutdown(socket, SHUT_RDWR);
    int status = 0;
    pid_t ended = 0;
    const auto until = std::chrono::steady_clock::now() + kEndingTime;
    // waitpid gives 0 while the worker still runs, its pid once it is reaped and -1 on an error;
    // only 0 keeps the loop polling.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string how = what;
    // A worker killed here gets no "killed by signal" in the message, as that signal would be
    // isisscan's own and not the cause.
    if (ended == 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    } else if (ended == pid && WIFSIGNALED(status)) {
      how += "; it was killed by signal " + std::to_string(WTERMSIG(status));
    } else if (ended == pid && WIFEXITED(status)) {
      how += "; it ended with status " + std::to_string(WEXITSTATUS(status));
    }
    // The child is reaped and its pid may be given to another process, so the destructor must not
    // wait for it again.
    pid = -1;
    return "the text recognition worker failed (" + how + ")";
  }
};

OcrWorkers::OcrWorkers(const OcrSettings &settings, int workers, std::string program)
    : settings_(settings), program_(program.empty() ? kOwnProgram : std::move(program)),
      workers_(workers > 0 ? static_cast<size_t>(workers) : 1) {
  // One worker starts its engines while the scan starts; the others start
  // when pages come faster than the workers there are recognise them.
  std::string problem;
  // The worker's hello is not read here, so the constructor does not wait for the engines to load.
  // If the start fails, the problem is dropped and the first page tries again, reporting its own
  // failure.
  std::unique_ptr<Worker> first = TakeWorker(problem);
  if (first != nullptr) {
    GiveBack(std::move(first));
  }
}

OcrWorkers::~OcrWorkers() {
  Ending();
  // The tasks use this object's lock and idle list, which are destroyed before underWay_ (members
  // go in reverse order), so every task must be over before the body ends.
  for (auto &page : underWay_) {
    page.wait();
  }
}

std::unique_ptr<OcrWorkers::Worker> OcrWorkers::TakeWorker(std::string &problem) {
  {
    std::lock_guard<std::mutex> hold(idleLock_);
    // The constructor takes a worker with no page waiting; without the test the unsigned count
    // would wrap round from 0.
    waiting_ -= waiting_ > 0 ? 1 : 0;
    if (!idle_.empty()) {
      std::unique_ptr<Worker> worker = std::move(idle_.back());
      idle_.pop_back();
      return worker;
    }
  }
  int sockets[2];
  // Close-on-exec keeps these ends out of workers started at the same moment by other tasks. A
  // stray copy would hold the connection open after isisscan closes its end.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    problem = "cannot make a socket for the text recognition worker: " + Reason(errno);
    return nullptr;
  }
  auto worker = std::make_unique<Worker>();
  worker->socket = sockets[0];
  int theirs = sockets[1];
  if (theirs == kOcrWorkerSocket) {
    // dup2 onto itself would leave it to close on exec.
    theirs = fcntl(sockets[1], F_DUPFD_CLOEXEC, kOcrWorkerSocket + 1);
    close(sockets[1]);
    if (theirs < 0) {
      problem = "cannot make a socket for the text recognition worker: " + Reason(errno);
      return nullptr;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the socket carries the worker's answers; standard error is isisscan's.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, theirs, kOcrWorkerSocket);
  // Nothing else of isisscan's stays open in the worker.
  posix_spawn_file_actions_addclosefrom_np(&actions, kOcrWorkerSocket + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigfillset(&signals);
  // Signals that isisscan ignores would stay ignored across exec, so all are set back to their
  // default action.
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // Ctrl-C stops isisscan's batch at the next page, and the pages under way
  // are still to be recognised: the worker does not take SIGINT.
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string languages = settings_.languages;
  std::string rotate = settings_.autoRotate ? "1" : "0";
  std::string name = "isisscan";
  std::string argument = kOcrWorkerArgument;
  char *arguments[] = {name.data(), argument.data(), languages.data(), rotate.data(), nullptr};
  // posix_spawn returns the error number itself, hence Reason(spawned) below and not errno.
  const int spawned =
      posix_spawn(&worker->pid, program_.c_str(), &actions, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // isisscan's copy of the worker's end must go, or a read would never see the end of the stream
  // when the worker dies.
  close(theirs);
  if (spawned != 0) {
    // After a failed spawn the pid is unspecified, and the destructor would wait for whatever it
    // holds.
    worker->pid = -1;
    problem = "cannot start the text recognition worker " + program_ + ": " + Reason(spawned);
    return nullptr;
  }
  return worker;
}

void OcrWorkers::GiveBack(std::unique_ptr<Worker> worker) {
  std::unique_lock<std::mutex> hold(idleLock_);
  // After Ending a worker is kept only while more pages wait than workers are idle: with 2 waiting
  // and 1 idle it stays, with 1 and 1 it ends.
  if (!ending_ || waiting_ > idle_.size()) {
    idle_.push_back(std::move(worker));
    return;
  }
  // Ending a worker waits for its process, which must not hold up the tasks that need the lock.
  hold.unlock();
  worker.reset(); // ends it
}

void OcrWorkers::Ending() {
  std::vector<std::unique_ptr<Worker>> spare;
  {
    std::lock_guard<std::mutex> hold(idleLock_);
    ending_ = true;
    // Leaves one idle worker for each page still waiting: of 5 idle with 2 waiting, 3 are ended.
    while (idle_.size() > waiting_) {
      spare.push_back(std::move(idle_.back()));
      idle_.pop_back();
    }
  }
  for (auto &worker : spare) {
    close(worker->socket); // all at once, so that they end together
    worker->socket = -1;
  }
}

RecognisedPage OcrWorkers::Recognise(RecognisedPage page) {
  page = Exchange(std::move(page));
  // Reached when text was asked for but not obtained, so that hOCR output still has a document for
  // the page. Page 3 gets the id page_3 and ppageno 2, which counts from 0.
  if (!page.unrecognised.empty() && !settings_.languages.empty()) {
    // The hOCR document of a page without text.
    std::lock_guard<std::mutex> hold(idleLock_);
    page.hocr = HocrDocument(
        version_, "  <div class='ocr_page' id='page_" + std::to_string(page.number) +
                      "' title='image \"unknown\"; bbox 0 0 " + std::to_string(page.page->width()) +
                      " " + std::to_string(page.page->height()) + "; ppageno " +
                      std::to_string(page.number - 1) + "'>\n  </div>\n");
  }
  return page;
}

RecognisedPage OcrWorkers::Exchange(RecognisedPage page) {
  const PageCopy &copy = *page.page;
  if (copy.width() > kOcrLargestSide || copy.height() > kOcrLargestSide ||
      static_cast<uint64_t>(copy.width()) * static_cast<uint64_t>(copy.height()) + 16 >
          kOcrPageLimit) {
    page.unrecognised = "the page is too large for text recognition (at most " +
                        std::to_string(kOcrLargestSide) + " pixels a side)";
    std::lock_guard<std::mutex> hold(idleLock_);
    // Submit counted this page, and TakeWorker, which would uncount it, is not called; a count
    // left too high would keep idle workers from ending.
    --waiting_; // it needs no worker
    return page;
  }
  std::unique_ptr<Worker> worker = TakeWorker(page.unrecognised);
  if (worker == nullptr) {
    return page;
  }
  std::vector<uint8_t> payload;
  // The first page a worker gets reads its hello, so that page also waits for the engines to load.
  if (!worker->started) {
    std::string problem =
        ReceiveMessage(worker->socket, OcrMessage::Hello, kOcrHelloLimit, payload);
    OcrHello hello;
    if (problem.empty() && !ParseHello(payload, hello)) {
      problem = "its first message cannot be read";
    }
    if (!problem.empty()) {
      // On this and the other early returns the worker is destroyed and not given back, so a later
      // page never meets a broken one.
      page.unrecognised = worker->Ended(problem);
      return page;
    }
    if (!hello.problem.empty()) {
      page.problem = hello.problem; // the worker ends by itself
      return page;
    }
    worker->started = true;
    worker->version = hello.version;
    std::lock_guard<std::mutex> hold(idleLock_);
    version_ = hello.version;
  }
  OcrPage sent;
  sent.number = page.number;
  sent.width = copy.width();
  sent.height = copy.height();
  sent.resolution = copy.xResolution() > 0 ? copy.xResolution() : 0;
  std::string problem;
  {
    // The grey copy lives only in this block, so its memory is free again during the long wait for
    // the answer.
    const std::vector<uint8_t> grey = copy.Grey();
    problem = SendMessage(worker->socket, OcrMessage::Page, EncodePageHeader(sent), grey.data(),
                          grey.size());
  }
  if (problem.empty()) {
    problem = ReceiveMessage(worker->socket, OcrMessage::Answer, kOcrAnswerLimit, payload);
  }
  OcrAnswer answer;
  if (problem.empty() && !ParseAnswer(payload, sent.width, sent.height, answer)) {
    problem = "its answer cannot be read";
  }
  if (!problem.empty()) {
    page.unrecognised = worker->Ended(problem);
    return page;
  }
  const std::string version = worker->version;
  // Given back before the page is turned and its document built, so another page can use the
  // worker meanwhile.
  GiveBack(std::move(worker));
  // Comes before the check for a problem: a page whose text failed is still turned upright.
  if (answer.turned != 0) {
    page.turned = answer.turned;
    page.page->Turn(answer.turned);
  }
  if (!answer.problem.empty()) {
    page.unrecognised = answer.problem;
    return page;
  }
  page.words = std::move(answer.words);
  page.text = std::move(answer.text);
  if (!settings_.languages.empty()) {
    page.hocr = HocrDocument(version, answer.hocr);
  }
  return page;
}

void OcrWorkers::Submit(std::unique_ptr<PageCopy> page, int32_t number, const std::string &file,
                        std::vector<RecognisedPage> &done) {
  // Holds the scan back at workers_ pages under way, which bounds the page copies in memory. It
  // waits for the oldest page even if a later one is done, to keep the order.
  while (underWay_.size() >= workers_) {
    done.push_back(underWay_.front().get());
    underWay_.pop_front();
  }
  RecognisedPage work;
  work.page = std::move(page);
  work.number = number;
  work.file = file;
  {
    // Counted before the task starts; otherwise TakeWorker could run first, find 0 and leave the
    // count one too high.
    std::lock_guard<std::mutex> hold(idleLock_);
    ++waiting_;
  }
  // std::launch::async is needed: a deferred task would never show as ready to the wait_for in
  // Collect.
  underWay_.push_back(std::async(std::launch::async, [this, work = std::move(work)]() mutable {
    return Recognise(std::move(work));
  }));
  Collect(false, done);
}

bool OcrWorkers::Collect(bool wait, std::vector<RecognisedPage> &done) {
  if (wait && !underWay_.empty()) {
    done.push_back(underWay_.front().get());
    underWay_.pop_front();
  }
  // Stops at the first page that is not ready. With pages 4, 5 and 6 under way and only 5 done,
  // nothing is returned; once 4 is done, both come out.
  while (!underWay_.empty() &&
         underWay_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    done.push_back(underWay_.front().get());
    underWay_.pop_front();
  }
  return !underWay_.empty();
}

} // namespace isisscan
