// Settings file names and their atomic store.
#include "settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "file_system.h"
#include "json_text.h"
#include "staged_file.h"

namespace driver_common {

namespace {

// Longest encoded name kept whole in a settings file name; a longer one is
// cut and followed by '~' and a hash of the whole name.
constexpr size_t kEncodedNameLimit = 160;

// FNV-1a, 64 bits: the same on every platform and in every build.
uint64_t NameHash(const std::string &name) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char c : name) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  }
  return hash;
}

// Device names that Windows takes for itself whatever follows their dot.
bool WindowsDeviceName(std::string name) {
  while (!name.empty() && name.back() == ' ') {
    name.pop_back(); // Windows drops trailing spaces before the extension
  }
  for (char &c : name) {
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") {
    return true;
  }
  return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

} // namespace

std::string SettingsFileName(const std::string &scannerName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto escape = [](std::string &out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  std::string file;
  for (size_t i = 0; i < scannerName.size(); ++i) {
    const char c = scannerName[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ' ' || c == '_' || c == '-';
    if (plain && !(i == 0 && WindowsDeviceName(scannerName))) {
      file += c;
    } else {
      escape(file, static_cast<unsigned char>(c));
    }
  }
  bool hashed = file.size() > kEncodedNameLimit;
  if (hashed) {
    size_t keep = kEncodedNameLimit;
    // Never cut an escape in two.
    if (file[keep - 1] == '%') {
      keep -= 1;
    } else if (file[keep - 2] == '%') {
      keep -= 2;
    }
    file.resize(keep);
  }
#if defined(_WIN32)
  // Windows file names ignore case: a name with capitals gets the hash as
  // well, so that "Scanner" and "scanner" keep files of their own.
  hashed = hashed || std::any_of(scannerName.begin(), scannerName.end(),
                                 [](char c) { return c >= 'A' && c <= 'Z'; });
#endif
  if (hashed) {
    char hash[20];
    std::snprintf(hash, sizeof(hash), "~%016llX",
                  static_cast<unsigned long long>(NameHash(scannerName)));
    file += hash;
  }
  return file + ".settings.json";
}

bool StoreFile(const std::string &folder, const std::string &file, const std::string &text,
               std::string *reason) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    *reason = "cannot create the folder " + folder + ": " + error.message();
    return false;
  }
  const std::string path = (std::filesystem::path(folder) / file).string();
  // Settings put back as they were (a run's own tag values undone) are
  // already stored: the file stays as it is, unwritten.
  std::string stored, unread;
  if (ReadSmallFile(path, int64_t(text.size()), &stored, &unread) && stored == text) {
    return true;
  }
  // Created new under a name nobody can guess, and renamed over the file (a
  // link there is replaced, not followed): a link or FIFO someone put in a
  // shared settings folder is never written through or waited on.
  StagedFile staged(path);
  int failure = staged.Begin();
  if (failure == 0 && (std::fwrite(text.data(), 1, text.size(), staged.stream()) != text.size())) {
    failure = errno != 0 ? errno : EIO;
  }
  if (failure == 0) {
    failure = staged.Commit(true);
  }
  if (failure != 0) {
    *reason = FileSystemReason(failure);
    return false;
  }
  return true;
}

} // namespace driver_common
