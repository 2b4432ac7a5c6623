// Socket transport over the telnet socket inherited from the BBS.
#include "comm.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "platform.h"

namespace {

struct CommState {
  int32_t FCommNumber = -1;
  bool FCarrier = true;
  std::string FBuffer;  // received, already folded, not yet taken
  bool Open = false;
  bool OutputDropped = false;  // an asked-for end: nothing more is sent
};

CommState Comm;

constexpr char kIAC = static_cast<char>(255);
constexpr int kReceiveBlock = 1024;
// Bytes past the type-ahead limit are read only to reach what follows them,
// so they are taken in larger blocks: a hang-up behind a long paste is found
// within a check or two.
constexpr size_t kDropBlock = 65536;
// Keys typed ahead of the program that are kept; later ones are dropped, so
// that the socket behind them is still read and a hang-up found.
constexpr size_t kTypeAheadLimit = 4096;
// The most receives one look past the buffered keys makes, so a caller who
// keeps sending cannot hold the session check.
constexpr int kPendingReceives = 64;
// How long CommPeekChar/CommReadChar block on the socket per round.
constexpr uint32_t kByteWaitMs = 1000;
// The longest single wait for the caller to take more output.
constexpr int kSendWaitMs = 1000;

// Line endings the caller's client may send, each folded to one CR. The
// order matters: each is one pass over the whole received block, so
// CR NUL LF gives CR CR and LF CR gives CR CR.
struct Folding {
  const char* Bytes;
  size_t Length;
};
constexpr Folding kFoldings[] = {
    {"\r\n", 2},
    {"\r\0", 2},
    {"\n", 1},
};

void FoldPass(std::string& ABlock, const Folding& AFolding) {
  const std::string_view pattern(AFolding.Bytes, AFolding.Length);
  std::string folded;
  folded.reserve(ABlock.size());
  for (size_t i = 0; i < ABlock.size();) {
    if (std::string_view(ABlock).substr(i, pattern.size()) == pattern) {
      folded += '\r';
      i += pattern.size();
    } else {
      folded += ABlock[i++];
    }
  }
  ABlock.swap(folded);
}

void FoldLineEndings(std::string& ABlock) {
  for (const Folding& folding : kFoldings) FoldPass(ABlock, folding);
}

// A failed poll (an invalid descriptor, say) counts as not readable.
bool SocketReadable() {
  struct pollfd pfd;
  pfd.fd = Comm.FCommNumber;
  pfd.events = POLLIN;
  pfd.revents = 0;
  int rc;
  do {
    rc = poll(&pfd, 1, 0);
  } while (rc == -1 && errno == EINTR);
  return rc > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// One readiness poll and at most one receive, appended to FBuffer up to the
// type-ahead limit (past it, a larger block that is dropped). Each receive is
// folded on its own, so a line ending split between two receives is folded
// in neither. False when nothing came.
bool ReceiveData() {
  if (!Comm.Open || !SocketReadable()) return false;
  static char block[kDropBlock];
  const size_t size = Comm.FBuffer.size() >= kTypeAheadLimit ? kDropBlock : kReceiveBlock;
  ssize_t n;
  do {
    n = recv(Comm.FCommNumber, block, size, 0);
  } while (n == -1 && errno == EINTR);  // a signal is no hang-up
  if (n <= 0) {
    Comm.FCarrier = false;
    return false;
  }
  const size_t room = kTypeAheadLimit - std::min(Comm.FBuffer.size(), kTypeAheadLimit);
  if (room == 0) return true;
  std::string received(block, static_cast<size_t>(n));
  FoldLineEndings(received);
  Comm.FBuffer.append(received, 0, room);
  return true;
}

bool DescriptorOpen() { return fcntl(Comm.FCommNumber, F_GETFD) != -1; }

// Waits until a byte is buffered, but never for ever: once the connection is
// gone (carrier lost, closed, or a descriptor that is not open) no byte can
// come and the wait ends empty.
bool WaitForBufferedByte() {
  while (Comm.FBuffer.empty()) {
    if (!Comm.Open || !Comm.FCarrier || !DescriptorOpen()) return false;
    PlatformWaitReadable(Comm.FCommNumber, kByteWaitMs);
    ReceiveData();
  }
  return true;
}

// ---- Nagle's algorithm -------------------------------------------------------

// An answer to a key is many small sends. With Nagle's algorithm each send
// after the first waits until the caller acknowledges the one before, and a
// caller's stack delays that (40 ms on Linux, up to 200 ms on Windows), so
// the door turns it off for its run. The BBS keeps the socket after the
// door, so the setting found goes back before every close and abrupt end.

// The descriptor on which the door turned TCP_NODELAY on, -1 when none. Kept
// outside the state record, for the signal handler.
volatile sig_atomic_t gNoDelayTurnedOn = -1;

bool IsTcpSocket(int AFd) {
  struct sockaddr_storage address {};
  socklen_t length = sizeof address;
  if (getsockname(AFd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) return false;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return false;
  int value = 0;
  length = sizeof value;
  if (getsockopt(AFd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM) {
    return false;
  }
#ifdef SO_PROTOCOL
  length = sizeof value;
  if (getsockopt(AFd, SOL_SOCKET, SO_PROTOCOL, &value, &length) == 0 && value != IPPROTO_TCP) {
    return false;
  }
#endif
  return true;
}

// Only async-signal-safe calls: it also runs from the end-signal handler.
void PutNoDelayBack() {
  const int fd = gNoDelayTurnedOn;
  if (fd < 0) return;
  const int off = 0;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
  gNoDelayTurnedOn = -1;
}

// A socket that is not TCP, a pipe or a console is left as it is, and so is
// one on which the BBS turned the option on already.
void TurnNoDelayOn(int AFd) {
  if (!IsTcpSocket(AFd)) return;
  int found = 0;
  socklen_t length = sizeof found;
  if (getsockopt(AFd, IPPROTO_TCP, TCP_NODELAY, &found, &length) != 0 || found != 0) return;
  const int on = 1;
  if (setsockopt(AFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return;
  gNoDelayTurnedOn = AFd;
  PlatformSetAbruptEndHook(PutNoDelayBack);
}

}  // namespace

void CommOpen(int32_t ACommNumber) {
  Comm.FCommNumber = ACommNumber;
  Comm.Open = true;
  const int flags = fcntl(ACommNumber, F_GETFL);
  if (flags != -1) fcntl(ACommNumber, F_SETFL, flags & ~O_NONBLOCK);
  TurnNoDelayOn(ACommNumber);
  CommWriteRaw(std::string{kIAC, static_cast<char>(251), static_cast<char>(0)});
  CommWriteRaw(std::string{kIAC, static_cast<char>(251), static_cast<char>(1)});
}

void CommClose(bool ADisconnect) {
  if (!Comm.Open) return;
  PutNoDelayBack();
  if (ADisconnect) shutdown(Comm.FCommNumber, SHUT_RDWR);
  close(Comm.FCommNumber);
  Comm.Open = false;
}

bool CommCarrier() { return Comm.FCarrier; }

bool CommCharAvail() {
  if (Comm.FBuffer.empty()) ReceiveData();
  return !Comm.FBuffer.empty();
}

// The key test receives only into an empty buffer; while keys wait unread,
// this is what still reads the socket and finds the end of the connection.
void CommReceivePending() {
  if (Comm.FBuffer.empty()) return;
  for (int i = 0; i < kPendingReceives; ++i) {
    if (!ReceiveData()) return;  // nothing more waiting, or the end found
  }
}

// Returns 0 when the connection is gone and nothing is buffered.
uint8_t CommPeekChar() {
  if (!WaitForBufferedByte()) return 0;
  return static_cast<uint8_t>(Comm.FBuffer.front());
}

// Returns 0 when the connection is gone and nothing is buffered.
uint8_t CommReadChar() {
  if (!WaitForBufferedByte()) return 0;
  const uint8_t byte = static_cast<uint8_t>(Comm.FBuffer.front());
  Comm.FBuffer.erase(0, 1);
  return byte;
}

void CommWrite(const std::string& AText) {
  std::string doubled;
  doubled.reserve(AText.size());
  for (char c : AText) {
    doubled += c;
    if (c == kIAC) doubled += kIAC;
  }
  CommWriteBlock(doubled.data(), static_cast<int32_t>(doubled.size()));
}

void CommWriteRaw(const std::string& AText) {
  CommWriteBlock(AText.data(), static_cast<int32_t>(AText.size()));
}

namespace {

// Waits until the socket takes more bytes, a signal arrives, or a while has
// passed (so an end asked for just before the wait is seen soon).
void WaitWritable() {
  struct pollfd pfd = {Comm.FCommNumber, POLLOUT, 0};
  poll(&pfd, 1, kSendWaitMs);
}

}  // namespace

// The caller's connection paces the output. A send on a connection the
// caller closed fails quietly (no SIGPIPE); the next receive finds the
// hang-up. A send cut short by a signal goes on with the rest, so no text is
// lost half-way, unless the signal asked for the end: then this and every
// later write is dropped and the exit chain runs, even while the caller takes
// nothing.
void CommWriteBlock(const char* Block, int32_t BlockLen) {
  if (!Comm.Open || Comm.OutputDropped || BlockLen <= 0) return;
  size_t sent = 0;
  const size_t total = static_cast<size_t>(BlockLen);
  while (sent < total) {
    const ssize_t n =
        send(Comm.FCommNumber, Block + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (!(n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) return;
    if (PlatformEndRequested()) {
      Comm.OutputDropped = true;
      PlatformEndIfAsked();
      return;
    }
    if (errno != EINTR) WaitWritable();
  }
}

void CommFlushOutBuffer() {}

void CommPurgeOutBuffer() {}

void CommSetBaud(int32_t ABaud) { (void)ABaud; }

int32_t CommHandle() { return Comm.Open ? Comm.FCommNumber : -1; }

void CommInitialise() {
  Comm = CommState{};
  gNoDelayTurnedOn = -1;
}
