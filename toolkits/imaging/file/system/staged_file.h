// A file written whole as a stream under a temporary name beside the name it
// is for (temporary_files.h), then given that name: for the files written
// outside the file library (isisscan's own formats, stored settings).
#ifndef IMAGING_FILE_SYSTEM_STAGED_FILE_H
#define IMAGING_FILE_SYSTEM_STAGED_FILE_H

#include <cstdio>
#include <string>

class StagedFile {
public:
  explicit StagedFile(std::string name) : name_(std::move(name)) {}
  ~StagedFile(); // a temporary not given its name is removed
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;

  // Creates the temporary and opens it as stream(). 0, or the system's
  // error number.
  int Begin();
  FILE *stream() const { return stream_; }
  // Closes the temporary, every byte flushed, and gives it the name:
  // replacing whatever the name is (a link is replaced, not followed), or,
  // without replace, only where the name is free (EEXIST when it is taken).
  // 0, or the system's error number; the temporary is gone either way.
  int Commit(bool replace);

private:
  void Discard();

  std::string name_;
  std::string temporary_;
  FILE *stream_ = nullptr;
};

#endif
