#include "sharedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string ErrnoText(const std::string& AWhat, const std::string& AFileName) {
  return AWhat + " " + AFileName + ": " + std::strerror(errno);
}

std::string DirectoryOf(const std::string& AFileName) {
  const size_t slash = AFileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : AFileName.substr(0, slash);
}

bool WriteAll(int AFd, const std::string& AContents) {
  const char* data = AContents.data();
  size_t left = AContents.size();
  while (left > 0) {
    const ssize_t n = write(AFd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The rename is only durable once the directory entry is on disk too; a
// failure here loses nothing that the rename has not already made visible.
void SyncDirectory(const std::string& ADirectory) {
  const int fd = open(ADirectory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

SharedFileLock::SharedFileLock(const std::string& ALockName) {
  Fd = open(ALockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (Fd < 0) {
    ErrorText = ErrnoText("Could not open lock file", ALockName);
    return;
  }
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int rc;
  do {
    rc = fcntl(Fd, F_SETLKW, &lock);
  } while (rc == -1 && errno == EINTR);
  if (rc == -1) {
    ErrorText = ErrnoText("Could not lock", ALockName);
    close(Fd);
    Fd = -1;
  }
}

SharedFileLock::~SharedFileLock() {
  if (Fd >= 0) close(Fd);  // closing releases the record lock
}

bool AtomicWriteFile(const std::string& AFileName, const std::string& AContents,
                     std::string& AError) {
  const std::string temp = AFileName + "." + std::to_string(getpid()) + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    AError = ErrnoText("Could not create", temp);
    return false;
  }
  bool ok = WriteAll(fd, AContents);
  if (!ok) AError = ErrnoText("Could not write", temp);
  if (ok && fsync(fd) != 0) {
    AError = ErrnoText("Could not flush", temp);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    AError = ErrnoText("Could not close", temp);
    ok = false;
  }
  if (ok && rename(temp.c_str(), AFileName.c_str()) != 0) {
    AError = ErrnoText("Could not replace", AFileName);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  SyncDirectory(DirectoryOf(AFileName));
  return true;
}

bool FileExists(const std::string& AFileName) {
  struct stat info;
  return stat(AFileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}
