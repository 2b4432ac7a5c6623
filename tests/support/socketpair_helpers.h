// Connected stream socket pairs for tests: one end is handed to the door
// runtime, the test plays the caller on the other.
#pragma once

#include <cstddef>
#include <string>

enum class TestSocketKind { Unix, TcpLoopback };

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

// Reads until AMaxBytes have come or no byte has come for ATimeoutMs; stops
// early at end of stream.
std::string ReadWithTimeout(int AFd, size_t AMaxBytes, int ATimeoutMs);

// True when the peer has closed: end of stream within ATimeoutMs, no data.
bool PeerClosed(int AFd, int ATimeoutMs);

// Sends all of AText (no SIGPIPE); false on failure.
bool SendAll(int AFd, const std::string& AText);
