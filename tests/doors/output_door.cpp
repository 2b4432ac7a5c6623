// A door in standard input/output mode that runs one output scenario, for
// tests that look at what reaches its standard output (a pipe, a file, a
// full device) and how it ends.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "crt2.h"
#include "door.h"
#include "platform.h"

namespace {

void Tell(const char* AText) {
  std::fputs(AText, stderr);
  std::fflush(stderr);
}

// The test's go-ahead: one byte on standard input.
void AwaitGo() {
  char byte;
  while (read(STDIN_FILENO, &byte, 1) == -1) {
  }
}

// One of each kind of output, in a fixed order.
void RunOps() {
  SetTextAttr(7);
  DoorWrite("");
  DoorWrite("|");
  DoorWrite("plain");
  DoorWrite("|0A");
  DoorWriteLn("ab|0");
  DoorWriteLn();
  DoorWrite(std::string("\xff\0z", 3));
  DoorClrScr();
  DoorGotoXY(10, 5);
  DoorTextColour(4);
  DoorTextBackground(1);
  DoorTextColourAndBlink(14, true);
  DoorWriteCentered("0123456789012345678901");
}

void RunPaced() {
  DoorWrite("one");
  Tell("1\n");
  AwaitGo();
  DoorWrite("two");
  Tell("2\n");
  AwaitGo();
}

// More than any buffer: many small writes, one large one, small ones again.
void RunBig() {
  for (int i = 0; i < 3000; ++i) DoorWrite(std::to_string(i) + ",");
  std::string large;
  for (int i = 0; i < 100000; ++i) large += static_cast<char>('a' + i % 26);
  DoorWrite(large);
  for (int i = 0; i < 10; ++i) DoorWrite("end" + std::to_string(i));
}

void ReportExitChain() { Tell("exit chain ran\n"); }

void RunFail() {
  ExitProc = ReportExitChain;
  DoorWrite("x");
  DoorWrite("y");
  Tell("not stopped\n");
}

[[noreturn]] void ReportHangUp() {
  Tell("hang-up\n");
  Halt(0);
}

// A reader that has gone is the caller's hang-up: the door goes on to its
// next key wait, which ends it through the hang-up handler.
void RunGone() {
  ExitProc = ReportExitChain;
  DoorOnHangup = ReportHangUp;
  DoorWrite("x");
  DoorWrite("y");
  if (!DoorCarrier()) Tell("no carrier\n");
  DoorReadKey();
  Tell("not stopped\n");
}

void ReportChainAndWrite() {
  Tell("exit chain ran\n");
  DoorWrite("bye");  // must not block again
}

// A reader that takes nothing: the BBS's end signal must still end the door.
void RunStall() {
  PlatformCatchEndSignals();
  ExitProc = ReportChainAndWrite;
  Tell("writing\n");
  const std::string block(1 << 16, 'z');
  for (int i = 0; i < 1000; ++i) DoorWrite(block);
  Tell("not stopped\n");
}

struct TScenario {
  const char* Name;
  void (*Run)();
};

constexpr TScenario kScenarios[] = {
    {"ops", RunOps},
    {"paced", RunPaced},
    {"big", RunBig},
    {"fail", RunFail},
    {"gone", RunGone},
    {"stall", RunStall},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (const TScenario& scenario : kScenarios) {
    if (std::strcmp(argv[1], scenario.Name) == 0) {
      scenario.Run();
      return 0;
    }
  }
  return 2;
}
