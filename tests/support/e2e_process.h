// End-to-end helpers: a connected TCP pair on the loopback, and a door
// program started the way a BBS starts it (the caller's socket inherited at
// a chosen descriptor number, its own working folder), its output drained
// and its exit code collected.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Both ends of one loopback TCP connection, close-on-exec; -1 on failure.
struct TE2ESocketPair {
  int Caller = -1;  // the BBS caller's end, kept by the test
  int Door = -1;    // the end handed to the door
};
TE2ESocketPair E2EConnectedPair();

// A user for a child to run as: its user, its group and its supplementary
// groups (made-up numbers will do; a root test process may take any), and
// the file-creation mask it runs with.
struct TE2EUser {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::vector<gid_t> Groups;
  mode_t Umask = 022;
};
// Takes on AUser's groups, group, user and mask, in that order; false when
// this process may not. Safe between fork and exec.
bool E2EBecome(const TE2EUser& AUser);

struct TE2ELaunch {
  std::string Program;                // path of the executable
  std::string Argv0;                  // argv[0]; the program path when empty
  std::vector<std::string> Args;      // the parameters after argv[0]
  std::string WorkDir;                // working folder; inherited when empty
  std::vector<std::string> Env;       // extra NAME=value entries, replacing inherited ones
  int InheritFd = -1;                 // descriptor of the parent to hand over ...
  int ChildFd = -1;                   // ... under this number in the child
  std::string StdinText;              // written to the child's standard input, then closed
  bool KeepStdin = false;             // standard input stays open (TE2EChild::Stdin) for typing
  bool StderrToStdout = false;        // both on the one Stdout pipe
  std::optional<TE2EUser> User;       // the child runs as this user, exit code 125 when it
                                      // cannot become them (126: no working folder, 127: no exec)
  bool EnterFirst = false;            // the working folder is entered before User is taken
                                      // on, as a BBS running as root enters it, then drops
};

struct TE2EResult {
  bool Exited = false;  // false: killed after the time-out (or never started)
  int ExitCode = -1;
  std::string Stdout;
  std::string Stderr;
};

struct TE2EChild {
  pid_t Pid = -1;
  int Stdin = -1;   // only with KeepStdin
  int Stdout = -1;
  int Stderr = -1;  // -1 with StderrToStdout
};

TE2EChild E2EStart(const TE2ELaunch& ALaunch);
// Closes the child's standard input, drains its output while waiting for its
// end; a child still running after the time-out is killed and reported as
// not exited.
TE2EResult E2EFinish(TE2EChild& AChild, int32_t ATimeoutMs);

// ABody run in a forked child that became AUser first, its result the
// child's exit code (125 when it could not become AUser). -1 when fork fails.
pid_t E2EForkAs(const TE2EUser& AUser, const std::function<int()>& ABody);
// The exit code of a child of E2EForkAs; -1 when it was killed, or when it
// was still running after ATimeoutMs (it is killed then).
int E2EWaitChild(pid_t APid, int32_t ATimeoutMs);
// E2EForkAs and E2EWaitChild in one: a short action as another user.
int E2ERunAs(const TE2EUser& AUser, const std::function<int()>& ABody, int32_t ATimeoutMs = 10000);
