/*
 * Poll-based descriptor helpers for tests: waits, single reads and whole writes that retry after
 * EINTR, and reads bounded by a time-out. The four public read helpers differ only in the
 * TReadStop they hand ReadLoop. ReadLoop polls and reads until Done holds, the wait runs out or
 * the descriptor ends. PutAll likewise serves both TestWriteAll and TestSendAll, looping over
 * partial writes until every byte is out.
 */
#include "testio.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Idle gives every poll the full time-out again, so only a silence that long ends the read. Total
// counts every poll against one deadline for the whole call.
enum class TReadWait { Idle, Total };

struct TReadStop {
  TReadWait Wait = TReadWait::Idle;
  int32_t TimeoutMs = 0;
  std::size_t Enough = kTestNoLimit;  // stop once this many bytes came ...
  bool Exact = false;                 // ... and never read past it
  std::string Wanted;                 // empty: no text to wait for
  std::size_t Block = 4096;           // the most one read takes
};

bool Done(const std::string& AText, const TReadStop& AStop) {
  if (AText.size() >= AStop.Enough) return true;
  return !AStop.Wanted.empty() && AText.find(AStop.Wanted) != std::string::npos;
}

// The one read loop behind every read helper; AClosed tells whether AFd ended.
std::string ReadLoop(int AFd, const TReadStop& AStop, bool* AClosed = nullptr) {
  std::string text;
  bool closed = false;
  const int64_t deadline = TestNowMs() + AStop.TimeoutMs;
  while (!Done(text, AStop)) {
    // With Total and a 1000 ms time-out, a poll made 700 ms into the call waits at most 300 ms.
    // With Idle, each poll waits the whole 1000 ms however long data kept coming.
    const int wait =
        AStop.Wait == TReadWait::Idle ? static_cast<int>(AStop.TimeoutMs) : TestRemainingMs(deadline);
    if (!TestWaitReadable(AFd, wait)) break;
    // Exact trims the last read so that Enough is never passed: with Enough 10 and 7 bytes already
    // read, at most 3 are asked for.
    const std::size_t block =
        AStop.Exact ? std::min(AStop.Block, AStop.Enough - text.size()) : AStop.Block;
    // Both 0 (end) and -1 (error) count as closed and end the loop.
    if (TestReadSome(AFd, text, block) <= 0) {
      closed = true;
      break;
    }
  }
  if (AClosed != nullptr) *AClosed = closed;
  return text;
}

template <typename TPut>
bool PutAll(const std::string& AText, TPut APut) {
  std::size_t done = 0;
  while (done < AText.size()) {
    const ssize_t n = APut(AText.data() + done, AText.size() - done);
    // An interrupted call is retried without moving done. Any other -1, or a 0, gives up with
    // false.
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int64_t TestNowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The division truncates, so 1 s plus 999,999,999 ns reads as 1999 ms.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int TestRemainingMs(int64_t ADeadlineMs) {
  const int64_t left = ADeadlineMs - TestNowMs();
  // Clamped at 0 so that poll gets a zero wait; a negative value would make poll block without
  // limit.
  return left < 0 ? 0 : static_cast<int>(left);
}

void TestSleepMs(int32_t AMs) {
  // Splits AMs into seconds and nanoseconds, e.g. 1500 becomes {1, 500000000}.
  struct timespec ts = {AMs / 1000, (AMs % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

bool TestWaitReadable(int AFd, int ATimeoutMs) {
  struct pollfd pfd = {AFd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, ATimeoutMs);
  } while (rc == -1 && errno == EINTR);
  // True only when poll reports AFd ready, which includes POLLHUP, so an ended peer also counts as
  // readable. A time-out (0) or an error gives false.
  return rc > 0;
}

int TestReadSome(int AFd, std::string& AOut, std::size_t AMax) {
  char block[65536];
  ssize_t n;
  do {
    // The read is capped at the 64 KiB stack buffer, whatever AMax asks for.
    n = read(AFd, block, std::min(AMax, sizeof block));
  } while (n == -1 && errno == EINTR);
  if (n > 0) AOut.append(block, static_cast<std::size_t>(n));
  return static_cast<int>(n);
}

std::string TestReadAll(int AFd, int ATimeoutMs) {
  // TestReadAll reads in 64 KiB blocks; the other helpers read in 4096-byte blocks.
  return ReadLoop(AFd, {TReadWait::Idle, ATimeoutMs, kTestNoLimit, false, {}, 65536});
}

std::string TestReadUntil(int AFd, const std::string& AWanted, int ATimeoutMs) {
  return ReadLoop(AFd, {TReadWait::Idle, ATimeoutMs, kTestNoLimit, false, AWanted, 4096});
}

std::string TestReadUpTo(int AFd, std::size_t AMaxBytes, int ATimeoutMs) {
  return ReadLoop(AFd, {TReadWait::Idle, ATimeoutMs, AMaxBytes, true, {}, 4096});
}

std::string TestReadFor(int AFd, int32_t ATimeoutMs, std::size_t AMinBytes, bool* AClosed) {
  // Total makes ATimeoutMs bound the whole call. AMinBytes becomes Enough without Exact, so the
  // last read may bring more.
  return ReadLoop(AFd, {TReadWait::Total, ATimeoutMs, AMinBytes, false, {}, 4096}, AClosed);
}

bool TestWriteAll(int AFd, const std::string& AText) {
  return PutAll(AText, [AFd](const char* AData, std::size_t ASize) { return write(AFd, AData, ASize); });
}

bool TestSendAll(int AFd, const std::string& AText) {
  return PutAll(AText, [AFd](const char* AData, std::size_t ASize) {
    return send(AFd, AData, ASize, MSG_NOSIGNAL);
  });
}

void TestClose(int& AFd) {
  // AFd is always -1 afterwards, so a second call does nothing.
  if (AFd >= 0) close(AFd);
  AFd = -1;
}
