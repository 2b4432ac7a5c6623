// Door output: every byte for the caller goes through DoorWrite, which turns
// the colour codes of a text into ANSI and sends it at once, to the socket or
// to standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ansi.h"
#include "comm.h"
#include "console.h"
#include "cp437.h"
#include "crt2.h"
#include "door.h"
#include "door_stdout.h"
#include "platform.h"
#include "stringutils.h"

namespace {

// ---- Standard output ---------------------------------------------------------

constexpr size_t kStdoutBufferSize = 8192;
// The longest single wait for standard output to take more bytes.
constexpr int kStdoutWaitMs = 1000;

// Plain bytes only: the exit flush runs after static destructors may have
// run, so this record must need no destruction.
struct TStdoutState {
  // Probed once at start: a terminal, pipe or socket gets every write at
  // once; a regular file collects output until the buffer fills or the
  // process ends.
  bool FlushEachWrite = true;
  // The reader has gone (EPIPE): the caller hung up. Nothing more is sent,
  // and the session checks see no carrier.
  bool ReaderGone = false;
  // An end asked for while the output was blocked: nothing more is sent.
  bool Dropped = false;
  size_t Used = 0;
  char Buffer[kStdoutBufferSize];
};

TStdoutState StdoutState;

bool SigPipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// Takes back a SIGPIPE that our own write raised while it was blocked, so it
// is never delivered once the old mask returns.
void DiscardSigPipe() {
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  const struct timespec noWait = {0, 0};
  while (sigtimedwait(&pipeSet, nullptr, &noWait) == -1 && errno == EINTR) {
  }
}

// Waits until descriptor 1 takes more bytes (whoever started us may have
// left it non-blocking), a signal arrives, or a while has passed.
void WaitStdoutWritable() {
  struct pollfd pfd = {STDOUT_FILENO, POLLOUT, 0};
  poll(&pfd, 1, kStdoutWaitMs);
}

// Writes every byte to descriptor 1, finishing partial writes; the broken-pipe
// signal is held back for the write, so a reader that has gone shows as
// EPIPE. An end asked for meanwhile drops the rest. Returns 0 or the errno of
// the failure.
int WriteAllToStdout(const char* AData, size_t ALength) {
  sigset_t pipeSet, oldSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeSet, &oldSet);
  const bool pendingBefore = SigPipePending();
  int error = 0;
  while (ALength > 0) {
    size_t chunk = ALength;
    if (PlatformEndRequested()) {
      // Only what the reader takes at once: the end must not wait on it.
      struct pollfd pfd = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&pfd, 1, 0) != 1 || (pfd.revents & POLLOUT) == 0) {
        StdoutState.Dropped = true;
        break;
      }
      chunk = std::min<size_t>(ALength, PIPE_BUF);
    }
    const ssize_t n = write(STDOUT_FILENO, AData, chunk);
    if (n > 0) {
      AData += n;
      ALength -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitStdoutWritable();
    } else {
      error = n < 0 ? errno : EIO;
      break;
    }
  }
  if (error == EPIPE && !pendingBefore) DiscardSigPipe();
  sigprocmask(SIG_SETMASK, &oldSet, nullptr);
  if (StdoutState.Dropped) PlatformEndIfAsked();
  return error;
}

std::string StdoutFailureText(int AError) {
  return std::string("Could not write to standard output: ") + std::strerror(AError);
}

// Writes the collected output; returns 0 or the errno of the failure. The
// buffer is empty afterwards either way, so a failure is reported once.
int FlushStdoutBuffer() {
  const size_t used = StdoutState.Used;
  StdoutState.Used = 0;
  return used == 0 ? 0 : WriteAllToStdout(StdoutState.Buffer, used);
}

// A reader that has gone is the caller's hang-up, handled by the session
// checks like a lost carrier; any other failure is one nothing handles.
void FailOnStdoutError(int AError) {
  if (AError == EPIPE) {
    StdoutState.ReaderGone = true;
    StdoutState.Used = 0;
    return;
  }
  if (AError != 0) PlatformUnhandledFailure(StdoutFailureText(AError));
}

// Runs at the very end of the process, after the exit chain, where exit()
// may not be called again.
void FlushStdoutAtExit() {
  const int error = FlushStdoutBuffer();
  if (error == 0 || error == EPIPE) return;
  std::fprintf(stderr, "Runtime error 217: %s\n", StdoutFailureText(error).c_str());
  std::fflush(stderr);
  _exit(217);
}

// Unknown (fstat failed, e.g. a closed descriptor) counts as unbuffered, so
// the failure shows at the first write rather than at exit.
bool StdoutNeedsFlushEachWrite() {
  struct stat info;
  if (fstat(STDOUT_FILENO, &info) != 0) return true;
  return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

struct TStdoutProbe {
  TStdoutProbe() {
    StdoutState.FlushEachWrite = StdoutNeedsFlushEachWrite();
    if (!StdoutState.FlushEachWrite) PlatformAddFinaliser(FlushStdoutAtExit);
  }
};
TStdoutProbe StdoutProbe;

void SendToStdout(const std::string& AText) {
  if (StdoutState.ReaderGone || StdoutState.Dropped) return;
  if (StdoutState.FlushEachWrite) {
    FailOnStdoutError(WriteAllToStdout(AText.data(), AText.size()));
    return;
  }
  if (StdoutState.Used + AText.size() > kStdoutBufferSize) FailOnStdoutError(FlushStdoutBuffer());
  if (AText.size() >= kStdoutBufferSize) {
    FailOnStdoutError(WriteAllToStdout(AText.data(), AText.size()));
    return;
  }
  std::memcpy(StdoutState.Buffer + StdoutState.Used, AText.data(), AText.size());
  StdoutState.Used += AText.size();
}

void Send(const std::string& AText) {
  if (AText.empty()) return;
  if (Stdio) {
    SendToStdout(Cp437Utf8Terminal() ? Cp437ToUtf8(AText) : AText);
  } else {
    CommWrite(AText);
  }
}

// ---- Backquote codes ------------------------------------------------------------

constexpr char kBackquote = '`';

enum class TBackquoteAction { Colour, BlinkColour, ClearScreen, Text, Pause, More, Spinner };

struct TBackquoteCode {
  char Code;
  TBackquoteAction Action;
  uint16_t Value;  // the colour, or the pause in milliseconds
  const char* Text;
};

// The background code (backquote, "r", digit) takes three characters and is
// read apart from this table.
constexpr TBackquoteCode kBackquoteCodes[] = {
    {'1', TBackquoteAction::Colour, 1, nullptr},
    {'2', TBackquoteAction::Colour, 2, nullptr},
    {'3', TBackquoteAction::Colour, 3, nullptr},
    {'4', TBackquoteAction::Colour, 4, nullptr},
    {'5', TBackquoteAction::Colour, 5, nullptr},
    {'6', TBackquoteAction::Colour, 6, nullptr},
    {'7', TBackquoteAction::Colour, 7, nullptr},
    {'8', TBackquoteAction::Colour, 8, nullptr},
    {'9', TBackquoteAction::Colour, 9, nullptr},
    {'0', TBackquoteAction::Colour, 10, nullptr},
    {'!', TBackquoteAction::Colour, 11, nullptr},
    {'@', TBackquoteAction::Colour, 12, nullptr},
    {'#', TBackquoteAction::Colour, 13, nullptr},
    {'$', TBackquoteAction::Colour, 14, nullptr},
    {'%', TBackquoteAction::Colour, 15, nullptr},
    {'*', TBackquoteAction::Colour, 0, nullptr},
    {'b', TBackquoteAction::BlinkColour, 4, nullptr},
    {'y', TBackquoteAction::BlinkColour, 14, nullptr},
    {'c', TBackquoteAction::ClearScreen, 0, nullptr},
    {'d', TBackquoteAction::Text, 0, "\b"},
    {'x', TBackquoteAction::Text, 0, " "},
    {'\\', TBackquoteAction::Text, 0, "\r\n"},
    {'l', TBackquoteAction::Pause, 500, nullptr},
    {'w', TBackquoteAction::Pause, 100, nullptr},
    {'k', TBackquoteAction::More, 0, nullptr},
    {'|', TBackquoteAction::Spinner, 0, nullptr},
};

// Background black, two blanks, "<" green, "MORE" light green, ">" green.
constexpr char kMorePrompt[] = "`r0  `2<`0MORE`2>";
constexpr char kMoreErase[] =
    "\b\b\b\b\b\b\b\b"
    "        "
    "\b\b\b\b\b\b\b\b";

void ShowMorePrompt() {
  DoorWrite(kMorePrompt);
  DoorReadKey();
  DoorWrite(kMoreErase);
}

// Each step shows for 100 ms and is stepped back over; a blank covers the
// last one.
void ShowSpinner() {
  std::string text;
  for (char ch : std::string("|\\-/|\\-/|")) {
    text += ch;
    text += "`w`d";
  }
  text += " `d";
  DoorWrite(text);
}

void RunBackquoteAction(const TBackquoteCode& ACode) {
  switch (ACode.Action) {
    case TBackquoteAction::Colour:
      DoorTextColourAndBlink(static_cast<uint8_t>(ACode.Value), false);
      break;
    case TBackquoteAction::BlinkColour:
      DoorTextColourAndBlink(static_cast<uint8_t>(ACode.Value), true);
      break;
    case TBackquoteAction::ClearScreen:
      DoorTextAttr(7);
      DoorClrScr();
      DoorWrite("\r\n\r\n");
      break;
    case TBackquoteAction::Text:
      DoorWrite(ACode.Text);
      break;
    case TBackquoteAction::Pause:
      ConsoleDelay(ACode.Value);
      break;
    case TBackquoteAction::More:
      ShowMorePrompt();
      break;
    case TBackquoteAction::Spinner:
      ShowSpinner();
      break;
  }
}

// Carries out the code whose backquote is at APos; returns how many
// characters it takes.
size_t RunBackquoteCode(const std::string& AText, size_t APos) {
  if (APos + 1 >= AText.size()) return 1;
  const char code = AText[APos + 1];
  if (code == 'r') {
    if (APos + 2 >= AText.size()) return 2;
    const char digit = AText[APos + 2];
    if (digit >= '0' && digit <= '7') DoorTextBackground(static_cast<uint8_t>(digit - '0'));
    return 3;
  }
  for (const TBackquoteCode& entry : kBackquoteCodes) {
    if (entry.Code == code) {
      RunBackquoteAction(entry);
      break;
    }
  }
  return 2;
}

// Writes the text piece by piece through nested DoorWrite calls, carrying
// out its codes in between.
void WriteBackquoted(const std::string& AText) {
  size_t pos = 0;
  while (pos < AText.size()) {
    const size_t tick = AText.find(kBackquote, pos);
    if (tick == std::string::npos) {
      DoorWrite(AText.substr(pos));
      return;
    }
    if (tick > pos) DoorWrite(AText.substr(pos, tick - pos));
    pos = tick;
    while (pos < AText.size() && AText[pos] == kBackquote) pos += RunBackquoteCode(AText, pos);
  }
}

bool PipeStepApplies(const std::string& AText) {
  return DoorSession.PipeWrite && !DisplayingSixel && AText.size() >= 3 &&
         AText.find('|') != std::string::npos;
}

bool BackquoteStepApplies(const std::string& AText) {
  return DoorSession.VeskWrite && !DisplayingSixel && AText.size() >= 2 &&
         AText.find(kBackquote) != std::string::npos;
}

// ---- File display -----------------------------------------------------------

// The whole of a file; returns 0 or the errno of the failure.
int ReadTextFile(const std::string& AFileName, std::string& AText) {
  AText.clear();
  const int fd = open(AFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : EIO;
  char buffer[8192];
  int error = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      AText.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno != 0 ? errno : EIO;
      break;
    }
  }
  close(fd);
  return error;
}

std::string FileErrorText(int AError) {
  if (AError == ENOENT) return "File not found";
  return std::strerror(AError);
}

// Sends the file's lines, CR LF between them and none after the last;
// returns 0 or the errno of the failure.
int SendFileLines(const std::string& AFileName) {
  std::string text;
  const int error = ReadTextFile(AFileName, text);
  if (error != 0) return error;
  size_t pos = 0;
  std::string line;
  while (NextLine(text, pos, line)) {
    DoorWrite(line);
    if (pos < text.size()) DoorWriteLn();
  }
  return 0;
}

// Sets DisplayingSixel for its lifetime, and clears it also when a failure
// passes through.
struct TSixelFlag {
  TSixelFlag() { DisplayingSixel = true; }
  ~TSixelFlag() { DisplayingSixel = false; }
  TSixelFlag(const TSixelFlag&) = delete;
  TSixelFlag& operator=(const TSixelFlag&) = delete;
};

}  // namespace

// Keeps no state between calls: the backquote step re-enters it.
void DoorWrite(const std::string& AText) {
  const std::string text = PipeStepApplies(AText) ? PipeToAnsi(AText) : AText;
  if (BackquoteStepApplies(text)) {
    WriteBackquoted(text);
    return;
  }
  Send(text);
}

void DoorWriteLn() { DoorWrite("\r\n"); }

void DoorWriteLn(const std::string& AText) { DoorWrite(AText + "\r\n"); }

void DoorWriteCentered(const std::string& AText) {
  const int64_t length =
      static_cast<int64_t>(DoorSession.VeskWrite ? VeskStrip(AText).size() : AText.size());
  // The column is a byte: a text wider than the screen wraps it.
  DoorGotoX(static_cast<uint8_t>((80 - length) / 2));
  DoorWrite(AText);
}

void DoorClrScr() { DoorWrite(AnsiClrScr()); }
void DoorCursorUp(uint8_t ACount) { DoorWrite(AnsiCursorUp(ACount)); }
void DoorCursorDown(uint8_t ACount) { DoorWrite(AnsiCursorDown(ACount)); }
void DoorCursorRight(uint8_t ACount) { DoorWrite(AnsiCursorRight(ACount)); }
void DoorCursorLeft(uint8_t ACount) { DoorWrite(AnsiCursorLeft(ACount)); }
void DoorCursorSave() { DoorWrite(AnsiCursorSave()); }
void DoorCursorRestore() { DoorWrite(AnsiCursorRestore()); }
void DoorGotoXY(uint8_t AX, uint8_t AY) { DoorWrite(AnsiGotoXY(AX, AY)); }
void DoorGotoX(uint8_t AX) { DoorWrite(AnsiGotoX(AX)); }
void DoorGotoY(uint8_t AY) { DoorWrite(AnsiGotoY(AY)); }

// The colour operations set the shadow first: the dark foreground and the
// blink-off sequence read it back.
void DoorTextAttr(uint8_t AAttr) {
  SetTextAttr(AAttr);
  DoorWrite(AnsiTextAttr(AAttr));
}

void DoorTextColour(uint8_t AColour) {
  SetTextColour(AColour);
  DoorWrite(AnsiTextColour(AColour));
}

void DoorTextBackground(uint8_t AColour) {
  SetTextBackground(AColour);
  DoorWrite(AnsiTextBackground(AColour));
}

void DoorTextColourAndBlink(uint8_t AColour, bool ABlink) {
  SetTextColour(AColour);
  DoorWrite(AnsiTextColour(AColour));
  DoorWrite(AnsiBlink(ABlink));
}

void DoorDisplayFile(const std::string& AFileName) {
  const int error = SendFileLines(AFileName);
  if (error == 0) return;
  DoorWriteLn("Error reading \"" + AFileName + "\": " + FileErrorText(error));
  DoorWriteLn("Hit a key to continue");
  DoorReadKey();
}

void DoorDisplaySixel(const std::string& AFileName) {
  TSixelFlag flag;
  DoorDisplayFile(AFileName);
}

bool StdoutReaderGone() { return StdoutState.ReaderGone; }
