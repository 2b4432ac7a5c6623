// Connected socket pairs for tests: one end is handed to the door runtime,
// the test plays the caller on the other.
#pragma once

#include <cstddef>
#include <string>

// UnixPackets (SOCK_SEQPACKET) keeps every send apart, so a test can count
// them; TcpLoopback is the kind of connection a BBS hands over.
enum class TestSocketKind { Unix, UnixPackets, TcpLoopback };

// Both ends of one connection, close-on-exec (a TCP pair with TCP_NODELAY,
// so small writes arrive as written). False (with errno set, both -1) when
// the pair cannot be made.
bool TestConnectedPair(TestSocketKind AKind, int& ADoor, int& ACaller);

struct TestSocketPair {
  int Door = -1;    // the end the runtime takes over
  int Caller = -1;  // the caller's end

  TestSocketPair() = default;
  TestSocketPair(const TestSocketPair&) = delete;
  TestSocketPair& operator=(const TestSocketPair&) = delete;
  ~TestSocketPair();  // closes the ends still owned here

  // Hands the door end over (to CommOpen, say), which then closes it.
  int TakeDoor();
  void CloseCaller();
};

// False (with errno set) when the pair cannot be made.
bool OpenTestSocketPair(TestSocketPair& APair, TestSocketKind AKind = TestSocketKind::Unix);

// TCP_NODELAY on a socket: 0 or 1, -1 when it cannot be read (not TCP).
int TestNoDelay(int AFd);
bool TestSetNoDelay(int AFd, bool AOn);

// True when the peer has closed: end of stream within ATimeoutMs, no data.
bool PeerClosed(int AFd, int ATimeoutMs);
