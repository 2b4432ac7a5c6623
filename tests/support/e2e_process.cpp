#include "e2e_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace {

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int RemainingMs(int64_t ADeadline) {
  const int64_t left = ADeadline - NowMs();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for readable data; false when the time ran out.
bool WaitReadable(int AFd, int64_t ADeadline) {
  struct pollfd pfd = {AFd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, RemainingMs(ADeadline));
  } while (rc == -1 && errno == EINTR);
  return rc > 0;
}

// One read; -1 on end or error (the caller stops), else the bytes appended.
ssize_t ReadSome(int AFd, std::string& AOut) {
  char buffer[4096];
  ssize_t n;
  do {
    n = read(AFd, buffer, sizeof buffer);
  } while (n == -1 && errno == EINTR);
  if (n <= 0) return -1;
  AOut.append(buffer, static_cast<std::size_t>(n));
  return n;
}

void SleepMs(int32_t AMs) {
  struct timespec ts = {AMs / 1000, (AMs % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Everything the child needs, built before fork: only async-signal-safe
// calls run between fork and exec.
struct TPrepared {
  std::vector<std::string> ArgvText;
  std::vector<std::string> EnvText;
  std::vector<char*> Argv;
  std::vector<char*> Envp;
};

void Prepare(const TE2ELaunch& ALaunch, TPrepared& APrepared) {
  APrepared.ArgvText.push_back(ALaunch.Argv0.empty() ? ALaunch.Program : ALaunch.Argv0);
  for (const std::string& arg : ALaunch.Args) APrepared.ArgvText.push_back(arg);
  for (char** e = environ; *e != nullptr; ++e) APrepared.EnvText.push_back(*e);
  for (const std::string& e : ALaunch.Env) APrepared.EnvText.push_back(e);
  for (std::string& s : APrepared.ArgvText) APrepared.Argv.push_back(s.data());
  APrepared.Argv.push_back(nullptr);
  for (std::string& s : APrepared.EnvText) APrepared.Envp.push_back(s.data());
  APrepared.Envp.push_back(nullptr);
}

[[noreturn]] void RunChild(const TE2ELaunch& ALaunch, TPrepared& APrepared, int AStdin, int AStdout,
                           int AStderr) {
  dup2(AStdin, 0);
  dup2(AStdout, 1);
  dup2(AStderr, 2);
  if (ALaunch.InheritFd >= 0) {
    if (ALaunch.InheritFd == ALaunch.ChildFd) {
      fcntl(ALaunch.ChildFd, F_SETFD, 0);
    } else {
      dup2(ALaunch.InheritFd, ALaunch.ChildFd);
    }
  }
  if (!ALaunch.WorkDir.empty() && chdir(ALaunch.WorkDir.c_str()) != 0) _exit(126);
  execve(ALaunch.Program.c_str(), APrepared.Argv.data(), APrepared.Envp.data());
  _exit(127);
}

}  // namespace

TE2ESocketPair E2EConnectedPair() {
  TE2ESocketPair pair;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return pair;
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    pair.Caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (pair.Caller >= 0 &&
        connect(pair.Caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      pair.Door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  close(listener);
  if (pair.Door < 0) E2EClose(pair.Caller);
  return pair;
}

void E2EClose(int& AFd) {
  if (AFd >= 0) close(AFd);
  AFd = -1;
}

std::string E2EReadBytes(int AFd, std::size_t ACount, int32_t ATimeoutMs) {
  std::string out;
  const int64_t deadline = NowMs() + ATimeoutMs;
  while (out.size() < ACount && WaitReadable(AFd, deadline)) {
    if (ReadSome(AFd, out) < 0) break;
  }
  return out;
}

std::string E2EReadToEnd(int AFd, int32_t ATimeoutMs, bool* AClosed) {
  std::string out;
  bool closed = false;
  const int64_t deadline = NowMs() + ATimeoutMs;
  while (WaitReadable(AFd, deadline)) {
    if (ReadSome(AFd, out) < 0) {
      closed = true;
      break;
    }
  }
  if (AClosed != nullptr) *AClosed = closed;
  return out;
}

void E2EWriteAll(int AFd, const std::string& AText) {
  std::size_t done = 0;
  while (done < AText.size()) {
    const ssize_t n = send(AFd, AText.data() + done, AText.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

TE2ETempDir::TE2ETempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "doorkit-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) FPath = pattern;
}

TE2ETempDir::~TE2ETempDir() {
  std::error_code ignored;
  if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
}

std::string TE2ETempDir::Write(const std::string& AName, const std::string& AContent) const {
  const std::string path = FPath + "/" + AName;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << AContent;
  return path;
}

TE2EChild E2EStart(const TE2ELaunch& ALaunch) {
  TPrepared prepared;
  Prepare(ALaunch, prepared);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return {};
  }
  TE2EChild child;
  child.Pid = fork();
  if (child.Pid == 0) RunChild(ALaunch, prepared, in[0], out[1], err[1]);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  child.Stdout = out[0];
  child.Stderr = err[0];
  if (!ALaunch.StdinText.empty()) {
    signal(SIGPIPE, SIG_IGN);  // a child that never reads must not kill the test
    ssize_t ignored = write(in[1], ALaunch.StdinText.data(), ALaunch.StdinText.size());
    (void)ignored;
  }
  close(in[1]);
  return child;
}

TE2EResult E2EFinish(TE2EChild& AChild, int32_t ATimeoutMs) {
  TE2EResult result;
  const int64_t deadline = NowMs() + ATimeoutMs;
  while (AChild.Stdout >= 0 || AChild.Stderr >= 0) {
    struct pollfd pfds[2] = {{AChild.Stdout, POLLIN, 0}, {AChild.Stderr, POLLIN, 0}};
    const int rc = poll(pfds, 2, RemainingMs(deadline));
    if (rc == 0) break;
    if (rc < 0 && errno != EINTR) break;
    if (pfds[0].revents != 0 && ReadSome(AChild.Stdout, result.Stdout) < 0) E2EClose(AChild.Stdout);
    if (pfds[1].revents != 0 && ReadSome(AChild.Stderr, result.Stderr) < 0) E2EClose(AChild.Stderr);
  }
  E2EClose(AChild.Stdout);
  E2EClose(AChild.Stderr);
  if (AChild.Pid <= 0) return result;
  int status = 0;
  while (waitpid(AChild.Pid, &status, WNOHANG) == 0) {
    if (NowMs() >= deadline) {
      kill(AChild.Pid, SIGKILL);
      waitpid(AChild.Pid, &status, 0);
      AChild.Pid = -1;
      return result;
    }
    SleepMs(5);
  }
  AChild.Pid = -1;
  result.Exited = WIFEXITED(status);
  if (result.Exited) result.ExitCode = WEXITSTATUS(status);
  return result;
}
