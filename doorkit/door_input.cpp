// Key input and the session checks that run inside the key test.
#include <algorithm>
#include <cmath>

#include "comm.h"
#include "console.h"
#include "door.h"
#include "door_stdout.h"
#include "platform.h"

namespace {

constexpr uint8_t kEsc = 27;
constexpr int kEscapeRounds = 10;
constexpr uint32_t kEscapeRoundMs = 50;
constexpr double kMsPerDay = 86400000.0;

// The longest single wait for a key when no session check falls due sooner;
// input ends the wait at once.
constexpr uint32_t kWaitSliceMs = 1000;

// The cursor keys a terminal sends as ESC [ A..D, given as the PC scan codes
// the console reports for them, so both modes return the same keys.
struct ArrowKey {
  uint8_t Final;
  char ScanCode;
};
constexpr ArrowKey kArrowKeys[] = {
    {'A', 'H'},  // up
    {'B', 'P'},  // down
    {'C', 'M'},  // right
    {'D', 'K'},  // left
};

enum class KeyState { FirstByte, AfterEsc, AfterBracket };

// Signed 32-bit arithmetic as the counters define it: the low 32 bits.
int32_t Low32(int64_t AValue) { return static_cast<int32_t>(AValue); }

// Whole minutes left when exactly 301, 241, ..., 1 seconds remain. Division
// truncates toward zero, so a negative count never warns.
bool WarningMinutes(int32_t ASeconds, uint8_t& AMinutes) {
  if (ASeconds % 60 != 1 || ASeconds / 60 > 5) return false;
  AMinutes = static_cast<uint8_t>(ASeconds / 60);
  return true;
}

// Keys the program has not read yet would hide the end of the connection
// from the key test, which receives only into an empty buffer.
void CheckCarrier() {
  if (!Stdio) CommReceivePending();
  if (!DoorCarrier() && DoorOnHangup) DoorOnHangup();
}

void CheckIdle() {
  if (DoorSession.DoIdleCheck && DoorSecondsIdle() > DoorSession.MaxIdle && DoorOnTimeOut)
    DoorOnTimeOut();
}

void WarnIdle() {
  const int32_t left = Low32(int64_t{DoorSession.MaxIdle} - DoorSecondsIdle());
  uint8_t minutes = 0;
  if (DoorSession.DoIdleCheck && WarningMinutes(left, minutes) && DoorOnTimeOutWarning)
    DoorOnTimeOutWarning(minutes);
}

void CheckTimeLeft() {
  if (DoorSecondsLeft() < 1 && DoorOnTimeUp) DoorOnTimeUp();
}

void WarnTimeLeft() {
  uint8_t minutes = 0;
  if (WarningMinutes(DoorSecondsLeft(), minutes) && DoorOnTimeUpWarning)
    DoorOnTimeUpWarning(minutes);
}

// A whole second since the last check, or no check yet: the first comes at
// the first key test, whatever the monotonic clock's start.
bool CheckDue(double ANow) {
  return DoorSession.EventsTime == 0 || SecondsBetween(ANow, DoorSession.EventsTime) >= 1;
}

// Milliseconds until DoorDoEvents next has work (0: now), at most ASlice.
// By the whole-seconds rule a second counts from 999.5 ms on.
uint32_t MillisecondsToNextCheck(uint32_t ASlice) {
  if (!DoorSession.Events) return ASlice;
  const double now = PlatformMonotonicNow();
  if (CheckDue(now)) return 0;
  const double ms = std::ceil((DoorSession.EventsTime - now) * kMsPerDay + 999.5);
  return static_cast<uint32_t>(std::clamp(ms, 1.0, static_cast<double>(ASlice)));
}

// What a key would arrive on; -1 when there is nothing to wait on (the
// console's test double, a closed or dropped connection).
int InputDescriptor() {
  if (Stdio) return ConsoleInputFd();
  return CommCarrier() ? CommHandle() : -1;
}

// Blocks until input may be there or the next session check falls due,
// instead of testing every millisecond.
void WaitForInput() {
  const uint32_t ms = MillisecondsToNextCheck(kWaitSliceMs);
  if (ms == 0) return;
  const int fd = InputDescriptor();
  if (fd < 0) {
    PlatformSleep(Stdio ? 1 : ms);
  } else {
    PlatformWaitReadable(fd, ms);
  }
}

// Once the console's input has ended, or its output's reader has gone, the
// caller is gone.
bool ConsoleInputEnded() { return Stdio && (ConsoleInputClosed() || StdoutReaderGone()); }

// Each key test may run the session checks, so a hang-up or a time limit
// ends this wait through its hook.
void WaitForKey() {
  while (!DoorKeyPressed() && !ConsoleInputEnded()) WaitForInput();
}

void TakeKey(char AKey, bool AExtended, char& AOut) {
  AOut = AKey;
  DoorLastKey.Extended = AExtended;
  DoorLastKey.Location = lkUser;
}

// In standard input/output mode the end of the console's input is the
// caller's hang-up: no key can come any more, and answering keys that were
// never typed would drive the program's menus round for ever.
[[noreturn]] void ConsoleInputGone() {
  if (DoorOnHangup != nullptr) DoorOnHangup();
  Halt(0);
}

void ReadConsoleKey(char& AKey) {
  if (StdoutReaderGone()) ConsoleInputGone();
  if (!ConsoleKeyPressed()) {
    if (ConsoleInputEnded()) ConsoleInputGone();
    return;
  }
  const char ch = ConsoleReadKey();
  if (ch == 0) {
    TakeKey(ConsoleReadKey(), true, AKey);
  } else {
    TakeKey(ch, false, AKey);
  }
}

// Up to ten rounds of 50 ms for the next byte of an escape sequence; once a
// byte is there the remaining rounds do not sleep.
bool FollowingByteArrives() {
  for (int round = 0; round < kEscapeRounds && !CommCharAvail(); ++round)
    PlatformSleep(kEscapeRoundMs);
  return CommCharAvail();
}

void TakeArrowKey(uint8_t AFinal, char& AKey) {
  for (const ArrowKey& arrow : kArrowKeys) {
    if (arrow.Final == AFinal) {
      TakeKey(arrow.ScanCode, true, AKey);
      return;
    }
  }
}

// ESC alone, or ESC and anything but "[", is the ESC key; ESC "[" and an
// arrow letter is that arrow; any other sequence after ESC "[" is dropped.
void ReadSocketKey(char& AKey) {
  if (!CommCharAvail()) return;
  KeyState state = KeyState::FirstByte;
  for (;;) {
    switch (state) {
      case KeyState::FirstByte: {
        const uint8_t byte = CommReadChar();
        if (byte != kEsc) {
          TakeKey(static_cast<char>(byte), false, AKey);
          return;
        }
        state = KeyState::AfterEsc;
        break;
      }
      case KeyState::AfterEsc:
        if (!FollowingByteArrives() || CommPeekChar() != '[') {
          TakeKey(static_cast<char>(kEsc), false, AKey);  // the next byte stays for the next key
          return;
        }
        CommReadChar();
        state = KeyState::AfterBracket;
        break;
      case KeyState::AfterBracket:
        if (FollowingByteArrives()) TakeArrowKey(CommReadChar(), AKey);
        return;
    }
  }
}

}  // namespace

bool DoorKeyPressed() {
  DoorDoEvents();
  return Stdio ? ConsoleKeyPressed() : CommCharAvail();
}

char DoorReadKey() {
  DoorLastKey.Location = lkNone;
  char key = 0;
  while (DoorLastKey.Location == lkNone) {
    WaitForKey();
    if (Stdio) {
      ReadConsoleKey(key);
    } else {
      ReadSocketKey(key);
    }
  }
  DoorLastKey.Ch = key;
  DoorLastKey.Time = PlatformMonotonicNow();
  return key;
}

bool DoorCarrier() { return Stdio ? !StdoutReaderGone() : CommCarrier(); }

int32_t DoorSecondsIdle() {
  return Low32(SecondsBetween(PlatformMonotonicNow(), DoorLastKey.Time));
}

int32_t DoorSecondsLeft() {
  return Low32(int64_t{DoorDropInfo.MaxSeconds} -
               SecondsBetween(PlatformMonotonicNow(), DoorSession.TimeOn));
}

// At most once a second, and only from the key test: a hook that returns
// lets the later steps run.
void DoorDoEvents() {
  if (!DoorSession.Events) return;
  if (!CheckDue(PlatformMonotonicNow())) return;
  CheckCarrier();
  CheckIdle();
  WarnIdle();
  CheckTimeLeft();
  WarnTimeLeft();
  DoorSession.EventsTime = PlatformMonotonicNow();
}
