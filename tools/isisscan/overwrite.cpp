/*
 * Clears the way for a new scan over an earlier one's files. Numbered pages past the new last page
 * are deleted, while a single file is renamed by Begin and then either deleted by Discard or
 * renamed back by Restore. An empty aside_ means nothing is held, which makes both of those do
 * nothing.
 */
#include "overwrite.h"

#include <filesystem>
#include <system_error>

#include "output_names.h"

namespace isisscan {

namespace fs = std::filesystem;

namespace {

// A file of an earlier run: a file or a link, never a folder.
bool IsEarlierFile(const std::string &name) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(name, error);
  return !error && (fs::is_regular_file(status) || fs::is_symlink(status));
}

} // namespace

std::string RemoveStalePages(const std::string &pattern, int32_t lastPage, int32_t &removed) {
  removed = 0;
  // Stops at the first gap: with lastPage 3 and pages 4, 5 and 7 on disk, 4 and 5 go and 7 stays.
  for (int32_t page = lastPage + 1; page > 0; ++page) {
    std::string name = PageFileName(pattern, page);
    if (!IsEarlierFile(name)) {
      break;
    }
    std::error_code error;
    bool gone = fs::remove(name, error);
    if (error) {
      return "cannot remove " + name + " of an earlier batch: " + error.message();
    }
    removed += gone ? 1 : 0;
  }
  return "";
}

std::string SetAside::Begin(const std::string &file) {
  file_ = file;
  aside_.clear();
  if (!IsEarlierFile(file)) {
    return ""; // nothing to keep; a folder of the name fails the batch with its reason
  }
  // Staying in the same folder keeps the rename within one file system.
  std::string aside = HiddenName(FolderOf(file), FilePart(file) + ".isisscan-old");
  std::error_code error;
  fs::rename(file, aside, error);
  if (error) {
    return "cannot move " + file + " aside to replace it: " + error.message();
  }
  aside_ = aside;
  return "";
}

std::string SetAside::Discard() {
  if (aside_.empty()) {
    return "";
  }
  std::string aside = aside_;
  // Cleared before the attempt, so a failure is not retried and the message alone tells where the
  // file is.
  aside_.clear();
  std::error_code error;
  fs::remove(aside, error);
  if (error) {
    return "cannot remove the earlier " + file_ + ", kept as " + aside + ": " + error.message();
  }
  return "";
}

std::string SetAside::Restore() {
  if (aside_.empty()) {
    return "";
  }
  std::string aside = aside_;
  aside_.clear();
  std::error_code error;
  // Replaces any file the new run left under that name.
  fs::rename(aside, file_, error);
  if (error) {
    return "cannot give the earlier " + file_ + " its name back, it is kept as " + aside + ": " +
           error.message();
  }
  return "";
}

} // namespace isisscan
