// The local text console. One model of the screen (cells, cursor, window,
// attribute) serves both the real terminal and the test double; on a
// terminal every change of the model is mirrored with VT sequences.
#include "console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <vector>

#include "ansi.h"
#include "cp437.h"
#include "console_keys.h"
#include "platform.h"

namespace {

constexpr int kInputFd = 0;
constexpr int kOutputFd = 1;
constexpr int32_t kDefaultWidth = 80;
constexpr int32_t kDefaultHeight = 25;
constexpr int32_t kMaxSide = 1000;  // guards against a bogus terminal size
constexpr uint8_t kStartAttr = 7;
// How long the rest of an escape sequence may take to arrive before the ESC
// counts as a key of its own.
constexpr int kEscapeWaitMs = 50;
constexpr int kCursorQueryWaitMs = 150;

enum class TOutputKind { Terminal, Plain, Double };

struct ConsoleState {
  bool Initialised = false;
  TOutputKind Output = TOutputKind::Plain;

  // Raw mode, restored at exit and on a fatal signal.
  bool RawTaken = false;
  int RawFd = -1;
  struct termios Saved {};

  // The screen model; the window and cursor are in screen coordinates.
  int32_t Width = kDefaultWidth;
  int32_t Height = kDefaultHeight;
  std::vector<TConsoleCell> Cells;
  int32_t WinLeft = 1, WinTop = 1, WinRight = kDefaultWidth, WinBottom = kDefaultHeight;
  int32_t CurX = 1, CurY = 1;
  // A character written in the window's last column leaves the cursor there;
  // the wrap happens with the next character, as on the terminal itself, so
  // the bottom-right cell can be written without scrolling.
  bool PendingWrap = false;
  uint8_t Attr = kStartAttr;
  bool CursorVisible = true;

  // What the terminal shows, so only differences are sent.
  bool TermPosKnown = false;
  int32_t TermX = 1, TermY = 1;
  int32_t TermAttr = -1;
  std::string Out;

  // Keys: raw bytes from the terminal (or the double), decoded into keys.
  std::string RawIn;
  std::deque<char> Keys;
  bool InputClosed = false;

  std::string TestOutput;
};

ConsoleState& State() {
  // Never destroyed: the exit chain and the finalisers run after static
  // destructors when main returns.
  static ConsoleState& state = *new ConsoleState();
  return state;
}

// ---- signal-safe restore -------------------------------------------------

// Copies for the signal handler, which must not touch the state record.
volatile sig_atomic_t gRawTaken = 0;
int gRawFd = -1;
struct termios gSaved {};

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h";

void RestoreTerminalRaw() {
  if (!gRawTaken) return;
  gRawTaken = 0;
  ssize_t ignored = write(kOutputFd, kResetSequence, sizeof kResetSequence - 1);
  (void)ignored;
  tcsetattr(gRawFd, TCSADRAIN, &gSaved);
}

void OnFatalSignal(int ASignal) {
  RestoreTerminalRaw();
  // SA_RESETHAND put the default action back; it ends the process as soon
  // as the handler returns and the signal is unblocked.
  raise(ASignal);
}

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void InstallSignalRestore() {
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. started under nohup
    struct sigaction act {};
    act.sa_handler = OnFatalSignal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESETHAND;
    sigaction(sig, &act, nullptr);
  }
}

void RestoreTerminal() {
  std::fflush(stdout);
  RestoreTerminalRaw();
  State().RawTaken = false;
}

// ---- terminal output -----------------------------------------------------

bool OnTerminal() { return State().Output == TOutputKind::Terminal; }

void Emit(const std::string& AText) {
  if (OnTerminal()) State().Out += AText;
}

void Flush() {
  ConsoleState& st = State();
  if (st.Out.empty()) return;
  std::fwrite(st.Out.data(), 1, st.Out.size(), stdout);
  std::fflush(stdout);
  st.Out.clear();
}

void EmitAttr(uint8_t AAttr) {
  ConsoleState& st = State();
  if (!OnTerminal() || st.TermAttr == AAttr) return;
  std::string seq = "\x1b[0";
  if (AAttr & 0x08) seq += ";1";
  if (AAttr & 0x80) seq += ";5";
  seq += ";" + std::to_string(30 + AnsiColours[AAttr & 7]);
  seq += ";" + std::to_string(40 + AnsiColours[(AAttr >> 4) & 7]) + "m";
  st.Out += seq;
  st.TermAttr = AAttr;
}

void EmitMove(int32_t AX, int32_t AY) {
  ConsoleState& st = State();
  if (!OnTerminal()) return;
  if (st.TermPosKnown && st.TermX == AX && st.TermY == AY) return;
  st.Out += "\x1b[" + std::to_string(AY) + ";" + std::to_string(AX) + "H";
  st.TermPosKnown = true;
  st.TermX = AX;
  st.TermY = AY;
}

// A byte the terminal would act on is shown as a blank, so the terminal
// never leaves the model.
char Printable(char ACh) {
  const auto code = static_cast<unsigned char>(ACh);
  return (code < 32 || code == 127) ? ' ' : ACh;
}

void EmitCellAt(int32_t AX, int32_t AY, const TConsoleCell& ACell) {
  ConsoleState& st = State();
  if (!OnTerminal()) return;
  EmitMove(AX, AY);
  EmitAttr(ACell.Attr);
  if (Cp437Utf8Terminal()) {
    AppendCp437AsUtf8(st.Out, Printable(ACell.Ch));
  } else {
    st.Out += Printable(ACell.Ch);
  }
  // After the screen's last column the terminal's wrap state is its own.
  if (st.TermX >= st.Width) {
    st.TermPosKnown = false;
  } else {
    st.TermX++;
  }
}

TConsoleCell& CellAt(int32_t AX, int32_t AY) {
  ConsoleState& st = State();
  return st.Cells[static_cast<size_t>((AY - 1) * st.Width + (AX - 1))];
}

void RepaintRow(int32_t AY, int32_t AFromX, int32_t AToX) {
  for (int32_t x = AFromX; x <= AToX; x++) EmitCellAt(x, AY, CellAt(x, AY));
}

void RepaintWindowRows(int32_t AFromY, int32_t AToY) {
  const ConsoleState& st = State();
  for (int32_t y = AFromY; y <= AToY; y++) RepaintRow(y, st.WinLeft, st.WinRight);
}

bool WindowFullWidth() {
  const ConsoleState& st = State();
  return st.WinLeft == 1 && st.WinRight == st.Width;
}

void SyncCursor() {
  const ConsoleState& st = State();
  EmitMove(st.CurX, st.CurY);
  Flush();
}

// ---- the screen model ----------------------------------------------------

void FillRow(int32_t AY, int32_t AFromX, int32_t AToX, uint8_t AAttr) {
  for (int32_t x = AFromX; x <= AToX; x++) CellAt(x, AY) = TConsoleCell{' ', AAttr};
}

void CopyRow(int32_t AFromY, int32_t AToY) {
  const ConsoleState& st = State();
  for (int32_t x = st.WinLeft; x <= st.WinRight; x++) CellAt(x, AToY) = CellAt(x, AFromY);
}

// Rows of the window from AY down move up one; the bottom row comes blank.
void DeleteWindowRow(int32_t AY) {
  ConsoleState& st = State();
  for (int32_t y = AY; y < st.WinBottom; y++) CopyRow(y + 1, y);
  FillRow(st.WinBottom, st.WinLeft, st.WinRight, st.Attr);
  if (!OnTerminal()) return;
  if (WindowFullWidth()) {
    EmitAttr(st.Attr);
    st.Out += "\x1b[" + std::to_string(st.WinTop) + ";" + std::to_string(st.WinBottom) + "r";
    st.Out += "\x1b[" + std::to_string(AY) + ";1H\x1b[M\x1b[r";
    st.TermPosKnown = false;  // resetting the scroll region homes the cursor
  } else {
    RepaintWindowRows(AY, st.WinBottom);
  }
}

// Rows of the window from AY down move down one; row AY comes blank.
void InsertWindowRow(int32_t AY) {
  ConsoleState& st = State();
  for (int32_t y = st.WinBottom; y > AY; y--) CopyRow(y - 1, y);
  FillRow(AY, st.WinLeft, st.WinRight, st.Attr);
  if (!OnTerminal()) return;
  if (WindowFullWidth()) {
    EmitAttr(st.Attr);
    st.Out += "\x1b[" + std::to_string(st.WinTop) + ";" + std::to_string(st.WinBottom) + "r";
    st.Out += "\x1b[" + std::to_string(AY) + ";1H\x1b[L\x1b[r";
    st.TermPosKnown = false;
  } else {
    RepaintWindowRows(AY, st.WinBottom);
  }
}

void LineFeed() {
  ConsoleState& st = State();
  st.PendingWrap = false;
  if (st.CurY < st.WinBottom) {
    st.CurY++;
  } else {
    DeleteWindowRow(st.WinTop);
  }
}

void PutChar(char ACh) {
  ConsoleState& st = State();
  if (st.PendingWrap) {
    st.CurX = st.WinLeft;
    LineFeed();
  }
  CellAt(st.CurX, st.CurY) = TConsoleCell{ACh, st.Attr};
  EmitCellAt(st.CurX, st.CurY, CellAt(st.CurX, st.CurY));
  if (st.CurX < st.WinRight) {
    st.CurX++;
  } else {
    st.PendingWrap = true;
  }
}

void WriteByte(char ACh) {
  ConsoleState& st = State();
  switch (ACh) {
    case '\r':
      st.CurX = st.WinLeft;
      st.PendingWrap = false;
      break;
    case '\n':
      LineFeed();
      break;
    case '\b':
      st.PendingWrap = false;
      if (st.CurX > st.WinLeft) st.CurX--;
      break;
    case '\a':
      Emit("\a");
      break;
    default:
      PutChar(ACh);
      break;
  }
}

void ResetScreen(int32_t AWidth, int32_t AHeight) {
  ConsoleState& st = State();
  st.Width = (AWidth >= 1 && AWidth <= kMaxSide) ? AWidth : kDefaultWidth;
  st.Height = (AHeight >= 1 && AHeight <= kMaxSide) ? AHeight : kDefaultHeight;
  st.Cells.assign(static_cast<size_t>(st.Width * st.Height), TConsoleCell{' ', kStartAttr});
  st.WinLeft = 1;
  st.WinTop = 1;
  st.WinRight = st.Width;
  st.WinBottom = st.Height;
  st.CurX = 1;
  st.CurY = 1;
  st.PendingWrap = false;
  st.Attr = kStartAttr;
  st.CursorVisible = true;
  st.TermPosKnown = false;
  st.TermAttr = -1;
}

bool WaitInput(int ATimeoutMs) {
  struct pollfd pfd {};
  pfd.fd = kInputFd;
  pfd.events = POLLIN;
  int rc;
  do {
    rc = poll(&pfd, 1, ATimeoutMs);
  } while (rc == -1 && errno == EINTR);
  if (rc > 0 && (pfd.revents & POLLNVAL)) State().InputClosed = true;
  return rc > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Reads what the input holds now (at least one byte when it is readable).
void ReadAvailable() {
  ConsoleState& st = State();
  char buffer[256];
  ssize_t got;
  do {
    got = read(kInputFd, buffer, sizeof buffer);
  } while (got == -1 && errno == EINTR);
  if (got > 0) {
    st.RawIn.append(buffer, static_cast<size_t>(got));
  } else if (got == 0 || errno != EAGAIN) {
    st.InputClosed = true;
  }
}

// Takes whatever input is ready; waits at most AWaitMs for the first byte.
void PollInput(int AWaitMs) {
  ConsoleState& st = State();
  if (st.Output == TOutputKind::Double) {
    DecodeConsoleKeys(st.RawIn, st.Keys, false);
    return;
  }
  if (st.InputClosed) {
    DecodeConsoleKeys(st.RawIn, st.Keys, false);
    return;
  }
  if (WaitInput(AWaitMs) && !st.InputClosed) ReadAvailable();
  // An escape sequence in flight gets a moment to complete.
  while (!st.InputClosed && !st.RawIn.empty()) {
    DecodeConsoleKeys(st.RawIn, st.Keys, true);
    if (st.RawIn.empty()) break;
    if (!WaitInput(kEscapeWaitMs) || st.InputClosed) break;
    ReadAvailable();
  }
  DecodeConsoleKeys(st.RawIn, st.Keys, false);
}

// ---- start-up ------------------------------------------------------------

void TakeRawMode() {
  ConsoleState& st = State();
  const int fd = isatty(kInputFd) ? kInputFd : kOutputFd;
  if (tcgetattr(fd, &st.Saved) != 0) return;
  struct termios raw = st.Saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Output processing stays on, so a bare LF from elsewhere still returns
  // the carriage; the console itself never sends a bare LF.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSADRAIN, &raw) != 0) return;
  st.RawTaken = true;
  st.RawFd = fd;
  gSaved = st.Saved;
  gRawFd = fd;
  gRawTaken = 1;
  InstallSignalRestore();
  static bool finaliserAdded = false;
  if (!finaliserAdded) {
    PlatformAddFinaliser(RestoreTerminal);
    finaliserAdded = true;
  }
}

void ReadTerminalSize() {
  struct winsize ws {};
  if (ioctl(kOutputFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    ResetScreen(ws.ws_col, ws.ws_row);
  } else {
    ResetScreen(kDefaultWidth, kDefaultHeight);
  }
}

// Parses ESC "[" row ";" column "R" out of ABytes; other bytes are typed keys.
bool TakeCursorReport(std::string& ABytes, int32_t& AX, int32_t& AY) {
  const size_t start = ABytes.find("\x1b[");
  if (start == std::string::npos) return false;
  int32_t values[2] = {0, 0};
  int32_t index = 0;
  for (size_t i = start + 2; i < ABytes.size(); i++) {
    const char ch = ABytes[i];
    if (ch >= '0' && ch <= '9') {
      if (values[index] < 10000) values[index] = values[index] * 10 + (ch - '0');
    } else if (ch == ';' && index == 0) {
      index = 1;
    } else if (ch == 'R' && index == 1) {
      AY = values[0];
      AX = values[1];
      ABytes.erase(start, i + 1 - start);
      return true;
    } else {
      return false;
    }
  }
  return false;
}

// Starts the model where the terminal's cursor is, when the terminal says.
void QueryCursor() {
  ConsoleState& st = State();
  if (!st.RawTaken || !isatty(kInputFd)) return;
  std::fputs("\x1b[6n", stdout);
  std::fflush(stdout);
  std::string reply;
  int32_t x = 0, y = 0;
  bool found = false;
  while (!found && WaitInput(kCursorQueryWaitMs) && !st.InputClosed) {
    const size_t before = st.RawIn.size();
    ReadAvailable();
    reply += st.RawIn.substr(before);
    st.RawIn.resize(before);
    found = TakeCursorReport(reply, x, y);
  }
  st.RawIn += reply;
  if (found && x >= 1 && x <= st.Width && y >= 1 && y <= st.Height) {
    st.CurX = x;
    st.CurY = y;
    st.TermPosKnown = true;
    st.TermX = x;
    st.TermY = y;
  }
}

void EnsureInit() {
  if (!State().Initialised) ConsoleInit();
}

bool InsideWindow(int32_t AX, int32_t AY) {
  const ConsoleState& st = State();
  return AX >= 1 && AY >= 1 && AX <= st.WinRight - st.WinLeft + 1 && AY <= st.WinBottom - st.WinTop + 1;
}

}  // namespace

void ConsoleInit() {
  ConsoleState& st = State();
  if (st.Initialised) return;
  st.Initialised = true;
  // A terminal or pipe that has gone must fail the write, not end the door.
  PlatformIgnoreBrokenPipe();
  if (isatty(kOutputFd)) {
    st.Output = TOutputKind::Terminal;
    ReadTerminalSize();
    TakeRawMode();
    QueryCursor();
  } else {
    st.Output = TOutputKind::Plain;
    ResetScreen(kDefaultWidth, kDefaultHeight);
  }
}

bool ConsoleKeyPressed() {
  EnsureInit();
  ConsoleState& st = State();
  if (st.Keys.empty()) PollInput(0);
  return !st.Keys.empty();
}

char ConsoleReadKey() {
  EnsureInit();
  ConsoleState& st = State();
  while (st.Keys.empty()) {
    // With no input left to come, Enter stands in so no caller waits forever.
    if (st.Output == TOutputKind::Double || st.InputClosed) {
      PollInput(0);
      if (st.Keys.empty()) return '\r';
      break;
    }
    PollInput(-1);
  }
  const char key = st.Keys.front();
  st.Keys.pop_front();
  return key;
}

int ConsoleInputFd() {
  EnsureInit();
  const ConsoleState& st = State();
  if (st.Output == TOutputKind::Double || st.InputClosed) return -1;
  return kInputFd;
}

bool ConsoleInputClosed() {
  EnsureInit();
  const ConsoleState& st = State();
  const bool ended = st.InputClosed || st.Output == TOutputKind::Double;
  return ended && st.RawIn.empty() && st.Keys.empty();
}

void ConsoleWrite(const std::string& AText) {
  EnsureInit();
  ConsoleState& st = State();
  for (char ch : AText) WriteByte(ch);
  if (st.Output == TOutputKind::Double) {
    st.TestOutput += AText;
  } else if (st.Output == TOutputKind::Plain) {
    std::fwrite(AText.data(), 1, AText.size(), stdout);
    std::fflush(stdout);
  }
  SyncCursor();
}

void ConsoleWriteLn(const std::string& AText) { ConsoleWrite(AText + "\r\n"); }

void ConsoleGotoXY(int32_t AX, int32_t AY) {
  EnsureInit();
  ConsoleState& st = State();
  if (!InsideWindow(AX, AY)) return;
  st.CurX = st.WinLeft + AX - 1;
  st.CurY = st.WinTop + AY - 1;
  st.PendingWrap = false;
  SyncCursor();
}

int32_t ConsoleWhereX() {
  EnsureInit();
  return State().CurX - State().WinLeft + 1;
}

int32_t ConsoleWhereY() {
  EnsureInit();
  return State().CurY - State().WinTop + 1;
}

void ConsoleWindow(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom) {
  EnsureInit();
  ConsoleState& st = State();
  if (ALeft < 1 || ATop < 1 || ALeft > ARight || ATop > ABottom || ARight > st.Width ||
      ABottom > st.Height) {
    return;
  }
  st.WinLeft = ALeft;
  st.WinTop = ATop;
  st.WinRight = ARight;
  st.WinBottom = ABottom;
  st.CurX = ALeft;
  st.CurY = ATop;
  st.PendingWrap = false;
  SyncCursor();
}

int32_t ConsoleWindowLeft() {
  EnsureInit();
  return State().WinLeft;
}

int32_t ConsoleWindowTop() {
  EnsureInit();
  return State().WinTop;
}

int32_t ConsoleWindowRight() {
  EnsureInit();
  return State().WinRight;
}

int32_t ConsoleWindowBottom() {
  EnsureInit();
  return State().WinBottom;
}

uint8_t ConsoleGetAttr() {
  EnsureInit();
  return State().Attr;
}

void ConsoleSetAttr(uint8_t AAttr) {
  EnsureInit();
  State().Attr = AAttr;
}

void ConsoleTextColor(uint8_t AColour) {
  EnsureInit();
  ConsoleState& st = State();
  st.Attr = static_cast<uint8_t>((st.Attr & 0x70) | (AColour & 0x0F) | (AColour > 15 ? 0x80 : 0));
}

void ConsoleTextBackground(uint8_t AColour) {
  EnsureInit();
  ConsoleState& st = State();
  st.Attr = static_cast<uint8_t>((st.Attr & 0x8F) | ((AColour & 0x07) << 4));
}

void ConsoleClrScr() {
  EnsureInit();
  ConsoleState& st = State();
  for (int32_t y = st.WinTop; y <= st.WinBottom; y++) FillRow(y, st.WinLeft, st.WinRight, st.Attr);
  if (OnTerminal()) {
    if (WindowFullWidth() && st.WinTop == 1 && st.WinBottom == st.Height) {
      EmitAttr(st.Attr);
      st.Out += "\x1b[2J";
    } else {
      RepaintWindowRows(st.WinTop, st.WinBottom);
    }
  }
  st.CurX = st.WinLeft;
  st.CurY = st.WinTop;
  st.PendingWrap = false;
  SyncCursor();
}

void ConsoleClrEol() {
  EnsureInit();
  ConsoleState& st = State();
  FillRow(st.CurY, st.CurX, st.WinRight, st.Attr);
  if (OnTerminal()) {
    if (st.WinRight == st.Width) {
      EmitMove(st.CurX, st.CurY);
      EmitAttr(st.Attr);
      st.Out += "\x1b[K";
    } else {
      RepaintRow(st.CurY, st.CurX, st.WinRight);
    }
  }
  SyncCursor();
}

void ConsoleInsLine() {
  EnsureInit();
  InsertWindowRow(State().CurY);
  SyncCursor();
}

void ConsoleDelLine() {
  EnsureInit();
  DeleteWindowRow(State().CurY);
  SyncCursor();
}

void ConsoleCursorOn() {
  EnsureInit();
  State().CursorVisible = true;
  Emit("\x1b[?25h");
  Flush();
}

void ConsoleCursorOff() {
  EnsureInit();
  State().CursorVisible = false;
  Emit("\x1b[?25l");
  Flush();
}

int32_t ConsoleScreenWidth() {
  EnsureInit();
  return State().Width;
}

int32_t ConsoleScreenHeight() {
  EnsureInit();
  return State().Height;
}

TConsoleCell ConsoleCell(int32_t AIndex) {
  EnsureInit();
  const ConsoleState& st = State();
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= st.Cells.size()) return TConsoleCell{' ', 7};
  return st.Cells[static_cast<size_t>(AIndex)];
}

void ConsoleDelay(uint32_t AMilliseconds) { PlatformSleep(AMilliseconds); }

void ConsoleUseTestDouble(int32_t AWidth, int32_t AHeight) {
  ConsoleState& st = State();
  if (st.RawTaken) RestoreTerminal();
  Flush();
  st.Initialised = true;
  st.Output = TOutputKind::Double;
  ResetScreen(AWidth, AHeight);
  st.RawIn.clear();
  st.Keys.clear();
  st.InputClosed = false;
  st.TestOutput.clear();
}

void ConsoleTestPushKeys(const std::string& AKeys) {
  EnsureInit();
  State().RawIn += AKeys;
}

std::string ConsoleTestTakeOutput() {
  std::string taken;
  taken.swap(State().TestOutput);
  return taken;
}

bool ConsoleTestCursorVisible() { return State().CursorVisible; }
