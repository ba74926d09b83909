#include "output_checks.h"

#include <filesystem>
#include <system_error>

#include "file_system.h"
#include "imaging_toolkit.h"
#include "output_names.h"
#include "page_formats.h"
#include "temporary_files.h"

namespace isisscan {

namespace {

// "" when a new file can be created in folder (FolderOf's form), else the
// system's reason: a probe is created under a temporary name and removed.
std::string FolderProblem(const std::string &folder) {
  int fd = -1;
  std::string probe;
  const int error = CreateTemporaryBeside(folder + "isisscan-probe", &fd, &probe);
  if (error != 0) {
    return FileSystemReason(error);
  }
  CloseFile(fd);
  RemoveName(probe.c_str());
  return "";
}

// The name is taken by a file, folder or link, dangling ones included. A name
// that cannot be looked up (too long, a folder that cannot be read) counts
// as free: writing it then fails with the file library's own reason.
bool NameTaken(const std::string &name) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::symlink_status(name, error);
  return !error && std::filesystem::exists(status);
}

} // namespace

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

std::string TakenMeanwhile(const Options &options, const std::string &file, int32_t result) {
  const bool mayReplace = options.overwrite || options.append;
  return !mayReplace && result == IMG_ERR_OPEN_FAILED && NameTaken(file)
             ? TakenMessage(options, file)
             : "";
}

std::string SaveFailure(const Options &options, const std::string &file, int32_t result) {
  const std::string taken = TakenMeanwhile(options, file, result);
  return taken.empty() ? "saving " + file + " failed" : taken;
}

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
  std::error_code error;
  if (FilePart(file).empty() || std::filesystem::is_directory(file, error)) {
    return file + " is a folder: give a file name (" + (file.back() == '/' ? file : file + "/") +
           "page.tif)";
  }
  if (!options.overwrite && !options.append && NameTaken(file)) {
    return TakenMessage(options, file);
  }
  return "";
}

} // namespace isisscan
