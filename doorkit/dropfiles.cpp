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

// Only a regular file counts as a drop file: a FIFO would block the open and
// a device such as /dev/zero never ends its line. O_NONBLOCK keeps the open
// from waiting should a FIFO be put in the file's place after the test.
int OpenDropFile(const std::string& AFileName) {
  struct stat info {};
  if (stat(AFileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const int fd = open(AFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Counts the line ends in AText from AFrom on (CR LF is one); ACrLast tells
// whether the text before AFrom ended in CR.
int32_t CountLineEnds(const std::string& AText, size_t AFrom, bool ACrLast) {
  int32_t count = 0;
  for (size_t i = AFrom; i < AText.size(); ++i) {
    const bool lfAfterCr = AText[i] == '\n' && (i > AFrom ? AText[i - 1] == '\r' : ACrLast);
    if (AText[i] == '\r' || (AText[i] == '\n' && !lfAfterCr)) ++count;
  }
  return count;
}

// The start of the file up to its ALineCount-th line end (or all of a
// shorter file), so a huge file is never read whole. A read error after a
// good open is nobody's to handle here: it ends the process.
std::string ReadLeadingLines(int AFd, const std::string& AFileName, int32_t ALineCount) {
  std::string text;
  text.reserve(8192);  // one buffer for the usual file (DOOR.SYS holds a password)
  char buffer[4096];
  int32_t lineEnds = 0;
  for (;;) {
    // A CR at the end may be the first half of a CR LF: one byte more decides.
    if (lineEnds >= ALineCount && (text.empty() || text.back() != '\r')) break;
    const ssize_t got = read(AFd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      explicit_bzero(buffer, sizeof buffer);
      PlatformUnhandledFailure("Disk read error: " + AFileName);
    }
    const size_t from = text.size();
    const bool crLast = !text.empty() && text.back() == '\r';
    text.append(buffer, static_cast<size_t>(got));
    lineEnds += CountLineEnds(text, from, crLast);
  }
  explicit_bzero(buffer, sizeof buffer);
  return text;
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

// Reads exactly the format's number of lines, whatever the file holds (past
// its end every line reads empty), and hands each used line to its field in
// line order.
void ReadDropFile(const std::string& AFileName, const TDropFormat& AFormat) {
  const int fd = OpenDropFile(AFileName);
  if (fd < 0) return;
  std::string text = ReadLeadingLines(fd, AFileName, AFormat.LineCount);
  close(fd);
  size_t pos = 0;
  std::string line;
  auto next = AFormat.Lines.begin();
  for (int32_t number = 1; number <= AFormat.LineCount; ++number) {
    NextLine(text, pos, line);
    if (next != AFormat.Lines.end() && next->Line == number) (next++)->Assign(line);
  }
  // The text may hold DOOR.SYS's password line: wipe it before it goes.
  explicit_bzero(text.data(), text.size());
  explicit_bzero(line.data(), line.size());
}

}  // namespace

void ReadDoor32(const std::string& AFileName) { ReadDropFile(AFileName, Door32Format); }
void ReadDoorSys(const std::string& AFileName) { ReadDropFile(AFileName, DoorSysFormat); }
void ReadDorInfo(const std::string& AFileName) { ReadDropFile(AFileName, DorInfoFormat); }
void ReadLordInfo(const std::string& AFileName) { ReadDropFile(AFileName, LordInfoFormat); }
