#include "socketpair_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "testio.h"

namespace {

bool ConnectTcp(int& ADoor, int& ACaller) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname below writes the chosen one back
  // into addr, which connect then uses.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (ok) {
    ACaller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A listen queue of one is enough: the connect completes against it, so accept4 afterwards
    // finds the connection waiting.
    ok = ACaller >= 0 && connect(ACaller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (ok) {
    ADoor = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = ADoor >= 0;
  }
  if (ok) {
    // Small writes arrive as written, not gathered behind a delayed ACK.
    const int one = 1;
    setsockopt(ADoor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(ACaller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  // errno is saved before the closes below, which may change it, so on failure the caller sees the
  // errno of the step that failed.
  const int saved = errno;
  close(listener);
  if (!ok) {
    TestClose(ADoor);
    TestClose(ACaller);
  }
  errno = saved;
  return ok;
}

}  // namespace

bool TestConnectedPair(TestSocketKind AKind, int& ADoor, int& ACaller) {
  ADoor = -1;
  ACaller = -1;
  if (AKind == TestSocketKind::TcpLoopback) return ConnectTcp(ADoor, ACaller);
  // Unix maps to SOCK_STREAM, and only UnixPackets keeps each send's bounds.
  const int type = AKind == TestSocketKind::UnixPackets ? SOCK_SEQPACKET : SOCK_STREAM;
  int ends[2];
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) return false;
  ADoor = ends[0];
  ACaller = ends[1];
  return true;
}

TestSocketPair::~TestSocketPair() {
  TestClose(Door);
  TestClose(Caller);
}

int TestSocketPair::TakeDoor() {
  const int fd = Door;
  Door = -1;
  return fd;
}

void TestSocketPair::CloseCaller() { TestClose(Caller); }

int TestNoDelay(int AFd) {
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(AFd, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) return -1;
  return value != 0 ? 1 : 0;
}

bool TestSetNoDelay(int AFd, bool AOn) {
  const int value = AOn ? 1 : 0;
  return setsockopt(AFd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool OpenTestSocketPair(TestSocketPair& APair, TestSocketKind AKind) {
  return TestConnectedPair(AKind, APair.Door, APair.Caller);
}

bool PeerClosed(int AFd, int ATimeoutMs) {
  if (!TestWaitReadable(AFd, ATimeoutMs)) return false;
  char byte;
  ssize_t n;
  do {
    // MSG_PEEK leaves any byte in place. A result of 0 means end of stream, while a byte of data
    // (1) or an error (-1) counts as not closed.
    n = recv(AFd, &byte, 1, MSG_PEEK);
  } while (n == -1 && errno == EINTR);
  return n == 0;
}
