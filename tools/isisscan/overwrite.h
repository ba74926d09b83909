// What --overwrite does with the files of an earlier run, beyond the library
// replacing a file of the same name: a batch removes the numbered pages an
// earlier, longer batch left after its own; a multi-page file is kept aside
// until the new one holds a page.
#ifndef ISISSCAN_OVERWRITE_H
#define ISISSCAN_OVERWRITE_H

#include <cstdint>
#include <string>

namespace isisscan {

// Removes the numbered files of pattern that follow page lastPage: lastPage
// + 1, lastPage + 2, ... for as long as one exists (a folder of such a name
// ends the run and stays). removed (OUT) counts the
// files removed. "" on success, else a message naming the file that could
// not be removed and why.
std::string RemoveStalePages(const std::string &pattern, int32_t lastPage, int32_t &removed);

// An existing file moved to a hidden name in its folder while a batch writes
// a new file under its name: dropped once the new file holds a page, given
// its name back when the batch wrote none.
class SetAside {
public:
  SetAside() = default;
  SetAside(const SetAside &) = delete;
  SetAside &operator=(const SetAside &) = delete;

  // Moves file aside when it exists. "" on success (also when there was no
  // file), else a message saying why it could not be moved.
  std::string Begin(const std::string &file);
  // The new file holds a page: removes the old one.
  std::string Discard();
  // The batch wrote no page: the old file gets its name back.
  std::string Restore();
  // A file is held aside.
  bool holding() const { return !aside_.empty(); }

private:
  std::string file_;
  std::string aside_; // the hidden name, "" while nothing is held
};

} // namespace isisscan

#endif
