/*
 * Serves the web page's assets and a JSON API over the scanners and their jobs. Route sees each
 * request first: it tells assets from API paths, sets the common headers, checks host and origin,
 * and passes the path's segments to Api, which chooses Scanners or Jobs. Handlers fill the answer
 * through Reply, Fail or SendBytes, and an error is JSON with an "error" text. Jobs works on a
 * view copied from the store and takes a fresh one after a change, so the reply shows the new
 * state. Preview drives the scanner directly and leaves nothing in the store.
 */
#include "web_api.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include <nlohmann/json.hpp>

#include "page_files.h"
#include "request_checks.h"
#include "web_assets.h"
#include "zip_writer.h"

namespace web {

namespace {

using nlohmann::json;

// Lower case only: a job id written in capitals is answered as unknown.
constexpr const char *kHex = "0123456789abcdef";
constexpr const char *kDigits = "0123456789";

struct ModeName {
  escl::ColorMode mode;
  const char *word;
};
// Read in both directions: ReadSettings turns a word into a mode, ModeWord a mode into its word.
constexpr ModeName kModes[] = {{escl::ColorMode::RGB24, "colour"},
                               {escl::ColorMode::Grayscale8, "grey"},
                               {escl::ColorMode::BlackAndWhite1, "bw"}};

const char *ModeWord(escl::ColorMode mode) {
  for (const ModeName &name : kModes) {
    if (name.mode == mode) {
      return name.word;
    }
  }
  return "colour";
}

// Appends to the headers and never clears them, so those set by Route stay and a handler may add
// Allow or Location before or after this call.
void Reply(escl::OtherAnswer &answer, unsigned status, const json &body) {
  answer.status = status;
  answer.type = "application/json";
  answer.body = body.dump();
  answer.headers.push_back({"Cache-Control", "no-store"});
}

void Fail(escl::OtherAnswer &answer, unsigned status, const std::string &why) {
  Reply(answer, status, json{{"error", why}});
}

// An empty download name leaves Content-Disposition out, and the browser shows the bytes in place.
// A name goes between the quotes as it is, so it must hold no quote itself; callers build it from
// the job id, numbers and a fixed extension.
void SendBytes(escl::OtherAnswer &answer, const std::vector<uint8_t> &bytes, const char *type,
               const std::string &download) {
  answer.status = 200;
  answer.type = type;
  answer.body.assign(bytes.begin(), bytes.end());
  answer.headers.push_back({"Cache-Control", "private, no-store"});
  if (!download.empty()) {
    answer.headers.push_back({"Content-Disposition", "attachment; filename=\"" + download + "\""});
  }
}

// The path's segments after the first "/": "/api/jobs/x" is {"api", "jobs", "x"}.
std::vector<std::string> Segments(const std::string &url) {
  std::vector<std::string> segments;
  size_t start = 1;
  // The test is <= so that a trailing slash gives an empty last segment: "/api/jobs/" becomes
  // {"api", "jobs", ""}. Handlers can then tell it from the path without the slash.
  while (start <= url.size()) {
    const size_t slash = url.find('/', start);
    const size_t end = slash == std::string::npos ? url.size() : slash;
    segments.push_back(url.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// A whole number of a JSON value within [low, high].
bool Whole(const json &value, int64_t low, int64_t high, int64_t &number) {
  // A number written as 3.0 is a float to the JSON library and is refused.
  if (!value.is_number_integer()) {
    return false;
  }
  // Written even when the range check fails, so callers use number only after true. An unsigned
  // value too large for int64_t turns negative here and fails low, which callers set to 0 or 1.
  number = value.get<int64_t>();
  return number >= low && number <= high;
}

// The ScanSettings document the scanner's own reader checks.
std::string SettingsXml(const char *source, escl::ColorMode mode, int64_t dpi,
                        const int64_t area[4]) {
  // A null area leaves the region element out altogether. Only numbers and fixed words go into
  // this XML, so nothing needs escaping.
  const std::string region =
      area == nullptr
          ? ""
          : "<pwg:ScanRegions><pwg:ScanRegion>"
            "<pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits>"
            "<pwg:XOffset>" +
                std::to_string(area[0]) + "</pwg:XOffset><pwg:YOffset>" + std::to_string(area[1]) +
                "</pwg:YOffset><pwg:Width>" + std::to_string(area[2]) + "</pwg:Width><pwg:Height>" +
                std::to_string(area[3]) + "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>";
  // One resolution serves both axes, and the format is always PNG, because that is what DecodePage
  // reads later.
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
             "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
             "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\">"
             "<pwg:Version>2.6</pwg:Version>") +
         region + "<pwg:InputSource>" + source + "</pwg:InputSource><scan:ColorMode>" +
         escl::ColorModeName(mode) +
         "</scan:ColorMode><pwg:DocumentFormat>image/png"
         "</pwg:DocumentFormat><scan:XResolution>" +
         std::to_string(dpi) + "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) +
         "</scan:YResolution></scan:ScanSettings>";
}

// Reads a job's settings from the request's JSON into settings, checked
// against the scanner's offer by the eSCL reader. "" when they fit.
std::string ReadSettings(const json &body, const escl::Offer &offer, bool preview,
                         escl::ScanSettings &settings, int64_t &maxPages) {
  // Also catches a body that is not JSON at all: the callers parse without exceptions, and the
  // discarded value they get then is not an object.
  if (!body.is_object()) {
    return "the body is not a JSON object";
  }
  // The last mode offered is the default, so the offer must list at least one. ScannerJson lists
  // the modes in reverse, which puts this default first.
  escl::ColorMode mode = offer.caps.colorModes.back();
  if (body.contains("mode")) {
    const json &word = body["mode"];
    // A value that is not a string matches no row and ends in the same error as an unknown word.
    const auto known = std::find_if(std::begin(kModes), std::end(kModes), [&](const ModeName &m) {
      return word.is_string() && word.get<std::string>() == m.word;
    });
    if (known == std::end(kModes)) {
      return "mode is colour, grey or bw";
    }
    mode = known->mode;
  }
  const std::vector<int32_t> &resolutions = offer.caps.resolutions;
  // A preview takes the first resolution offered and ignores resolution, area and pages in the
  // body; only mode still counts.
  int64_t dpi = preview ? resolutions.front() : offer.defaultResolution;
  if (!preview && body.contains("resolution") && !Whole(body["resolution"], 1, 10000, dpi)) {
    return "resolution is a whole number of dots per inch";
  }
  int64_t area[4] = {0, 0, offer.caps.maxWidth, offer.caps.maxHeight};
  const bool hasArea = !preview && body.contains("area");
  if (hasArea) {
    const json &given = body["area"];
    const char *keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
      // All four keys are required once an area is given. Here they are only checked as whole
      // numbers; whether the area fits the scanner is left to ReadScanSettings.
      if (!given.is_object() || !given.contains(keys[i]) ||
          !Whole(given[keys[i]], 0, INT32_MAX, area[i])) {
        return "area is {x, y, width, height} in three-hundredths of an inch";
      }
    }
  }
  maxPages = 0;
  // The upper limit also lets StartJob narrow the number to 32 bits without loss.
  if (!preview && body.contains("pages") && !Whole(body["pages"], 0, 100000, maxPages)) {
    return "pages is a whole number (0: the whole batch)";
  }
  // Going through the XML lets the eSCL reader apply its own checks, so the limits are not written
  // a second time here.
  const std::string xml =
      SettingsXml(offer.hasFeeder ? "Feeder" : "Platen", mode, dpi, hasArea ? area : nullptr);
  return escl::ReadScanSettings(xml.data(), xml.size(), offer, settings);
}

// Pages are listed without their bytes; a client fetches those by page number. The error key
// appears only when there is an error.
json JobJson(const JobView &job) {
  json pages = json::array();
  for (const PageInfo &page : job.pages) {
    pages.push_back({{"number", page.number}, {"width", page.width}, {"height", page.height}});
  }
  const escl::ScanSettings &s = job.settings;
  json body{
      {"id", job.id},
      {"scanner", job.scanner},
      {"state", StateName(job.state)},
      {"scanned", job.scanned},
      {"pages", pages},
      {"settings",
       {{"mode", ModeWord(s.colorMode)},
        {"resolution", s.xResolution},
        {"area", {{"x", s.xOffset}, {"y", s.yOffset}, {"width", s.width}, {"height", s.height}}}}},
      {"expiresIn", job.expiresIn}};
  if (!job.error.empty()) {
    body["error"] = job.error;
  }
  return body;
}

} // namespace

WebApi::WebApi(std::vector<std::unique_ptr<escl::Scanner>> &scanners, const StoreLimits &limits,
               int32_t jpegQuality)
    : scanners_(scanners), store_(scanners, limits), jpegQuality_(jpegQuality) {
  char name[256] = "";
  // The buffer starts as zeros and its last byte is never offered, so even a cut-off name is
  // terminated. On failure machineName_ stays empty, and HostAllowed then accepts only addresses
  // and localhost.
  if (gethostname(name, sizeof(name) - 1) == 0) {
    machineName_ = name;
  }
}

// False means the URL is neither an asset nor an API path, and the answer is untouched. True means
// the answer is complete, which includes refusals.
bool WebApi::Route(const escl::OtherRequest &request, escl::OtherAnswer &answer) {
  // Comparing with the slash keeps a path such as "/apis" out of the API.
  const bool api = request.url == "/api" || request.url.compare(0, 5, "/api/") == 0;
  const Asset *asset = api ? nullptr : FindAsset(request.url.c_str());
  if (!api && asset == nullptr) {
    return false;
  }
  // An assignment, so it has to come before anything that appends a header. Being set this early,
  // these three go out with errors too.
  answer.headers = {{"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", "no-referrer"},
                    {"X-Frame-Options", "DENY"}};
  if (!HostAllowed(request.header("Host"), machineName_)) {
    Fail(answer, 403, "the Host header names no address of this server");
    return true;
  }
  if (asset != nullptr) {
    if (request.method != "GET") {
      Fail(answer, 405, "only GET");
      answer.headers.push_back({"Allow", "GET"});
      return true;
    }
    answer.status = 200;
    answer.type = asset->type;
    answer.body.assign(reinterpret_cast<const char *>(asset->data), asset->size);
    answer.headers.push_back({"Cache-Control", "no-cache"});
    // Everything loads from this server alone. The blob: source lets a script show image bytes it
    // has received, since the answer to a POST such as the preview's has no URL an image element
    // could load.
    answer.headers.push_back({"Content-Security-Policy",
                              "default-src 'self'; img-src 'self' blob:; object-src 'none'; "
                              "frame-ancestors 'none'; form-action 'none'; base-uri 'none'"});
    return true;
  }
  // The GET handlers only read, apart from a look at a job extending its life, so the origin is
  // checked for the other methods alone. A new handler that changes something must not answer to
  // GET.
  if (request.method != "GET") {
    const std::string why = SameOrigin(request);
    if (!why.empty()) {
      Fail(answer, 403, why);
      return true;
    }
    const char *type = request.header("Content-Type");
    // A prefix match, so "application/json; charset=utf-8" passes. Requests without a body, such
    // as a DELETE, need no type.
    if (!request.body.empty() &&
        (type == nullptr || std::string(type).rfind("application/json", 0) != 0)) {
      Fail(answer, 415, "the body is JSON: Content-Type: application/json");
      return true;
    }
  }
  Api(request, Segments(request.url), answer);
  return true;
}

void WebApi::Api(const escl::OtherRequest &request, const std::vector<std::string> &path,
                 escl::OtherAnswer &answer) {
  // path[0] is "api". A scanner path may stop at the list, but a job path needs an id, so
  // "/api/jobs" alone is a 404.
  if (path.size() >= 2 && path[1] == "scanners") {
    Scanners(request, path, answer);
  } else if (path.size() >= 3 && path[1] == "jobs") {
    Jobs(request, path, answer);
  } else {
    Fail(answer, 404, "no such path");
  }
}

std::string WebApi::ScannerJson(size_t index) {
  escl::Scanner &scanner = *scanners_[index];
  const escl::Offer &offer = scanner.offer();
  json modes = json::array();
  // Reversed so that the first mode is the one ReadSettings uses when a request names none.
  for (auto it = offer.caps.colorModes.rbegin(); it != offer.caps.colorModes.rend(); ++it) {
    modes.push_back(ModeWord(*it));
  }
  const escl::Scanner::Status status = scanner.ReadStatus();
  // A null here drops the "feeder" key from the answer for a scanner without one.
  const char *feeder = status.adf == escl::AdfState::None     ? nullptr
                       : status.adf == escl::AdfState::Loaded ? "loaded"
                       : status.adf == escl::AdfState::Empty  ? "empty"
                       : status.adf == escl::AdfState::Jam    ? "jam"
                                                              : "feeding";
  json body{{"index", index},
            {"name", scanner.name()},
            {"source", offer.hasFeeder ? "feeder" : "flatbed"},
            {"modes", modes},
            {"resolutions", offer.caps.resolutions},
            {"defaultResolution", offer.defaultResolution},
            {"width", offer.caps.maxWidth},
            {"height", offer.caps.maxHeight},
            {"minWidth", offer.caps.minWidth},
            {"minHeight", offer.caps.minHeight},
            {"preview", offer.hasPlaten},
            {"busy", status.busy}};
  if (feeder != nullptr) {
    body["feeder"] = feeder;
  }
  return body.dump();
}

void WebApi::Scanners(const escl::OtherRequest &request, const std::vector<std::string> &path,
                      escl::OtherAnswer &answer) {
  if (path.size() == 2) {
    if (request.method != "GET") {
      answer.headers.push_back({"Allow", "GET"});
      return Fail(answer, 405, "only GET");
    }
    json list = json::array();
    for (size_t i = 0; i < scanners_.size(); ++i) {
      // ScannerJson returns text, so it is parsed back to become an element of the list rather
      // than a quoted string.
      list.push_back(json::parse(ScannerJson(i)));
    }
    return Reply(answer, 200, json{{"scanners", list}});
  }
  // The checks run in this order because stoul throws on text that is no number; at most 3 digits
  // also rule out an overflow. Leading zeros are refused, so "0" is a scanner and "00" is not.
  if (!PlainSegment(path[2], kDigits, 3) || std::stoul(path[2]) >= scanners_.size() ||
      (path[2].size() > 1 && path[2][0] == '0')) {
    return Fail(answer, 404, "no such scanner");
  }
  const size_t index = std::stoul(path[2]);
  // Empty stands for the scanner itself. A longer path becomes "/", which no segment can equal, so
  // it falls through to the 404 below.
  const std::string what = path.size() == 3 ? "" : path.size() == 4 ? path[3] : "/";
  // Without this, "/api/scanners/0/" would have an empty fourth segment and pass for the scanner
  // itself.
  if (path.size() == 4 && what.empty()) {
    return Fail(answer, 404, "no such path");
  }
  // Null marks an unknown path, so a wrong path gives 404 before the method is looked at, and a
  // known one gives 405 with its method.
  const char *allowed = what.empty()                            ? "GET"
                        : (what == "jobs" || what == "preview") ? "POST"
                                                                : nullptr;
  if (allowed == nullptr) {
    return Fail(answer, 404, "no such path");
  }
  if (request.method != allowed) {
    answer.headers.push_back({"Allow", allowed});
    return Fail(answer, 405, std::string("only ") + allowed);
  }
  if (what.empty()) {
    answer.status = 200;
    answer.type = "application/json";
    answer.body = ScannerJson(index);
    answer.headers.push_back({"Cache-Control", "no-store"});
    return;
  }
  return what == "jobs" ? StartJob(index, request, answer) : Preview(index, request, answer);
}

void WebApi::StartJob(size_t scanner, const escl::OtherRequest &request,
                      escl::OtherAnswer &answer) {
  // No body counts as an empty object, which takes every default. With exceptions off, broken JSON
  // gives a discarded value that ReadSettings refuses.
  const json body =
      request.body.empty() ? json::object() : json::parse(request.body, nullptr, false);
  escl::ScanSettings settings;
  int64_t maxPages = 0;
  const std::string problem =
      ReadSettings(body, scanners_[scanner]->offer(), false, settings, maxPages);
  if (!problem.empty()) {
    return Fail(answer, 400, problem);
  }
  const escl::Answer started = store_.Start(scanner, settings, static_cast<int32_t>(maxPages));
  if (started.status != 201) {
    return Fail(answer, started.status, started.text);
  }
  // Read back from the store so that the answer has the same form as a later GET of the job.
  JobView job;
  store_.View(started.jobId, job);
  Reply(answer, 201, JobJson(job));
  answer.headers.push_back({"Location", "/api/jobs/" + started.jobId});
}

// Holds the request open while the flatbed scans, since the answer is the picture itself.
void WebApi::Preview(size_t scanner, const escl::OtherRequest &request, escl::OtherAnswer &answer) {
  escl::Scanner &device = *scanners_[scanner];
  if (!device.offer().hasPlaten) {
    return Fail(answer, 409, "a preview needs a flatbed: on a feeder it would take a sheet");
  }
  const json body =
      request.body.empty() ? json::object() : json::parse(request.body, nullptr, false);
  escl::ScanSettings settings;
  int64_t unused = 0;
  const std::string problem = ReadSettings(body, device.offer(), true, settings, unused);
  if (!problem.empty()) {
    return Fail(answer, 400, problem);
  }
  const escl::Answer started = device.CreateJob(settings);
  if (started.status != 201) {
    return Fail(answer, started.status, started.text);
  }
  // The flatbed's one page, then the end of the job.
  escl::Document page;
  std::vector<uint8_t> jpeg;
  std::string failed = "the scanner gave no page";
  // At 500 ms a try, 120 tries wait about a minute. A 503 means ask again; the first 200 keeps the
  // page and goes round once more to reach the end of the job. Any other status, or a second page,
  // ends the loop.
  for (int tries = 0; tries < 120; ++tries) {
    escl::Document next;
    const escl::Answer got =
        device.NextDocument(started.jobId, std::chrono::milliseconds(500), next);
    if (got.status == 200 && page.bytes.empty()) {
      page = std::move(next);
    } else if (got.status != 503) {
      break;
    }
  }
  // Runs however the loop ended, so a scan that outlasted the tries does not stay behind on the
  // scanner.
  device.Cancel(started.jobId);
  PageImage image;
  if (!page.bytes.empty()) {
    // Replaces the preset "no page" text with the decoder's result, which is empty on success.
    // Bilevel is false because a JPEG has no 1-bit form.
    failed = DecodePage(page.bytes, settings.xResolution, false, image);
    if (failed.empty()) {
      failed = EncodeFile(image, FileFormat::Jpeg, 85, jpeg);
    }
  }
  if (!failed.empty()) {
    return Fail(answer, 500, failed);
  }
  SendBytes(answer, jpeg, "image/jpeg", "");
}

void WebApi::Jobs(const escl::OtherRequest &request, const std::vector<std::string> &path,
                  escl::OtherAnswer &answer) {
  const std::string &id = path[2];
  JobView job;
  // PlainSegment caps the length at 32 and the size test makes it exact. View comes last, so only
  // a well-formed id reaches the store, and its copy in job serves the rest of the request.
  if (!PlainSegment(id, kHex, 32) || id.size() != 32 || !store_.View(id, job)) {
    return Fail(answer, 404, "no such job");
  }
  // Writes the whole 405 answer itself when the method is wrong, so a caller only has to return on
  // false.
  const auto only = [&](const char *method) {
    if (request.method == method) {
      return true;
    }
    answer.headers.push_back({"Allow", method});
    Fail(answer, 405, std::string("only ") + method);
    return false;
  };
  const std::string what = path.size() > 3 ? path[3] : "";
  if (path.size() == 3) {
    if (request.method == "GET") {
      return Reply(answer, 200, JobJson(job));
    }
    if (request.method == "DELETE") {
      // The result is not needed: if another request removed the job since the lookup above, the
      // outcome is the same.
      store_.Remove(id);
      return Reply(answer, 200, json{{"removed", id}});
    }
    answer.headers.push_back({"Allow", "GET, DELETE"});
    return Fail(answer, 405, "only GET or DELETE");
  }
  if (path.size() == 4 && what == "cancel") {
    if (only("POST")) {
      store_.Cancel(id);
      store_.View(id, job);
      Reply(answer, 200, JobJson(job));
    }
    return;
  }
  if (path.size() == 4 && what == "order") {
    if (!only("POST")) {
      return;
    }
    const json body = json::parse(request.body, nullptr, false);
    std::vector<int32_t> order;
    bool plain = body.is_object() && body.contains("pages") && body["pages"].is_array();
    // Testing plain first keeps body["pages"] from being read when it is missing or no list. The
    // first bad number stops the loop, and order is then not used.
    for (size_t i = 0; plain && i < body["pages"].size(); ++i) {
      int64_t number = 0;
      plain = Whole(body["pages"][i], 1, INT32_MAX, number);
      order.push_back(static_cast<int32_t>(number));
    }
    // Reorder checks that each page appears exactly once; its refusal and a malformed list share
    // one answer.
    if (!plain || store_.Reorder(id, order) != 200) {
      return Fail(answer, 400, "pages is a list of every page number of the job, once each");
    }
    store_.View(id, job);
    return Reply(answer, 200, JobJson(job));
  }
  if (path.size() == 4 && what == "download") {
    if (only("GET")) {
      Download(job, request, answer);
    }
    return;
  }
  if ((path.size() == 5 || path.size() == 6) && what == "pages") {
    // Finds the page by its lasting number, not its position, so links hold after a reorder. Six
    // digits at most keep stoi within range, and refusing a leading zero also rules out page 0.
    const auto page = std::find_if(job.pages.begin(), job.pages.end(), [&](const PageInfo &p) {
      return PlainSegment(path[4], kDigits, 6) && path[4][0] != '0' &&
             p.number == std::stoi(path[4]);
    });
    if (page == job.pages.end()) {
      return Fail(answer, 404, "no such page");
    }
    if (path.size() == 6) {
      if (path[5] != "thumbnail") {
        return Fail(answer, 404, "no such path");
      }
      if (only("GET")) {
        // The view shares ownership of the bytes, so they stay valid even if another request
        // deletes the page meanwhile.
        SendBytes(answer, *page->thumbnail, "image/jpeg", "");
      }
      return;
    }
    if (request.method == "DELETE") {
      // The number is read before View refills job, because page points into the old list.
      store_.DeletePage(id, page->number);
      store_.View(id, job);
      return Reply(answer, 200, JobJson(job));
    }
    if (request.method == "GET") {
      return SendPage(job, *page, request, answer);
    }
    answer.headers.push_back({"Allow", "GET, DELETE"});
    return Fail(answer, 405, "only GET or DELETE");
  }
  Fail(answer, 404, "no such path");
}

void WebApi::SendPage(const JobView &job, const PageInfo &page, const escl::OtherRequest &request,
                      escl::OtherAnswer &answer) {
  const char *word = request.argument("format");
  FileFormat format = FileFormat::Png;
  // No format argument keeps the PNG default; an unknown word is an error rather than a fallback.
  if (word != nullptr && !ParseFileFormat(word, format)) {
    return Fail(answer, 400, "format is pdf, tiff, png or jpeg");
  }
  // Gives names like "scan-1a2b3c4d-3.pdf", where 3 is the page's scanning number. Download
  // numbers its files by position instead.
  const std::string name = "scan-" + job.id.substr(0, 8) + "-" + std::to_string(page.number) + "." +
                           FileExtension(format);
  // The stored file leaves as it is, with no decoding and no loss.
  if (format == FileFormat::Png) {
    return SendBytes(answer, *page.png, FileMimeType(format), name);
  }
  PageImage image;
  std::vector<uint8_t> file;
  // A black and white job asks for 1 bit a pixel, which is what makes EncodeFile write a Group 4
  // TIFF.
  std::string problem =
      DecodePage(*page.png, job.settings.xResolution,
                 job.settings.colorMode == escl::ColorMode::BlackAndWhite1, image);
  if (problem.empty()) {
    problem = EncodeFile(image, format, jpegQuality_, file);
  }
  if (!problem.empty()) {
    return Fail(answer, 500, problem);
  }
  SendBytes(answer, file, FileMimeType(format), name);
}

// A PDF holds all pages in one document; any other format gives a ZIP with a file for each page.
// Both follow the user's order.
void WebApi::Download(const JobView &job, const escl::OtherRequest &request,
                      escl::OtherAnswer &answer) {
  const char *word = request.argument("format");
  FileFormat format = FileFormat::Pdf;
  if (word != nullptr && !ParseFileFormat(word, format)) {
    return Fail(answer, 400, "format is pdf, tiff, png or jpeg");
  }
  if (job.pages.empty()) {
    return Fail(answer, 409, "the job has no pages");
  }
  const bool bilevel = job.settings.colorMode == escl::ColorMode::BlackAndWhite1;
  const std::string stem = "scan-" + job.id.substr(0, 8);
  // Holds the decoded pages for a PDF and otherwise only counts them, through empty entries.
  std::vector<PageImage> images;
  ZipWriter zip;
  for (const PageInfo &page : job.pages) {
    PageImage image;
    std::string problem = DecodePage(*page.png, job.settings.xResolution, bilevel, image);
    std::vector<uint8_t> file;
    if (problem.empty() && format != FileFormat::Pdf) {
      problem = EncodeFile(image, format, jpegQuality_, file);
      // The number is the page's place in the user's order, from 1, so the names sort as arranged
      // up to 9 pages.
      if (problem.empty() &&
          !zip.Add(stem + "-" + std::to_string(images.size() + 1) + "." + FileExtension(format),
                   file)) {
        problem = "the pages pass the ZIP file's 4 GiB";
      }
    }
    // One bad page fails the whole download, so a file never leaves with a page missing unnoticed.
    if (!problem.empty()) {
      return Fail(answer, 500, problem);
    }
    // For a PDF every page's pixels stay in memory until EncodePdf has run: a colour page of 2550
    // by 3300 takes about 25 MB. For a ZIP the pixels are freed after each page.
    images.push_back(format == FileFormat::Pdf ? std::move(image) : PageImage{});
  }
  if (format != FileFormat::Pdf) {
    return SendBytes(answer, zip.Finish(), "application/zip", stem + ".zip");
  }
  std::vector<uint8_t> pdf;
  const std::string problem = EncodePdf(images, jpegQuality_, pdf);
  if (!problem.empty()) {
    return Fail(answer, 500, problem);
  }
  SendBytes(answer, pdf, "application/pdf", stem + ".pdf");
}

} // namespace web
