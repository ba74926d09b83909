#include "output_checks.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "output_names.h"
#include "page_formats.h"

namespace isisscan {

namespace {

// Creates a file of that name, which must not exist yet, and removes it.
// 0 when that worked, else the errno of the failure.
int CreateAndRemove(const std::string &name) {
#if defined(_WIN32)
  int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    return errno;
  }
  _close(fd);
  _unlink(name.c_str());
#else
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return errno;
  }
  close(fd);
  unlink(name.c_str());
#endif
  return 0;
}

// "" when a new file can be created in folder (FolderOf's form), else the
// system's reason. The probe's name is hidden and this process's own; one
// left by an earlier process of the same id is stepped over.
std::string FolderProblem(const std::string &folder) {
  std::string probe = HiddenName(folder, "isisscan-probe");
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    error = CreateAndRemove(probe + "." + std::to_string(attempt));
  }
  return error == 0 ? std::string() : std::generic_category().message(error);
}

// The name is taken by a file, folder or link, dangling ones included. A name
// that cannot be looked up (too long, a folder that cannot be read) counts
// as free: writing it then fails with the file library's own reason.
bool NameTaken(const std::string &name) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::symlink_status(name, error);
  return !error && std::filesystem::exists(status);
}

std::string TakenMessage(const Options &options, const std::string &file) {
  switch (options.mode) {
  case ScanMode::Batch:
    return file + " already exists: give --overwrite to replace the earlier batch, or another" +
           " pattern";
  case ScanMode::OneFile:
    return file + " already exists: give --append to add the pages to it, --overwrite to" +
           " replace it, or another file name";
  default:
    return file + " already exists: give --overwrite to replace it, or another file name";
  }
}

} // namespace

std::string FirstOutputFile(const Options &options) {
  switch (options.mode) {
  case ScanMode::Single:
  case ScanMode::OneFile:
    return options.output;
  case ScanMode::Batch:
    return PageFileName(options.output, options.batchStart);
  case ScanMode::NoFiles:
  case ScanMode::None:
    break;
  }
  return "";
}

std::string CheckOutput(const Options &options) {
  std::string file = FirstOutputFile(options);
  if (file.empty() || WritesToStdout(options)) {
    return "";
  }
  std::string folder = FolderOf(file);
  std::string reason = FolderProblem(folder);
  if (!reason.empty()) {
    return "cannot write into " + folder + ": " + reason;
  }
  if (!options.overwrite && !options.append && NameTaken(file)) {
    return TakenMessage(options, file);
  }
  return "";
}

} // namespace isisscan
