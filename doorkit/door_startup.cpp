// Start-up from the command line or a drop file, the start-up error and
// usage screens, the local login, and the end of the session.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "comm.h"
#include "console.h"
#include "cp437.h"
#include "crt2.h"
#include "door.h"
#include "dropfiles.h"
#include "platform.h"
#include "stringutils.h"

// The exit handler that was current before DoorStartup installed its own.
TExitProc OldExitProc = nullptr;

namespace {

struct TStartupState {
  std::vector<std::string> Parameters;
  std::string ProgramPath;
};
TStartupState Startup;

// What DoorStartup keeps while it reads the command line.
struct TCommandLine {
  bool Local = true;
  std::string DropFile;
  int32_t Node = 0;
  int32_t Socket = -99;  // -99: no S switch; -1: S with -1 or no number
  bool ForceStdio = false;
};

char UpCase(char ACh) { return ACh >= 'a' && ACh <= 'z' ? static_cast<char>(ACh - 32) : ACh; }

std::string UpperCase(const std::string& AText) {
  std::string upper = AText;
  for (char& ch : upper) ch = UpCase(ch);
  return upper;
}

int32_t NumberOr(const std::string& AText, int32_t ADefault) {
  int32_t value = ADefault;
  return TextToInt32(AText, value) ? value : ADefault;
}

// The running program's own file name, without its directory.
std::string ProgramFileName() {
  std::string path = Startup.ProgramPath;
  if (path.empty()) {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) path.assign(buffer, static_cast<std::size_t>(length));
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Command line ---------------------------------------------------------------

struct TSwitch {
  char Letter;
  void (*Apply)(TCommandLine&, const std::string&);
};

constexpr TSwitch kSwitches[] = {
    {'?', [](TCommandLine& ALine, const std::string&) { ALine.Local = false; }},
    {'D',
     [](TCommandLine& ALine, const std::string& AValue) {
       ALine.Local = false;
       ALine.DropFile = AValue;
     }},
    {'N', [](TCommandLine& ALine, const std::string& AValue) { ALine.Node = NumberOr(AValue, 0); }},
    {'S',
     [](TCommandLine& ALine, const std::string& AValue) {
       ALine.Local = false;
       ALine.Socket = NumberOr(AValue, -1);
     }},
    {'X', [](TCommandLine& ALine, const std::string&) { ALine.ForceStdio = true; }},
};

void ApplySwitch(TCommandLine& ALine, char ALetter, const std::string& AValue) {
  for (const TSwitch& row : kSwitches) {
    if (row.Letter == ALetter) {
      row.Apply(ALine, AValue);
      return;
    }
  }
  if (DoorOnCLP != nullptr) DoorOnCLP(ALetter, AValue);
}

// "-Xvalue" or "/Xvalue": the letter upper-cased, the value right after it.
TCommandLine ReadCommandLine() {
  TCommandLine line;
  for (const std::string& parameter : Startup.Parameters) {
    if (parameter.size() < 2 || (parameter[0] != '-' && parameter[0] != '/')) continue;
    ApplySwitch(line, UpCase(parameter[1]), parameter.substr(2));
  }
  return line;
}

// ---- Start-up failures ------------------------------------------------------------

[[noreturn]] void ShowErrorScreen(std::initializer_list<std::string> ALines) {
  ConsoleClrScr();
  ConsoleWriteLn();
  for (const std::string& line : ALines) ConsoleWriteLn(line);
  ConsoleWriteLn();
  ConsoleDelay(2500);
  Halt(0);
}

struct TUsageLine {
  const char* Text;
  const char* AfterProgram;  // when set, the program's name and this follow Text
};

constexpr TUsageLine kUsageLines[] = {
    {"", nullptr},
    {" USAGE: ", " <PARAMETERS>"},
    {"", nullptr},
    {" Load settings from a dropfile (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF or INFO.*)", nullptr},
    {"  -D         PATH\\FILENAME OF DROPFILE", nullptr},
    {" Example: ", " -DC:\\BBS\\NODE1\\DOOR32.SYS"},
    {"", nullptr},
    {" Pass settings on command-line", nullptr},
    {"  -N         NODE NUMBER", nullptr},
    {"  -S         SOCKET HANDLE", nullptr},
    {" Example: ", " -N1 -S1000"},
    {"", nullptr},
    {" Run in local mode", nullptr},
    {"  -L         LOCAL MODE", nullptr},
    {" Example: ", " -L"},
    {"", nullptr},
    {" Optional parameters", nullptr},
    {"  -X         DISABLE COMM ROUTINES (STDIO MODE)", nullptr},
    {"", nullptr},
};

// ---- Drop file --------------------------------------------------------------------

struct TDropReader {
  const char* PathText;
  void (*Read)(const std::string&);
};

// Tried in this order; the first whose text the whole path holds wins, so a
// path holding both DOOR32.SYS and DOOR.SYS-like parts is read as DOOR32.SYS.
constexpr TDropReader kDropReaders[] = {
    {"DOOR32.SYS", ReadDoor32},
    {"DOOR.SYS", ReadDoorSys},
    {"DORINFO", ReadDorInfo},
    {"INFO.", ReadLordInfo},
};

// Only a regular file: a FIFO or device under a drop-file name would make
// the reader wait for ever.
bool IsReadableFile(const std::string& APath) {
  struct stat info;
  return stat(APath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const TDropReader* FindDropReader(const std::string& APath) {
  if (!IsReadableFile(APath)) return nullptr;
  const std::string upper = UpperCase(APath);
  for (const TDropReader& reader : kDropReaders) {
    if (upper.find(reader.PathText) != std::string::npos) return &reader;
  }
  return nullptr;
}

enum class TLineResult { Stdio, Socket, BadComNum };

struct TLineTypeRow {
  bool (*Applies)(const TDoorDropInfo&, bool AForceStdio);
  TLineResult Result;
};

bool IsLine(const TDoorDropInfo& AInfo) { return AInfo.ComType == 1 || AInfo.ComType == 2; }

// The first row that applies is taken; line types 0 and 3 and above fall
// through to the last row.
constexpr TLineTypeRow kLineTypes[] = {
    {[](const TDoorDropInfo& AInfo, bool AForceStdio) { return IsLine(AInfo) && AForceStdio; },
     TLineResult::Stdio},
    {[](const TDoorDropInfo& AInfo, bool) { return IsLine(AInfo) && AInfo.ComNum >= 0; },
     TLineResult::Socket},
    {[](const TDoorDropInfo& AInfo, bool) { return IsLine(AInfo) && AInfo.ComNum == -1; },
     TLineResult::Stdio},
    {[](const TDoorDropInfo& AInfo, bool) { return IsLine(AInfo); }, TLineResult::BadComNum},
    {[](const TDoorDropInfo&, bool) { return true; }, TLineResult::Stdio},
};

TLineResult LineTypeResult(bool AForceStdio) {
  for (const TLineTypeRow& row : kLineTypes) {
    if (row.Applies(DoorDropInfo, AForceStdio)) return row.Result;
  }
  return TLineResult::Stdio;
}

void StartFromDropFile(const TCommandLine& ALine) {
  const TDropReader* reader = FindDropReader(ALine.DropFile);
  if (reader == nullptr) {
    ShowErrorScreen({"  Drop File Does Not Exist Or Is Not Supported:", "  " + ALine.DropFile});
  }
  reader->Read(ALine.DropFile);
  switch (LineTypeResult(ALine.ForceStdio)) {
    case TLineResult::Stdio:
      Stdio = true;
      break;
    case TLineResult::Socket:
      Stdio = false;
      break;
    case TLineResult::BadComNum:
      ShowErrorScreen({"  Invalid comm number: " + std::to_string(DoorDropInfo.ComNum)});
  }
}

// ---- Choosing the mode ------------------------------------------------------------

// Only the sysop's own screen is translated: in every other mode a BBS may
// be reading standard output and expects code page 437.
void StartLocal(const TCommandLine& ALine) {
  DoorDropInfo.Node = ALine.Node;
  Stdio = true;
  Cp437UseUtf8Terminal(isatty(STDOUT_FILENO) == 1 && LocaleCharsetIsUtf8());
  if (DoorOnLocalLogin != nullptr) {
    DoorOnLocalLogin();
    DoorClrScr();
  }
}

void StartCommandLineSocket(const TCommandLine& ALine) {
  DoorDropInfo.ComNum = ALine.Socket;
  DoorDropInfo.ComType = 2;
  DoorDropInfo.Node = ALine.Node;
  Stdio = false;
}

void StartCommandLineStdio(const TCommandLine& ALine) {
  DoorDropInfo.ComNum = -1;
  DoorDropInfo.ComType = 2;
  DoorDropInfo.Node = ALine.Node;
  Stdio = true;
}

[[noreturn]] void StartUsage(const TCommandLine&) {
  if (DoorOnUsage != nullptr) DoorOnUsage();
  Halt(0);
}

struct TModeRow {
  bool (*Applies)(const TCommandLine&);
  void (*Start)(const TCommandLine&);
};

// The first row that applies is taken: a usable S and N pair wins over a
// drop file, and the usage screen comes only when neither is there.
constexpr TModeRow kModes[] = {
    {[](const TCommandLine& ALine) { return ALine.Local; }, StartLocal},
    {[](const TCommandLine& ALine) { return ALine.Socket >= 0 && ALine.Node >= 1; },
     StartCommandLineSocket},
    {[](const TCommandLine& ALine) { return ALine.Socket == -1 && ALine.Node >= 1; },
     StartCommandLineStdio},
    {[](const TCommandLine& ALine) { return ALine.DropFile.empty(); }, StartUsage},
    {[](const TCommandLine&) { return true; }, StartFromDropFile},
};

void ChooseMode(const TCommandLine& ALine) {
  for (const TModeRow& row : kModes) {
    if (row.Applies(ALine)) {
      row.Start(ALine);
      return;
    }
  }
}

void StartSession() {
  DoorLastKey.Time = PlatformMonotonicNow();
  DoorSession.TimeOn = PlatformMonotonicNow();
  if (Stdio) return;
  if (!DoorOpenComm()) ShowErrorScreen({"  No Carrier Detected"});
  // Installed once: a second DoorStartup must not chain the handler to itself.
  if (ExitProc != NewExitProc) {
    OldExitProc = ExitProc;
    ExitProc = NewExitProc;
  }
  DoorSession.Events = true;
  DoorSession.EventsTime = 0;
  DoorClrScr();
}

}  // namespace

void DoorSetCommandLine(int AArgc, char** AArgv) {
  Startup = TStartupState{};
  if (AArgv == nullptr) return;
  for (int i = 0; i < AArgc; ++i) {
    const std::string argument = AArgv[i] == nullptr ? "" : AArgv[i];
    if (i == 0) {
      Startup.ProgramPath = argument;
    } else {
      Startup.Parameters.push_back(argument);
    }
  }
}

void DoorStartup() {
  PlatformIgnoreBrokenPipe();
  ConsoleInit();
  Crt2Initialise();
  PlatformCatchEndSignals();
  ChooseMode(ReadCommandLine());
  StartSession();
}

void DoorShutdown() {
  DoorClose(false);
  DoorLiteBarOptions.clear();
  DoorLiteBarOptions.shrink_to_fit();
}

void DoorClose(bool ADisconnect) {
  if (!Stdio) CommClose(ADisconnect);
}

bool DoorOpenComm() {
  if (Stdio) return true;
  CommOpen(DoorDropInfo.ComNum);
  return CommCarrier();
}

bool DoorStdio() { return Stdio; }

// Leaves the caller's cursor bottom-left on the normal attribute; after
// DoorShutdown the connection is closed and nothing more is sent.
void NewExitProc() {
  ExitProc = OldExitProc;
  if (Stdio || CommHandle() < 0) return;
  DoorTextAttr(7);
  DoorCursorDown(255);
  DoorCursorLeft(255);
  DoorClose(false);
}

void DefaultOnUsage() {
  const std::string program = ProgramFileName();
  ConsoleClrScr();
  for (const TUsageLine& line : kUsageLines) {
    std::string text = line.Text;
    if (line.AfterProgram != nullptr) text += program + line.AfterProgram;
    ConsoleWriteLn(text);
  }
  Halt(0);
}

void DefaultOnLocalLogin() {
  DoorTextAttr(7);
  DoorClrScr();
  DoorWriteLn();
  DoorWriteLn();
  DoorWriteLn("  |1F  LOCAL LOGIN - FOR NODE " + std::to_string(DoorDropInfo.Node) + "|07");
  DoorWriteLn();
  DoorWriteLn();
  DoorWriteLn("  |09Run " + ProgramFileName() + " /? for command-line usage help|07");
  DoorWriteLn();
  std::string name;
  do {
    DoorWrite("  |0AName or handle |0F:|07 ");
    name = DoorInput("SYSOP", DOOR_INPUT_CHARS_ALPHA + " ", 0, 40, 40, 31);
  } while (name.empty());
  DoorDropInfo.RealName = name;
  DoorDropInfo.Alias = name;
}
