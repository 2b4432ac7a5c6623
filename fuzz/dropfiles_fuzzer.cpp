// Drop-file readers on any bytes. The first byte picks the reader, the rest is
// the file. Besides the sanitizers, one property is checked: every form of
// line end reads the same, so the file with CR LF and CR turned into LF must
// give the same record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door.h"
#include "dropfiles.h"

namespace {

using TReader = void (*)(const std::string&);

constexpr TReader Readers[] = {ReadDoor32, ReadDoorSys, ReadDorInfo, ReadLordInfo};

struct TScratch {
  std::string Path;
  int Fd = -1;
};

TScratch Original;
TScratch Normalised;

void RemoveScratchFiles() {
  unlink(Original.Path.c_str());
  unlink(Normalised.Path.c_str());
}

// Memory-backed where there is one: on ext4 every rewrite of a truncated file
// is flushed to disk at close, which slows a run a hundredfold.
std::string ScratchDir() {
  if (const char* dir = std::getenv("TMPDIR"); dir && *dir) return dir;
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

void OpenScratch(TScratch& AScratch, const char* ASuffix) {
  AScratch.Path = ScratchDir() + "/dropfiles_fuzzer." + std::to_string(getpid()) + ASuffix;
  AScratch.Fd = open(AScratch.Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (AScratch.Fd < 0) {
    std::perror(AScratch.Path.c_str());
    std::abort();
  }
}

void Fill(const TScratch& AScratch, const std::string& ABytes) {
  if (ftruncate(AScratch.Fd, 0) != 0 ||
      pwrite(AScratch.Fd, ABytes.data(), ABytes.size(), 0) != static_cast<ssize_t>(ABytes.size()))
    std::abort();
}

std::string WithLfOnly(const std::string& ABytes) {
  std::string out;
  for (std::size_t i = 0; i < ABytes.size(); ++i) {
    if (ABytes[i] != '\r') {
      out += ABytes[i];
      continue;
    }
    out += '\n';
    if (i + 1 < ABytes.size() && ABytes[i + 1] == '\n') ++i;
  }
  return out;
}

bool SameRecord(const TDoorDropInfo& A, const TDoorDropInfo& B) {
  return A.Access == B.Access && A.Alias == B.Alias && A.Baud == B.Baud && A.Clean == B.Clean &&
         A.ComNum == B.ComNum && A.ComType == B.ComType && A.Emulation == B.Emulation &&
         A.Fairy == B.Fairy && A.MaxSeconds == B.MaxSeconds && A.Node == B.Node &&
         A.RealName == B.RealName && A.RecPos == B.RecPos;
}

TDoorDropInfo ReadFrom(TReader AReader, const TScratch& AScratch) {
  DoorInitialise();
  AReader(AScratch.Path);
  return DoorDropInfo;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OpenScratch(Original, ".a");
  OpenScratch(Normalised, ".b");
  std::atexit(RemoveScratchFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  const TReader reader = Readers[AData[0] % 4];
  const std::string bytes(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  Fill(Original, bytes);
  Fill(Normalised, WithLfOnly(bytes));
  if (!SameRecord(ReadFrom(reader, Original), ReadFrom(reader, Normalised))) {
    std::fprintf(stderr, "line ends read differently\n");
    std::abort();
  }
  return 0;
}
