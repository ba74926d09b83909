#include "temporary_files.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "file_system.h"

namespace {

// A fresh random source each time: a thread-local one would be destroyed at
// thread exit, in an order some Windows toolchains get wrong.
uint64_t RandomNumber() {
  std::random_device source;
  return (uint64_t(source()) << 32) | source();
}

std::string Base36(uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value != 0);
  return digits;
}

// More than enough: a random name is taken only when someone planted it.
constexpr int kAttempts = 100;

} // namespace

std::string TemporaryName(const std::string &name) {
  const uint64_t n = RandomNumber();
  const size_t slash = name.find_last_of(kFolderSeparators);
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  // Built by appending: concatenating literals and temporaries here trips a
  // false -Wrestrict in some compilers' optimised builds.
  std::string suffix = ".";
  suffix.append(std::to_string(ProcessNumber())).append(".").append(std::to_string(n));
  suffix.append(".part");
  const size_t fixed = folder.size() + 1 + suffix.size();
  if (fixed <= kLongestPath && 1 + suffix.size() <= kLongestName) {
    leaf.resize(std::min({leaf.size(), kLongestPath - fixed, kLongestName - 1 - suffix.size()}));
    std::string temporary = folder;
    return temporary.append(".").append(leaf).append(suffix);
  }
  std::string shorter = folder;
  shorter.append(".").append(Base36(ProcessNumber()));
  const std::string count = Base36(n);
  if (shorter.size() + 1 + count.size() + std::strlen(".part") <= kLongestPath) {
    return shorter.append(".").append(count).append(".part");
  }
  return shorter.append(count);
}

int CreateTemporaryBeside(const std::string &name, int *fd, std::string *temporary) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    *temporary = TemporaryName(name);
    error = OpenNewFile(temporary->c_str(), fd);
  }
  return error;
}

int CreatePrivateFolderIn(const std::string &parent, const std::string &stem, std::string *folder) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    *folder = parent + stem + "." + Base36(RandomNumber());
    error = CreatePrivateFolder(folder->c_str());
  }
  return error;
}
