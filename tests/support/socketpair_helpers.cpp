#include "socketpair_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

void CloseFd(int& AFd) {
  if (AFd >= 0) close(AFd);
  AFd = -1;
}

bool WaitReadable(int AFd, int ATimeoutMs) {
  struct pollfd pfd = {AFd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, ATimeoutMs);
  } while (rc == -1 && errno == EINTR);
  return rc > 0;
}

bool OpenTcpPair(TestSocketPair& APair) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return false;
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (ok) {
    APair.Caller = socket(AF_INET, SOCK_STREAM, 0);
    ok = APair.Caller >= 0 &&
         connect(APair.Caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (ok) {
    APair.Door = accept(listener, nullptr, nullptr);
    ok = APair.Door >= 0;
  }
  if (ok) {
    // Small writes arrive as written, not gathered behind a delayed ACK.
    const int one = 1;
    setsockopt(APair.Door, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(APair.Caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  const int saved = errno;
  close(listener);
  if (!ok) {
    CloseFd(APair.Door);
    CloseFd(APair.Caller);
  }
  errno = saved;
  return ok;
}

}  // namespace

TestSocketPair::~TestSocketPair() {
  CloseFd(Door);
  CloseFd(Caller);
}

int TestSocketPair::TakeDoor() {
  const int fd = Door;
  Door = -1;
  return fd;
}

void TestSocketPair::CloseCaller() { CloseFd(Caller); }

bool OpenTestSocketPair(TestSocketPair& APair, TestSocketKind AKind) {
  if (AKind == TestSocketKind::TcpLoopback) return OpenTcpPair(APair);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  APair.Door = fds[0];
  APair.Caller = fds[1];
  return true;
}

std::string ReadWithTimeout(int AFd, size_t AMaxBytes, int ATimeoutMs) {
  std::string data;
  char block[4096];
  while (data.size() < AMaxBytes && WaitReadable(AFd, ATimeoutMs)) {
    const size_t want = std::min(sizeof block, AMaxBytes - data.size());
    const ssize_t n = recv(AFd, block, want, 0);
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(block, static_cast<size_t>(n));
  }
  return data;
}

bool PeerClosed(int AFd, int ATimeoutMs) {
  if (!WaitReadable(AFd, ATimeoutMs)) return false;
  char byte;
  ssize_t n;
  do {
    n = recv(AFd, &byte, 1, MSG_PEEK);
  } while (n == -1 && errno == EINTR);
  return n == 0;
}

bool SendAll(int AFd, const std::string& AText) {
  size_t sent = 0;
  while (sent < AText.size()) {
    const ssize_t n = send(AFd, AText.data() + sent, AText.size() - sent, MSG_NOSIGNAL);
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}
