// A bounded cache of the last directory of files this library left.
#include "page_file_last_directory.h"

#include <map>
#include <mutex>

#include "page_file_links.h"

namespace {

// Files whose last directory is remembered; past that, one is forgotten.
constexpr size_t kRememberedFiles = 64;

// Where the last directory of a file is, as this library left the file:
// valid while the file is exactly as it was then.
struct LastDirectory {
  FileIdentity left;
  uint64_t offset = 0;
  bool little = true;
};

std::mutex rememberedLock;
std::map<std::string, LastDirectory> remembered;

bool Unchanged(const FileIdentity &a, const FileIdentity &b) {
  return SameFile(a, b) && a.size == b.size && a.modified == b.modified;
}

} // namespace

void RecallLastDirectory(const std::string &name, const FileIdentity &now, uint64_t *lastDirectory,
                         std::vector<uint8_t> *firstLink) {
  std::lock_guard<std::mutex> guard(rememberedLock);
  auto found = remembered.find(name);
  if (found == remembered.end() || !Unchanged(found->second.left, now)) {
    return;
  }
  const LastDirectory &last = found->second;
  *lastDirectory = last.offset;
  firstLink->resize(4);
  for (int i = 0; i < 4; ++i) {
    (*firstLink)[size_t(i)] = uint8_t(last.offset >> (8 * (last.little ? i : 3 - i)));
  }
}

void RememberLastDirectory(const std::string &name, int fd, uint64_t lastBefore) {
  TiffLinks links;
  FileIdentity left;
  if (!links.Read(fd) || links.big || IdentityOfOpenFile(fd, &left) != 0) {
    return;
  }
  const uint64_t from = lastBefore != 0 ? lastBefore : links.FirstDirectory();
  const uint64_t last = links.LastDirectory(from, left.size);
  if (last == 0 || last == kBrokenChain) {
    return; // not a chain to build on
  }
  std::lock_guard<std::mutex> guard(rememberedLock);
  if (remembered.size() >= kRememberedFiles && remembered.count(name) == 0) {
    remembered.erase(remembered.begin());
  }
  remembered[name] = LastDirectory{left, last, links.little};
}
