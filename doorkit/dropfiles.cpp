// Drop-file readers. The BBS writes the file, but its bytes are read as
// outside input all the same: any byte, any line length, any line count.
#include "dropfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "door.h"
#include "platform.h"
#include "stringutils.h"

namespace {

// ---- Reading lines ------------------------------------------------------------

struct TDropFile {
  int Fd = -1;
  std::string Name;
  bool AtEnd = false;
  std::size_t Pos = 0;
  std::size_t Len = 0;
  char Buffer[4096];
};

// Only a regular file counts as a drop file: a FIFO would block the open and
// a device such as /dev/zero never ends its line. O_NONBLOCK keeps the open
// from waiting should a FIFO be put in the file's place after the test.
bool OpenDropFile(const std::string& AFileName, TDropFile& AFile) {
  struct stat info {};
  if (stat(AFileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int fd = open(AFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  AFile.Fd = fd;
  AFile.Name = AFileName;
  return true;
}

// The buffer may hold DOOR.SYS's password line: wipe it before it goes.
void CloseDropFile(TDropFile& AFile) {
  explicit_bzero(AFile.Buffer, sizeof AFile.Buffer);
  close(AFile.Fd);
}

// False at the end of the file. A read error after a good open is nobody's
// to handle here: it ends the process.
bool Refill(TDropFile& AFile) {
  while (!AFile.AtEnd) {
    const ssize_t got = read(AFile.Fd, AFile.Buffer, sizeof AFile.Buffer);
    if (got > 0) {
      AFile.Pos = 0;
      AFile.Len = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) AFile.AtEnd = true;
    else if (errno != EINTR) PlatformUnhandledFailure("Disk read error: " + AFile.Name);
  }
  return false;
}

bool Available(TDropFile& AFile) { return AFile.Pos < AFile.Len || Refill(AFile); }

bool IsLineEnd(char AChar) { return AChar == '\n' || AChar == '\r'; }

// The one place that knows line ends: LF, CR or CR LF, never part of the
// line. Past the end of the file every line reads empty. With AText null the
// line is passed over and none of it is kept.
void ReadLine(TDropFile& AFile, std::string* AText) {
  if (AText) AText->clear();
  while (Available(AFile)) {
    const char* start = AFile.Buffer + AFile.Pos;
    const char* end = AFile.Buffer + AFile.Len;
    const char* stop = std::find_if(start, end, IsLineEnd);
    if (AText) AText->append(start, stop);
    AFile.Pos += static_cast<std::size_t>(stop - start);
    if (stop == end) continue;
    const char ending = *stop;
    ++AFile.Pos;
    if (ending == '\r' && Available(AFile) && AFile.Buffer[AFile.Pos] == '\n') ++AFile.Pos;
    return;
  }
}

// ---- Values ----------------------------------------------------------------------

int32_t Number(const std::string& ALine, int32_t ADefault) {
  int32_t value = ADefault;
  TextToInt32(ALine, value);
  return value;
}

// 32-bit signed arithmetic wraps as two's complement instead of overflowing:
// the file may hold any number in range.
int32_t MinutesToSeconds(int32_t AMinutes) {
  return static_cast<int32_t>(static_cast<uint32_t>(AMinutes) * 60u);
}

int32_t FromOneBased(int32_t APosition) {
  return static_cast<int32_t>(static_cast<uint32_t>(APosition) - 1u);
}

// Upper-cases a to z only; a trailing blank makes the line unequal.
bool IsKeyword(const std::string& ALine, std::string_view AKeyword) {
  if (ALine.size() != AKeyword.size()) return false;
  for (std::size_t i = 0; i < ALine.size(); ++i) {
    char c = ALine[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != AKeyword[i]) return false;
  }
  return true;
}

// A port above 0 is a serial line; otherwise the line type stays.
void AssignComPort(const std::string& ADigits) {
  DoorDropInfo.ComNum = Number(ADigits, 0);
  if (DoorDropInfo.ComNum > 0) DoorDropInfo.ComType = 1;
}

// "COM12:" gives "12": from the fourth character up to, not including, the last.
std::string PortBetweenComAndColon(const std::string& ALine) {
  return ALine.size() < 4 ? std::string() : ALine.substr(3, ALine.size() - 4);
}

// "COM12" gives "12".
std::string PortAfterCom(const std::string& ALine) {
  return ALine.size() < 4 ? std::string() : ALine.substr(3);
}

// "9600 BAUD,N,8,1" gives 9600; a line without a blank gives the default.
int32_t BaudBeforeBlank(const std::string& ALine) {
  const std::size_t blank = ALine.find(' ');
  return blank == std::string::npos ? 38400 : Number(ALine.substr(0, blank), 38400);
}

struct TComTypeKeyword {
  std::string_view Keyword;
  uint8_t ComType;
};

constexpr TComTypeKeyword LordComTypes[] = {
    {"LOCAL", 0},
    {"TELNET", 2},
    {"WC5", 3},
};

uint8_t LordComType(const std::string& ALine) {
  for (const TComTypeKeyword& entry : LordComTypes)
    if (IsKeyword(ALine, entry.Keyword)) return entry.ComType;
  return 1;
}

// ---- Formats ---------------------------------------------------------------------

using TAssign = void (*)(const std::string& ALine);

struct TDropLine {
  int32_t Line;
  TAssign Assign;
};

struct TDropFormat {
  int32_t LineCount;
  std::span<const TDropLine> Lines;
};

// Every table is in line order: the file is read once from the top, and a
// later line may build on an earlier one (DORINFO line 8 on the alias of
// line 7, INFO line 8 on the name of line 7). Lines not named are passed over.
constexpr TDropLine Door32Lines[] = {
    {1, [](const std::string& s) { DoorDropInfo.ComType = static_cast<uint8_t>(Number(s, 0) & 0xFF); }},
    {2, [](const std::string& s) { DoorDropInfo.ComNum = Number(s, -1); }},
    {3, [](const std::string& s) { DoorDropInfo.Baud = Number(s, 38400); }},
    {5, [](const std::string& s) { DoorDropInfo.RecPos = FromOneBased(Number(s, 1)); }},
    {6, [](const std::string& s) { DoorDropInfo.RealName = s; }},
    {7, [](const std::string& s) { DoorDropInfo.Alias = s; }},
    {8, [](const std::string& s) { DoorDropInfo.Access = Number(s, 0); }},
    {9, [](const std::string& s) { DoorDropInfo.MaxSeconds = MinutesToSeconds(Number(s, 0)); }},
    {10, [](const std::string& s) { DoorDropInfo.Emulation = Number(s, 1) == 0 ? etASCII : etANSI; }},
    {11, [](const std::string& s) { DoorDropInfo.Node = Number(s, 0); }},
};

// Line 14 holds the caller's password: it is never named here, so it is
// never kept.
constexpr TDropLine DoorSysLines[] = {
    {1, [](const std::string& s) { AssignComPort(PortBetweenComAndColon(s)); }},
    {4, [](const std::string& s) { DoorDropInfo.Node = Number(s, 0); }},
    {5, [](const std::string& s) { DoorDropInfo.Baud = Number(s, 38400); }},
    {10, [](const std::string& s) { DoorDropInfo.RealName = s; }},
    {15, [](const std::string& s) { DoorDropInfo.Access = Number(s, 0); }},
    {18, [](const std::string& s) { DoorDropInfo.MaxSeconds = Number(s, 0); }},
    {20, [](const std::string& s) { DoorDropInfo.Emulation = IsKeyword(s, "GR") ? etANSI : etASCII; }},
    {26, [](const std::string& s) { DoorDropInfo.RecPos = FromOneBased(Number(s, 1)); }},
    {36, [](const std::string& s) { DoorDropInfo.Alias = s; }},
};

constexpr TDropLine DorInfoLines[] = {
    {4, [](const std::string& s) { AssignComPort(PortAfterCom(s)); }},
    {5, [](const std::string& s) { DoorDropInfo.Baud = BaudBeforeBlank(s); }},
    {7, [](const std::string& s) { DoorDropInfo.Alias = s; }},
    {8, [](const std::string& s) {
       DoorDropInfo.RealName = s.empty() ? DoorDropInfo.Alias : DoorDropInfo.Alias + ' ' + s;
     }},
    {10, [](const std::string& s) { DoorDropInfo.Emulation = Number(s, 1) == 1 ? etANSI : etASCII; }},
    {11, [](const std::string& s) { DoorDropInfo.Access = Number(s, 0); }},
    {12, [](const std::string& s) { DoorDropInfo.MaxSeconds = MinutesToSeconds(Number(s, 0)); }},
};

constexpr TDropLine LordInfoLines[] = {
    {1, [](const std::string& s) { DoorDropInfo.RecPos = Number(s, 0); }},
    {2, [](const std::string& s) { DoorDropInfo.Emulation = Number(s, 3) == 3 ? etANSI : etASCII; }},
    {4, [](const std::string& s) { DoorDropInfo.Fairy = IsKeyword(s, "FAIRY YES"); }},
    {5, [](const std::string& s) { DoorDropInfo.MaxSeconds = MinutesToSeconds(Number(s, 0)); }},
    {6, [](const std::string& s) { DoorDropInfo.Alias = s; }},
    {7, [](const std::string& s) { DoorDropInfo.RealName = s; }},
    {8, [](const std::string& s) {
       if (!s.empty()) DoorDropInfo.RealName += ' ' + s;
     }},
    {9, [](const std::string& s) { DoorDropInfo.ComNum = Number(s, 0); }},
    {10, [](const std::string& s) { DoorDropInfo.Baud = Number(s, 38400); }},
    {12, [](const std::string& s) { DoorDropInfo.ComType = LordComType(s); }},
    {14, [](const std::string& s) { DoorDropInfo.Clean = IsKeyword(s, "CLEAN MODE ON"); }},
};

constexpr TDropFormat Door32Format{11, Door32Lines};
constexpr TDropFormat DoorSysFormat{52, DoorSysLines};
constexpr TDropFormat DorInfoFormat{13, DorInfoLines};
constexpr TDropFormat LordInfoFormat{14, LordInfoLines};

constexpr bool InLineOrder(const TDropFormat& AFormat) {
  int32_t last = 0;
  for (const TDropLine& line : AFormat.Lines) {
    if (line.Line <= last) return false;
    last = line.Line;
  }
  return last <= AFormat.LineCount;
}

static_assert(InLineOrder(Door32Format) && InLineOrder(DoorSysFormat) &&
              InLineOrder(DorInfoFormat) && InLineOrder(LordInfoFormat));

// Reads exactly the format's number of lines, whatever the file holds, and
// hands each used line to its field in line order.
void ReadDropFile(const std::string& AFileName, const TDropFormat& AFormat) {
  TDropFile file;
  if (!OpenDropFile(AFileName, file)) return;
  std::string text;
  auto next = AFormat.Lines.begin();
  for (int32_t line = 1; line <= AFormat.LineCount; ++line) {
    const bool used = next != AFormat.Lines.end() && next->Line == line;
    ReadLine(file, used ? &text : nullptr);
    if (used) (next++)->Assign(text);
  }
  CloseDropFile(file);
}

}  // namespace

void ReadDoor32(const std::string& AFileName) { ReadDropFile(AFileName, Door32Format); }
void ReadDoorSys(const std::string& AFileName) { ReadDropFile(AFileName, DoorSysFormat); }
void ReadDorInfo(const std::string& AFileName) { ReadDropFile(AFileName, DorInfoFormat); }
void ReadLordInfo(const std::string& AFileName) { ReadDropFile(AFileName, LordInfoFormat); }
