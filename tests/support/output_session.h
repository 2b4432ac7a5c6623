// Test helpers for the door output and the session handlers: a socket
// session whose caller end the test reads byte by byte, child processes that
// may end through Halt, and door programs run with standard output on a
// pipe or a file.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// A socket session as DoorStartup leaves it (Stdio false, Comm open on the
// door end, greeting drained), with the Door globals, the shadow attribute
// (7) and an in-memory console freshly set. ASocketType SOCK_SEQPACKET keeps
// every send apart, so a test can count them.
struct TOutputSession {
  int Caller = -1;
  int SocketType = SOCK_STREAM;
  std::string Greeting;  // the bytes drained at the start
};

TOutputSession OutputOpenSession(int ASocketType = SOCK_STREAM);
// Closes both ends and puts the real clock back.
void OutputCloseSession(TOutputSession& ASession);

// What has reached the caller so far (the door side has returned, so every
// send is already queued).
std::string OutputTakeBytes(const TOutputSession& ASession);
// One entry per send (SOCK_SEQPACKET sessions).
std::vector<std::string> OutputTakeSends(const TOutputSession& ASession);
void OutputCallerSend(const TOutputSession& ASession, const std::string& ABytes);
// The caller stops sending: the door's next receive finds the end, but the
// caller can still read what the door sends.
void OutputCallerHangUpHalf(const TOutputSession& ASession);
// The caller is gone for good: sends to it fail.
void OutputCallerHangUp(TOutputSession& ASession);

// ---- Child processes --------------------------------------------------------

struct TChildOutcome {
  bool Exited = false;  // false: ended by a signal
  int ExitCode = -1;
  int Signal = 0;
  std::string Report;   // everything the child passed to OutputChildReport
  double RealSeconds = 0;
};

// Runs ABody in a forked child (killed after 10 s). A body that returns
// reports "body returned" and exits with 100.
TChildOutcome OutputRunChild(const std::function<void()>& ABody);
// Inside the child: passes text back to the parent.
void OutputChildReport(const std::string& AText);
// "key=value" report lines as a map.
std::map<std::string, std::string> OutputReportFields(const std::string& AReport);

// ---- Door programs ---------------------------------------------------------

// Starts the door program at APath with AArgs; the three descriptors become its
// standard input, output and error. It is killed after 20 s.
pid_t OutputSpawnDoor(const std::string& APath, const std::vector<std::string>& AArgs, int AStdin,
                      int AStdout, int AStderr);
// Waits for it; the outcome's Report stays empty.
TChildOutcome OutputWaitDoor(pid_t APid);
