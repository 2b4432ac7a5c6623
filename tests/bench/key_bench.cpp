// Key to answer over TCP: the game started as a BBS starts it, on a loopback
// TCP socket whose door end has TCP_NODELAY off (as accept gives it), and a
// caller that types at each prompt as it appears. N at the main menu answers
// "No recent news available." and redraws the menu; the time runs from the
// key's send to the last byte of the redrawn prompt. Prints the median and
// the slowest of the keys, and exits non-zero when the median is above the
// bar (a caller's delayed acknowledgement alone is 40 ms).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_process.h"
#include "socketpair_helpers.h"
#include "testdir.h"
#include "testio.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMedianBarMs = 20.0;
constexpr int kDoorFd = 5;
constexpr int kWaitMs = 15000;
const std::string kPrompt = " Selection? =>";

// Reads until kPrompt has arrived once more; false when the game closed the
// connection or took too long.
bool WaitForPrompt(int ACaller, std::string& ATail) {
  char buffer[4096];
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    const size_t at = ATail.find(kPrompt);
    if (at != std::string::npos) {
      ATail.erase(0, at + kPrompt.size());
      return true;
    }
    if (ATail.size() > kPrompt.size()) ATail.erase(0, ATail.size() - kPrompt.size());
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd pfd{ACaller, POLLIN, 0};
    if (left <= 0 || poll(&pfd, 1, left) <= 0) return false;
    const ssize_t got = read(ACaller, buffer, sizeof buffer);
    if (got <= 0) return false;
    ATail.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <nitroth> [keys]\n", argv[0]);
    return 2;
  }
  const int keys = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  TestTempDir dir("nitroth-keybench");
  dir.Write("Nitroth.CFG", "Default SysOp\nDefault BBS\n100\n0\n60\n0\n0\n1\n1\n");
  dir.Write("Plyrfile.dta", "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/01/26\n");
  const std::string drop =
      dir.Write("node1/DOOR32.SYS", "2\n" + std::to_string(kDoorFd) +
                                        "\n38400\nBench BBS\n1\nBencher\nBencher\n100\n60\n1\n1\n");
  TE2ESocketPair pair = E2EConnectedPair();
  if (pair.Door < 0 || !TestSetNoDelay(pair.Door, false) || !TestSetNoDelay(pair.Caller, false)) {
    std::fprintf(stderr, "no loopback TCP connection\n");
    return 2;
  }
  TE2ELaunch launch;
  char* program = realpath(argv[1], nullptr);  // the game runs in its own folder
  if (program == nullptr) {
    std::fprintf(stderr, "no game at %s\n", argv[1]);
    return 2;
  }
  launch.Program = program;
  std::free(program);
  launch.WorkDir = dir.Path();
  launch.Args = {"-D" + drop};
  launch.InheritFd = pair.Door;
  launch.ChildFd = kDoorFd;
  TE2EChild child = E2EStart(launch);
  TestClose(pair.Door);
  std::string tail;
  if (child.Pid <= 0 || !WaitForPrompt(pair.Caller, tail)) {
    const TE2EResult result = E2EFinish(child, kWaitMs);
    std::fprintf(stderr, "the game never showed its main menu (exit code %d)\n%s", result.ExitCode,
                 result.Stderr.c_str());
    return 2;
  }
  std::vector<double> times;
  for (int i = 0; i < keys; ++i) {
    const Clock::time_point sent = Clock::now();
    TestSendAll(pair.Caller, "n");
    if (!WaitForPrompt(pair.Caller, tail)) {
      std::fprintf(stderr, "key %d: no redrawn prompt\n", i + 1);
      return 2;
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  TestSendAll(pair.Caller, "q");
  E2EFinish(child, kWaitMs);
  TestClose(pair.Caller);
  std::sort(times.begin(), times.end());
  const double median = keys % 2 == 1 ? times[keys / 2] : (times[keys / 2 - 1] + times[keys / 2]) / 2;
  const bool ok = median <= kMedianBarMs;
  std::printf("key N at the main menu, %d keys over TCP: median %.2f ms, slowest %.2f ms (bar %.0f ms): %s\n",
              keys, median, times.back(), kMedianBarMs, ok ? "ok" : "ABOVE THE BAR");
  return ok ? 0 : 1;
}
