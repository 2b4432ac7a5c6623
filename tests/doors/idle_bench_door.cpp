// What a door costs while it waits for a key. Given a descriptor it is the
// door: it takes over that socket and waits in DoorReadKey with the session
// checks on, as after DoorStartup in socket mode, until "q" comes (with
// --report it then prints what the wait cost). With --measure SECONDS it
// makes a socket pair, starts the door on one end, presses "q" after that
// many seconds and prints the CPU time and the wake-ups the door used.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm.h"
#include "door.h"
#include "platform.h"

namespace {

double Seconds(const struct timeval& ATime) { return ATime.tv_sec + ATime.tv_usec / 1e6; }

double MonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The wait alone, without the process's start and end: CPU seconds and
// wake-ups (voluntary and involuntary context switches) per second.
void Report(const char* AWhat, double AElapsed, const struct rusage& ABefore,
            const struct rusage& AAfter) {
  const double cpu = Seconds(AAfter.ru_utime) - Seconds(ABefore.ru_utime) +
                     Seconds(AAfter.ru_stime) - Seconds(ABefore.ru_stime);
  const long voluntary = AAfter.ru_nvcsw - ABefore.ru_nvcsw;
  const long involuntary = AAfter.ru_nivcsw - ABefore.ru_nivcsw;
  std::printf("%s %.1f s: CPU %.4f s, %.2f wake-ups/s (%ld voluntary, %ld involuntary)\n", AWhat,
              AElapsed, cpu, static_cast<double>(voluntary + involuntary) / AElapsed, voluntary,
              involuntary);
  std::fflush(stdout);
}

int RunDoor(int AFd, bool AReport) {
  CommOpen(AFd);
  Stdio = false;
  DoorLastKey.Time = PlatformMonotonicNow();
  DoorSession.TimeOn = PlatformMonotonicNow();
  DoorSession.Events = true;
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  const double start = MonotonicSeconds();
  const char key = DoorReadKey();
  const double elapsed = MonotonicSeconds() - start;
  getrusage(RUSAGE_SELF, &after);
  if (AReport) Report("waiting for a key for", elapsed, before, after);
  CommClose(false);
  return key == 'q' ? 0 : 1;
}

int Measure(int ASeconds) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    std::perror("socketpair");
    return 2;
  }
  const double start = MonotonicSeconds();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    // Started afresh with the descriptor, the way a BBS starts a door.
    close(fds[1]);
    const std::string fd = std::to_string(fds[0]);
    execl("/proc/self/exe", "idle_bench_door", fd.c_str(), "--report", static_cast<char*>(nullptr));
    std::perror("exec");
    _exit(2);
  }
  close(fds[0]);
  sleep(static_cast<unsigned>(ASeconds));
  if (send(fds[1], "q", 1, MSG_NOSIGNAL) != 1) std::perror("send");
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("wait4");
    return 2;
  }
  close(fds[1]);
  Report("whole process, start and end included,", MonotonicSeconds() - start, rusage{}, usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the door did not end cleanly on its key\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0 && std::atoi(argv[2]) > 0)
    return Measure(std::atoi(argv[2]));
  if (argc == 2) return RunDoor(std::atoi(argv[1]), false);
  if (argc == 3 && std::strcmp(argv[2], "--report") == 0) return RunDoor(std::atoi(argv[1]), true);
  std::fprintf(stderr, "usage: %s <socket descriptor> [--report] | --measure <seconds>\n",
               argv[0]);
  return 2;
}
