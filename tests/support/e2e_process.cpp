/*
 * Starts a child program with piped standard streams, an optional inherited descriptor, a chosen
 * working folder and a chosen user, then drains its output and reaps it within a deadline.
 * E2EStart builds argv and the environment in TPrepared before fork, so RunChild only rewires
 * descriptors, changes folder and user and calls execve, ending with a distinct exit code for each
 * failure. E2EFinish closes standard input, polls both output pipes until they close or time runs
 * out, then waits for the child and kills one still running. E2EForkAs, E2EWaitChild and E2ERunAs
 * run a function as another user in a forked child instead.
 */
#include "e2e_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "socketpair_helpers.h"
#include "testio.h"

extern char** environ;

namespace {

// Everything the child needs, built before fork: only async-signal-safe
// calls run between fork and exec.
struct TPrepared {
  std::vector<std::string> ArgvText;
  std::vector<std::string> EnvText;
  // Argv and Envp point into the strings of ArgvText and EnvText, so these must outlive the exec.
  std::vector<char*> Argv;
  std::vector<char*> Envp;
};

// An extra entry replaces the inherited one of its name (a TZ the test
// process runs under, say).
bool Replaced(const std::string& AEntry, const std::vector<std::string>& AExtra) {
  const size_t equals = AEntry.find('=');
  if (equals == std::string::npos) return false;
  // The name keeps its '=', so "TZ=" does not match an extra "TZX=..." entry; an inherited entry
  // without '=' is always kept.
  const std::string name = AEntry.substr(0, equals + 1);
  for (const std::string& e : AExtra)
    if (e.compare(0, name.size(), name) == 0) return true;
  return false;
}

void Prepare(const TE2ELaunch& ALaunch, TPrepared& APrepared) {
  APrepared.ArgvText.push_back(ALaunch.Argv0.empty() ? ALaunch.Program : ALaunch.Argv0);
  for (const std::string& arg : ALaunch.Args) APrepared.ArgvText.push_back(arg);
  for (char** e = environ; *e != nullptr; ++e)
    if (!Replaced(*e, ALaunch.Env)) APrepared.EnvText.push_back(*e);
  for (const std::string& e : ALaunch.Env) APrepared.EnvText.push_back(e);
  // The pointers are taken only after both text vectors are complete, since a later push_back
  // could move the strings.
  for (std::string& s : APrepared.ArgvText) APrepared.Argv.push_back(s.data());
  APrepared.Argv.push_back(nullptr);
  for (std::string& s : APrepared.EnvText) APrepared.Envp.push_back(s.data());
  APrepared.Envp.push_back(nullptr);
}

[[noreturn]] void RunChild(const TE2ELaunch& ALaunch, TPrepared& APrepared, int AStdin, int AStdout,
                           int AStderr) {
  // The pipe ends are close-on-exec, so only the copies dup2 makes on 0, 1 and 2 survive the exec.
  dup2(AStdin, 0);
  dup2(AStdout, 1);
  dup2(ALaunch.StderrToStdout ? AStdout : AStderr, 2);
  if (ALaunch.InheritFd >= 0) {
    // dup2 onto the same number does nothing and would leave the close-on-exec flag set, so the
    // flag is cleared instead.
    if (ALaunch.InheritFd == ALaunch.ChildFd) {
      fcntl(ALaunch.ChildFd, F_SETFD, 0);
    } else {
      dup2(ALaunch.InheritFd, ALaunch.ChildFd);
    }
  }
  const bool enter = !ALaunch.WorkDir.empty();
  // The exit codes tell the parent which step failed: 126 the folder, 125 the user, 127 the exec.
  if (enter && ALaunch.EnterFirst && chdir(ALaunch.WorkDir.c_str()) != 0) _exit(126);
  if (ALaunch.User && !E2EBecome(*ALaunch.User)) _exit(125);
  if (enter && !ALaunch.EnterFirst && chdir(ALaunch.WorkDir.c_str()) != 0) _exit(126);
  execve(ALaunch.Program.c_str(), APrepared.Argv.data(), APrepared.Envp.data());
  _exit(127);
}

}  // namespace

bool E2EBecome(const TE2EUser& AUser) {
  // Groups first and the user last, since after setuid a process that is no longer root may not
  // change its groups.
  if (setgroups(AUser.Groups.size(), AUser.Groups.data()) != 0 || setgid(AUser.Gid) != 0 ||
      setuid(AUser.Uid) != 0) {
    return false;
  }
  umask(AUser.Umask);
  return true;
}

TE2ESocketPair E2EConnectedPair() {
  TE2ESocketPair pair;
  TestConnectedPair(TestSocketKind::TcpLoopback, pair.Door, pair.Caller);
  return pair;
}

TE2EChild E2EStart(const TE2ELaunch& ALaunch) {
  TPrepared prepared;
  Prepare(ALaunch, prepared);
  int in[2], out[2], err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  if (pipe2(out, O_CLOEXEC) != 0 || (!ALaunch.StderrToStdout && pipe2(err, O_CLOEXEC) != 0)) {
    close(in[0]);
    close(in[1]);
    return {};
  }
  TE2EChild child;
  child.Pid = fork();
  if (child.Pid == 0) RunChild(ALaunch, prepared, in[0], out[1], err[1]);
  // The parent closes the child's ends so the output pipes reach end of file once the child exits.
  close(in[0]);
  close(out[1]);
  TestClose(err[1]);
  child.Stdin = in[1];
  child.Stdout = out[0];
  child.Stderr = err[0];
  // A child that never reads must not kill the test.
  if (ALaunch.KeepStdin || !ALaunch.StdinText.empty()) signal(SIGPIPE, SIG_IGN);
  TestWriteAll(child.Stdin, ALaunch.StdinText);
  if (!ALaunch.KeepStdin) TestClose(child.Stdin);
  return child;
}

TE2EResult E2EFinish(TE2EChild& AChild, int32_t ATimeoutMs) {
  TE2EResult result;
  TestClose(AChild.Stdin);
  const int64_t deadline = TestNowMs() + ATimeoutMs;
  while (AChild.Stdout >= 0 || AChild.Stderr >= 0) {
    // poll ignores entries whose descriptor is negative, so a pipe already closed, or a stderr
    // pipe that was never made, drops out.
    struct pollfd pfds[2] = {{AChild.Stdout, POLLIN, 0}, {AChild.Stderr, POLLIN, 0}};
    const int rc = poll(pfds, 2, TestRemainingMs(deadline));
    if (rc == 0) break;
    if (rc < 0 && errno != EINTR) break;
    if (pfds[0].revents != 0 && TestReadSome(AChild.Stdout, result.Stdout) <= 0) {
      TestClose(AChild.Stdout);
    }
    if (pfds[1].revents != 0 && TestReadSome(AChild.Stderr, result.Stderr) <= 0) {
      TestClose(AChild.Stderr);
    }
  }
  TestClose(AChild.Stdout);
  TestClose(AChild.Stderr);
  if (AChild.Pid <= 0) return result;
  int status = 0;
  // One deadline covers both draining and waiting: if output drains in 1200 ms of a 5000 ms limit,
  // about 3800 ms remain for the exit.
  while (waitpid(AChild.Pid, &status, WNOHANG) == 0) {
    if (TestNowMs() >= deadline) {
      kill(AChild.Pid, SIGKILL);
      waitpid(AChild.Pid, &status, 0);
      AChild.Pid = -1;
      return result;
    }
    TestSleepMs(5);
  }
  AChild.Pid = -1;
  result.Exited = WIFEXITED(status);
  if (result.Exited) result.ExitCode = WEXITSTATUS(status);
  return result;
}

pid_t E2EForkAs(const TE2EUser& AUser, const std::function<int()>& ABody) {
  const pid_t pid = fork();
  // _exit skips the exit handlers and static destructors copied from the parent.
  if (pid == 0) _exit(E2EBecome(AUser) ? ABody() : 125);
  return pid;
}

int E2EWaitChild(pid_t APid, int32_t ATimeoutMs) {
  if (APid <= 0) return -1;
  const int64_t deadline = TestNowMs() + ATimeoutMs;
  int status = 0;
  pid_t done;
  while ((done = waitpid(APid, &status, WNOHANG)) == 0 && TestNowMs() < deadline) TestSleepMs(2);
  if (done < 0 && errno == EINTR) return E2EWaitChild(APid, TestRemainingMs(deadline));
  if (done == 0) {
    kill(APid, SIGKILL);
    waitpid(APid, &status, 0);
    return -1;
  }
  // A child ended by a signal, or a failed waitpid, gives -1.
  return done == APid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int E2ERunAs(const TE2EUser& AUser, const std::function<int()>& ABody, int32_t ATimeoutMs) {
  return E2EWaitChild(E2EForkAs(AUser, ABody), ATimeoutMs);
}
