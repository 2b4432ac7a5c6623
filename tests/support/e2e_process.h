// End-to-end helpers: a connected TCP pair on the loopback, a door program
// started the way a BBS starts it (the caller's socket inherited at a chosen
// descriptor number, its own working folder), bytes read with a time-out and
// the exit code collected.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Both ends of one loopback TCP connection, close-on-exec; -1 on failure.
struct TE2ESocketPair {
  int Caller = -1;  // the BBS caller's end, kept by the test
  int Door = -1;    // the end handed to the door
};
TE2ESocketPair E2EConnectedPair();
void E2EClose(int& AFd);

// Reads until ACount bytes came, the peer closed, or the time ran out.
std::string E2EReadBytes(int AFd, std::size_t ACount, int32_t ATimeoutMs);
// Reads until the peer closes or the time runs out; AClosed tells which.
std::string E2EReadToEnd(int AFd, int32_t ATimeoutMs, bool* AClosed = nullptr);
void E2EWriteAll(int AFd, const std::string& AText);

// A fresh folder, removed with everything in it when the object goes.
class TE2ETempDir {
 public:
  TE2ETempDir();
  ~TE2ETempDir();
  TE2ETempDir(const TE2ETempDir&) = delete;
  TE2ETempDir& operator=(const TE2ETempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string Write(const std::string& AName, const std::string& AContent) const;

 private:
  std::string FPath;
};

struct TE2ELaunch {
  std::string Program;                // path of the executable
  std::string Argv0;                  // argv[0]; the program path when empty
  std::vector<std::string> Args;      // the parameters after argv[0]
  std::string WorkDir;                // working folder; inherited when empty
  std::vector<std::string> Env;       // extra NAME=value entries
  int InheritFd = -1;                 // descriptor of the parent to hand over ...
  int ChildFd = -1;                   // ... under this number in the child
  std::string StdinText;              // written to the child's standard input, then closed
};

struct TE2EResult {
  bool Exited = false;  // false: killed after the time-out (or never started)
  int ExitCode = -1;
  std::string Stdout;
  std::string Stderr;
};

struct TE2EChild {
  pid_t Pid = -1;
  int Stdout = -1;
  int Stderr = -1;
};

TE2EChild E2EStart(const TE2ELaunch& ALaunch);
// Drains the child's output while waiting for its end; a child still running
// after the time-out is killed and reported as not exited.
TE2EResult E2EFinish(TE2EChild& AChild, int32_t ATimeoutMs);
