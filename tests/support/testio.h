// Descriptor helpers for the test support code: waits and transfers that
// retry after EINTR, reads that give up after a time-out, closes that forget
// the number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

// Milliseconds on the monotonic clock.
int64_t TestNowMs();
// What is left until ADeadlineMs, never below 0.
int TestRemainingMs(int64_t ADeadlineMs);
void TestSleepMs(int32_t AMs);

// True when AFd has something to read (or has ended) within ATimeoutMs.
bool TestWaitReadable(int AFd, int ATimeoutMs);
// One read of at most AMax bytes appended to AOut: the count, 0 at the end,
// -1 on an error.
int TestReadSome(int AFd, std::string& AOut, std::size_t AMax = 4096);

constexpr std::size_t kTestNoLimit = std::numeric_limits<std::size_t>::max();

// Idle reads: they stop at the end, or once ATimeoutMs pass without a byte.
std::string TestReadAll(int AFd, int ATimeoutMs);
// ... or once the text read so far holds AWanted.
std::string TestReadUntil(int AFd, const std::string& AWanted, int ATimeoutMs);
// ... or once AMaxBytes have come (never more).
std::string TestReadUpTo(int AFd, std::size_t AMaxBytes, int ATimeoutMs);

// Reads until at least AMinBytes have come (the last read may bring more),
// the end, or ATimeoutMs in all; AClosed tells whether it ended.
std::string TestReadFor(int AFd, int32_t ATimeoutMs, std::size_t AMinBytes = kTestNoLimit,
                        bool* AClosed = nullptr);

// Writes all of AText to any descriptor; false when a write fails.
bool TestWriteAll(int AFd, const std::string& AText);
// Sends all of AText on a socket without SIGPIPE; false when a send fails.
bool TestSendAll(int AFd, const std::string& AText);

// Closes AFd when open and sets it to -1.
void TestClose(int& AFd);
