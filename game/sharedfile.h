// Rewriting a file that the processes of several nodes share: an exclusive
// lock held on a separate lock file (never replaced, so every process locks
// the same inode), and a replacement that readers see whole or not at all.
#pragma once

#include <string>

// Holds an exclusive record lock on ALockName (created when missing) for as
// long as it lives. Waits, without spinning, while another process holds it.
class SharedFileLock {
 public:
  explicit SharedFileLock(const std::string& ALockName);
  ~SharedFileLock();
  SharedFileLock(const SharedFileLock&) = delete;
  SharedFileLock& operator=(const SharedFileLock&) = delete;

  bool Held() const { return Fd >= 0; }
  const std::string& Error() const { return ErrorText; }

 private:
  int Fd = -1;
  std::string ErrorText;
};

// Replaces AFileName with AContents: a temporary file in the same directory,
// flushed to disk, renamed over the old one. On failure the old file stays as
// it was and AError says what went wrong.
bool AtomicWriteFile(const std::string& AFileName, const std::string& AContents,
                     std::string& AError);

// True when AFileName names an existing file that is not a directory.
bool FileExists(const std::string& AFileName);
