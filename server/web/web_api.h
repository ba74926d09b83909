// The web page (GET /, its script and style) and its JSON API under /api/,
// served by the eSCL server's HTTP stack beside /eSCL/ (see README.md).
#ifndef WEB_WEB_API_H
#define WEB_WEB_API_H

#include <memory>
#include <string>
#include <vector>

#include "http_server.h"
#include "job_store.h"
#include "scanner.h"

namespace web {

class WebApi {
public:
  WebApi(std::vector<std::unique_ptr<escl::Scanner>> &scanners, const StoreLimits &limits,
         int32_t jpegQuality);

  // The eSCL server's hook for paths outside /eSCL/.
  bool Route(const escl::OtherRequest &request, escl::OtherAnswer &answer);

private:
  void Api(const escl::OtherRequest &request, const std::vector<std::string> &path,
           escl::OtherAnswer &answer);
  void Scanners(const escl::OtherRequest &request, const std::vector<std::string> &path,
                escl::OtherAnswer &answer);
  void Jobs(const escl::OtherRequest &request, const std::vector<std::string> &path,
            escl::OtherAnswer &answer);
  void StartJob(size_t scanner, const escl::OtherRequest &request, escl::OtherAnswer &answer);
  void Preview(size_t scanner, const escl::OtherRequest &request, escl::OtherAnswer &answer);
  void Download(const JobView &job, const escl::OtherRequest &request, escl::OtherAnswer &answer);
  void SendPage(const JobView &job, const PageInfo &page, const escl::OtherRequest &request,
                escl::OtherAnswer &answer);
  std::string ScannerJson(size_t index);

  std::vector<std::unique_ptr<escl::Scanner>> &scanners_;
  JobStore store_;
  const int32_t jpegQuality_;
  std::string machineName_;
};

} // namespace web

#endif
