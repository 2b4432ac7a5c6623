// Drop-file readers: golden samples, one table of line cases per format, the
// line ends, hostile bytes, and the paths that must change nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "door.h"
#include "dropfiles.h"

namespace {

using TReader = void (*)(const std::string&);

// Bytes outside printable ASCII shown as \xNN, so a diff shows every byte.
std::string Visible(const std::string& AText) {
  // Wraps the text in quotes and writes each control byte, each byte above 126, the quote and the
  // backslash as \xNN. For example "A\tB" becomes "A\x09B" in quotes, and a NUL shows as \x00, so
  // two strings that differ only after a NUL still differ on screen.
  std::string out = "\"";
  for (const char ch : AText) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 32 || byte > 126 || ch == '"' || ch == '\\') {
      // Four characters ("\x" and two hex digits) plus the terminator; a byte is at most 0xFF, so
      // snprintf never cuts the text.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// One field per line, always in the same order, so comparing two dumps compares the whole record,
// and a failed EXPECT_EQ shows which line differs. ComType is cast to int so it prints as a number
// whatever its width. Any Emulation other than etANSI prints as etASCII.
std::string Dump(const TDoorDropInfo& AInfo) {
  std::ostringstream out;
  out << "Access=" << AInfo.Access << "\n"
      << "Alias=" << Visible(AInfo.Alias) << "\n"
      << "Baud=" << AInfo.Baud << "\n"
      << "Clean=" << (AInfo.Clean ? "true" : "false") << "\n"
      << "ComNum=" << AInfo.ComNum << "\n"
      << "ComType=" << static_cast<int>(AInfo.ComType) << "\n"
      << "Emulation=" << (AInfo.Emulation == etANSI ? "etANSI" : "etASCII") << "\n"
      << "Fairy=" << (AInfo.Fairy ? "true" : "false") << "\n"
      << "MaxSeconds=" << AInfo.MaxSeconds << "\n"
      << "Node=" << AInfo.Node << "\n"
      << "RealName=" << Visible(AInfo.RealName) << "\n"
      << "RecPos=" << AInfo.RecPos << "\n";
  return out.str();
}

// Unlike every default and every value the samples hold, so a field that a
// reader must leave alone shows when it is touched.
TDoorDropInfo Sentinel() {
  // Negative numbers and "old" strings that no sample or default uses. Comparing against a copy of
  // this record shows any field a reader wrote.
  TDoorDropInfo info;
  info.Access = -77;
  info.Alias = "old alias";
  info.Baud = -9;
  info.Clean = true;
  info.ComNum = -55;
  // The DOOR.SYS and DORINFO rows that say "keeps the line type" expect this 9 to come through
  // unchanged.
  info.ComType = 9;
  info.Emulation = etASCII;
  info.Fairy = true;
  info.MaxSeconds = -123;
  info.Node = -42;
  info.RealName = "old name";
  info.RecPos = -66;
  return info;
}

// Binary mode keeps every CR byte. A missing file gives an empty string, which the golden test
// stops on.
std::string ReadWhole(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The search goes on after the inserted text (at + ATo.size()), so a replacement that holds AFrom
// is not replaced again. For example "a\nb" with "\n" to "\r\n" becomes "a\r\nb", and the next
// search starts at index 3, past the new LF.
std::string ReplaceAll(std::string AText, const std::string& AFrom, const std::string& ATo) {
  for (std::size_t at = AText.find(AFrom); at != std::string::npos;
       at = AText.find(AFrom, at + ATo.size()))
    AText.replace(at, AFrom.size(), ATo);
  return AText;
}

// Every line gets AEnd, the last one too, so the text always ends with a line end. The LineEnds
// test builds its own bytes to cover files without one.
std::string JoinLines(const std::vector<std::string>& ALines, const std::string& AEnd) {
  std::string out;
  for (const std::string& line : ALines) out += line + AEnd;
  return out;
}

class DropFiles : public ::testing::Test {
 public:
  // mkdtemp fills in the XXXXXX in the array itself. An assertion that fails here stops the test
  // before it runs. DoorInitialise puts the global record back to the runtime's start-up state, so
  // no test depends on the one before it.
  void SetUp() override {
    char pattern[] = "/tmp/dropfiles_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    DoorInitialise();
  }
  // The owner's permission bits come back first, so remove_all can go into a directory a test made
  // unreadable. Errors are ignored so the cleanup never fails the test. The second DoorInitialise
  // leaves defaults for whatever runs next in the process.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(Dir, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(Dir, ignored);
    DoorInitialise();
  }

  // Truncates and writes the bytes unchanged, then returns the path for a reader to open.
  std::string Write(const std::string& AName, const std::string& ABytes) {
    const std::string path = Dir + "/" + AName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
    return path;
  }

  // Reads ABytes with AReader onto the sentinel record.
  TDoorDropInfo ReadOnSentinel(TReader AReader, const std::string& ABytes) {
    // Every field starts at its sentinel value, so any field the reader leaves alone still shows
    // it. Each call reuses the file named "drop".
    DoorDropInfo = Sentinel();
    AReader(Write("drop", ABytes));
    return DoorDropInfo;
  }

  std::string Dir;
};

// ---- Golden samples -------------------------------------------------------------

struct TGoldenRow {
  const char* File;
  TReader Reader;
};

// Each sample in data/dropfiles has a twin ending in .expected that holds the Dump text of the
// record it must give.
constexpr TGoldenRow GoldenRows[] = {
    {"door32.sys", ReadDoor32},
    {"door.sys", ReadDoorSys},
    {"dorinfo1.def", ReadDorInfo},
    {"info.1", ReadLordInfo},
};

struct TLineEndRow {
  const char* What;
  const char* End;
};

// The three line ends the readers are expected to accept. The golden and buffer-edge tests run
// once with each.
constexpr TLineEndRow LineEndRows[] = {
    {"LF", "\n"},
    {"CR LF", "\r\n"},
    {"CR", "\r"},
};

// Each sample, read onto the start-up defaults with each form of line end,
// gives the record written beside it.
TEST_F(DropFiles, GoldenSamplesWithEveryLineEnd) {
  // The sample folder is found next to this source file through __FILE__, so the tests do not
  // depend on the working directory.
  const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "data/dropfiles";
  for (const TGoldenRow& row : GoldenRows) {
    const std::string sample = ReadWhole(data / row.File);
    const std::string expected = ReadWhole(data / (std::string(row.File) + ".expected"));
    ASSERT_FALSE(sample.empty()) << row.File;
    ASSERT_FALSE(expected.empty()) << row.File;
    for (const TLineEndRow& end : LineEndRows) {
      // Reset to the start-up defaults before each read, not to the sentinel. That way the
      // expected text also covers the defaults for lines a sample lacks, and nothing is left over
      // from the previous line end.
      DoorInitialise();
      // The samples are stored with LF, and each LF is swapped for this row's line end.
      row.Reader(Write(row.File, ReplaceAll(sample, "\n", end.End)));
      EXPECT_EQ(Dump(DoorDropInfo), expected) << row.File << " with " << end.What;
    }
  }
}

// ---- One table per format ---------------------------------------------------------
// Each row edits lines of the format's base file (or cuts it short) and says
// how the record differs from the one the base file gives; the whole record
// is compared, so a field touched by mistake shows too.

struct TLineEdit {
  // Counted from 1, as in the row names.
  int Line;
  std::string Text;
};

struct TFormatRow {
  const char* What;
  std::vector<TLineEdit> Edits;
  // A positive count keeps that many lines. A negative count (-1 in the tables) gives a file of
  // zero bytes.
  int KeepLines;  // 0: the whole file
  void (*Expect)(TDoorDropInfo&);
};

void Nothing(TDoorDropInfo&) {}

void RunFormatTable(DropFiles& AFixture, TReader AReader, const std::vector<std::string>& ABase,
                    const TDoorDropInfo& ABaseResult, const std::vector<TFormatRow>& ARows) {
  for (const TFormatRow& row : ARows) {
    std::vector<std::string> lines = ABase;
    for (const TLineEdit& edit : row.Edits) {
      // resize fills the new lines with empty strings, so an edit past the end also adds blank
      // lines before it.
      if (edit.Line > static_cast<int>(lines.size())) lines.resize(edit.Line);
      lines[edit.Line - 1] = edit.Text;
    }
    // The cut comes after the edits, so an edit past KeepLines is dropped with its line.
    if (row.KeepLines > 0) lines.resize(row.KeepLines);
    // A negative KeepLines skips the resize above and gives no bytes at all, not an empty line.
    const std::string bytes = row.KeepLines < 0 ? std::string() : JoinLines(lines, "\n");
    TDoorDropInfo expected = ABaseResult;
    row.Expect(expected);
    EXPECT_EQ(Dump(AFixture.ReadOnSentinel(AReader, bytes)), Dump(expected)) << row.What;
  }
}

// Eleven lines: line type, port, baud, BBS name, record, real name, alias, access, minutes,
// emulation, node.
const std::vector<std::string> Door32Base = {
    "2", "5", "38400", "Nitro Strip BBS", "3", "Jane Q Racer", "Speedy", "20", "45", "1", "2"};

TDoorDropInfo Door32BaseResult() {
  TDoorDropInfo info = Sentinel();
  info.ComType = 2;
  info.ComNum = 5;
  info.Baud = 38400;
  info.RecPos = 2;
  info.RealName = "Jane Q Racer";
  info.Alias = "Speedy";
  info.Access = 20;
  // 45 minutes times 60.
  info.MaxSeconds = 2700;
  info.Emulation = etANSI;
  info.Node = 2;
  return info;
}

TEST_F(DropFiles, Door32Lines) {
  // Numbers are read strictly: leading blanks and a plus sign are accepted, but a trailing blank,
  // hex, a decimal point, a NUL or a value past 32 bits gives 0. The product by 60 wraps on 32
  // bits. 35791395 times 60 is 2147483700, which is 52 past 2^31, so it wraps to -2147483596.
  // 2147483647 times 60 wraps to -60.
  const std::vector<TFormatRow> rows = {
      {"the whole file", {}, 0, Nothing},
      {"first two lines only: every later line's default, names empty", {}, 2,
       [](TDoorDropInfo& i) {
         i.Baud = 38400, i.RecPos = 0, i.RealName = "", i.Alias = "", i.Access = 0;
         i.MaxSeconds = 0, i.Emulation = etANSI, i.Node = 0;
       }},
      {"empty file: every default", {}, -1,
       [](TDoorDropInfo& i) {
         i.ComType = 0, i.ComNum = -1, i.Baud = 38400, i.RecPos = 0, i.RealName = "", i.Alias = "";
         i.Access = 0, i.MaxSeconds = 0, i.Emulation = etANSI, i.Node = 0;
       }},
      {"line type 258 keeps its low 8 bits", {{1, "258"}}, 0, [](TDoorDropInfo& i) { i.ComType = 2; }},
      {"line type -1 keeps its low 8 bits", {{1, "-1"}}, 0, [](TDoorDropInfo& i) { i.ComType = 255; }},
      {"line type not a number", {{1, "telnet"}}, 0, [](TDoorDropInfo& i) { i.ComType = 0; }},
      {"empty line 2 gives ComNum -1", {{2, ""}}, 0, [](TDoorDropInfo& i) { i.ComNum = -1; }},
      {"baud not a number", {{3, "fast"}}, 0, [](TDoorDropInfo& i) { i.Baud = 38400; }},
      {"line 4 is never used", {{4, "99"}}, 0, Nothing},
      {"record 1 is position 0", {{5, "1"}}, 0, [](TDoorDropInfo& i) { i.RecPos = 0; }},
      {"empty record line: 1, so 0", {{5, ""}}, 0, [](TDoorDropInfo& i) { i.RecPos = 0; }},
      {"record -2147483648 minus 1 wraps", {{5, "-2147483648"}}, 0,
       [](TDoorDropInfo& i) { i.RecPos = 2147483647; }},
      {"names keep their blanks", {{6, "  Jane  Q "}, {7, " Speedy\t"}}, 0,
       [](TDoorDropInfo& i) { i.RealName = "  Jane  Q ", i.Alias = " Speedy\t"; }},
      {"minutes with a trailing blank", {{9, "45 "}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 0; }},
      {"minutes with leading blanks", {{9, "   45"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 2700; }},
      {"minutes with a plus sign", {{9, "+45"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 2700; }},
      {"negative minutes", {{9, "-5"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = -300; }},
      {"minutes: blank between sign and digits", {{9, "- 5"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 0; }},
      {"minutes: sign alone", {{9, "-"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 0; }},
      {"minutes: blanks alone", {{9, "   "}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 0; }},
      {"minutes in hexadecimal", {{9, "0x2D"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 0; }},
      {"minutes with a decimal point", {{9, "45.0"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 0; }},
      {"minutes with a NUL after the digits", {{9, std::string("45\0", 3)}}, 0,
       [](TDoorDropInfo& i) { i.MaxSeconds = 0; }},
      {"minutes past the 32-bit range", {{9, "2147483648"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = 0; }},
      {"times 60 wraps on 32 bits: largest minutes", {{9, "2147483647"}}, 0,
       [](TDoorDropInfo& i) { i.MaxSeconds = -60; }},
      {"times 60 wraps on 32 bits: just past the top", {{9, "35791395"}}, 0,
       [](TDoorDropInfo& i) { i.MaxSeconds = -2147483596; }},
      {"times 60 at the top still fits", {{9, "35791394"}}, 0,
       [](TDoorDropInfo& i) { i.MaxSeconds = 2147483640; }},
      {"emulation 0 is ASCII", {{10, "0"}}, 0, [](TDoorDropInfo& i) { i.Emulation = etASCII; }},
      {"emulation 2 is ANSI", {{10, "2"}}, 0, [](TDoorDropInfo& i) { i.Emulation = etANSI; }},
      {"emulation not a number: 1, so ANSI", {{10, "0 "}}, 0, [](TDoorDropInfo& i) { i.Emulation = etANSI; }},
      {"node not a number", {{11, "two"}}, 0, [](TDoorDropInfo& i) { i.Node = 0; }},
      {"lines after line 11 are never looked at", {{12, "7"}, {13, "COM3:"}, {400, "x"}}, 0, Nothing},
  };
  // Fairy and Clean are compared too, so a DOOR32.SYS reader that touched them would fail every
  // row.
  RunFormatTable(*this, ReadDoor32, Door32Base, Door32BaseResult(), rows);
}

// Fifty-two lines of "0"; index i is line i+1. Set here: port (1), node (4), baud (5), real name
// (10), password (14), access (15), seconds (18), minutes (19), graphics (20), record (26) and
// alias (36).
std::vector<std::string> DoorSysBase() {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM2:";
  lines[3] = "3";
  lines[4] = "19200";
  lines[9] = "Jane Racer";
  lines[13] = "Sekr1tPw";
  lines[14] = "110";
  lines[17] = "5400";
  lines[18] = "90";
  lines[19] = "GR";
  lines[25] = "7";
  lines[35] = "Speedy";
  return lines;
}

TDoorDropInfo DoorSysBaseResult() {
  TDoorDropInfo info = Sentinel();
  info.ComNum = 2;
  info.ComType = 1;
  info.Node = 3;
  info.Baud = 19200;
  info.RealName = "Jane Racer";
  info.Access = 110;
  info.MaxSeconds = 5400;
  info.Emulation = etANSI;
  info.RecPos = 6;
  info.Alias = "Speedy";
  return info;
}

TEST_F(DropFiles, DoorSysLines) {
  // The port rows expect the number between "COM" and the last character. Zero, or text that is
  // not a number, leaves the sentinel line type; any other value, negative ones aside, sets type
  // 1. For example "COM12:" gives 12 and type 1. "COM5 :" ends in ":", leaving "5 " to parse,
  // which fails and gives 0.
  const std::vector<TFormatRow> rows = {
      {"the whole file", {}, 0, Nothing},
      {"COM0: is port 0 and keeps the line type", {{1, "COM0:"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"COM12: is serial port 12", {{1, "COM12:"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 12; }},
      {"COM1 without the colon gives port 0", {{1, "COM1"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"port line shorter than four", {{1, "CO:"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"empty port line", {{1, ""}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"negative port keeps the line type", {{1, "COM-3:"}}, 0, [](TDoorDropInfo& i) { i.ComNum = -3, i.ComType = 9; }},
      {"blank before the port number", {{1, "COM 5:"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 5; }},
      {"blank after the port number", {{1, "COM5 :"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"any last character ends the port", {{1, "COM7X"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 7; }},
      {"node not a number", {{4, "3 "}}, 0, [](TDoorDropInfo& i) { i.Node = 0; }},
      {"baud not a number", {{5, ""}}, 0, [](TDoorDropInfo& i) { i.Baud = 38400; }},
      {"the password line changes nothing", {{14, "COM9:"}}, 0, Nothing},
      {"seconds are taken as they are", {{18, "2147483647"}}, 0,
       [](TDoorDropInfo& i) { i.MaxSeconds = 2147483647; }},
      {"the minutes line is not used", {{19, "1"}}, 0, Nothing},
      {"gr in lower case is ANSI", {{20, "gr"}}, 0, Nothing},
      {"Gr in mixed case is ANSI", {{20, "Gr"}}, 0, Nothing},
      {"NG is ASCII", {{20, "NG"}}, 0, [](TDoorDropInfo& i) { i.Emulation = etASCII; }},
      {"GR with a trailing blank is ASCII", {{20, "GR "}}, 0, [](TDoorDropInfo& i) { i.Emulation = etASCII; }},
      {"GR with a leading blank is ASCII", {{20, " GR"}}, 0, [](TDoorDropInfo& i) { i.Emulation = etASCII; }},
      {"record 1 is position 0", {{26, "1"}}, 0, [](TDoorDropInfo& i) { i.RecPos = 0; }},
      {"record not a number: 1, so 0", {{26, "seven"}}, 0, [](TDoorDropInfo& i) { i.RecPos = 0; }},
      {"cut after line 10: later lines read empty", {}, 10,
       [](TDoorDropInfo& i) {
         i.Access = 0, i.MaxSeconds = 0, i.Emulation = etASCII, i.RecPos = 0, i.Alias = "";
       }},
      {"cut after line 35: the alias is empty", {}, 35, [](TDoorDropInfo& i) { i.Alias = ""; }},
      {"empty file: every default, line type kept", {}, -1,
       [](TDoorDropInfo& i) {
         // An empty port line gives port 0 and keeps line type 9, as in the single-row case above.
         i.ComNum = 0, i.ComType = 9, i.Node = 0, i.Baud = 38400, i.RealName = "", i.Access = 0;
         i.MaxSeconds = 0, i.Emulation = etASCII, i.RecPos = 0, i.Alias = "";
       }},
      {"lines after line 52 are never looked at", {{53, "COM4:"}, {60, "x"}}, 0, Nothing},
  };
  RunFormatTable(*this, ReadDoorSys, DoorSysBase(), DoorSysBaseResult(), rows);
}

// The password must not end up anywhere in the record, whatever line
// neighbours it.
TEST_F(DropFiles, DoorSysNeverKeepsThePassword) {
  // With CR LF ends. Searching the whole dump catches the password in any field, not only in the
  // one next to it.
  const TDoorDropInfo info = ReadOnSentinel(ReadDoorSys, JoinLines(DoorSysBase(), "\r\n"));
  EXPECT_EQ(Dump(info).find("Sekr1tPw"), std::string::npos);
}

// Thirteen lines. The ones read are the port (4), the baud text (5), the first and last names (7,
// 8), the emulation (10), the access (11) and the minutes (12).
const std::vector<std::string> DorInfoBase = {
    "Nitro Strip BBS", "JOHN", "SYSOP", "COM1", "9600 BAUD,N,8,1", "0", "JANE", "RACER",
    "Springfield, USA", "1", "30", "75", "-1"};

// The alias is the first name; the real name is first and last joined by a blank. "9600
// BAUD,N,8,1" gives the text before the first blank, 9600. 75 minutes gives 4500 seconds. Node,
// RecPos, Fairy and Clean keep their sentinel values.
TDoorDropInfo DorInfoBaseResult() {
  TDoorDropInfo info = Sentinel();
  info.ComNum = 1;
  info.ComType = 1;
  info.Baud = 9600;
  info.Alias = "JANE";
  info.RealName = "JANE RACER";
  info.Emulation = etANSI;
  info.Access = 30;
  info.MaxSeconds = 4500;
  return info;
}

TEST_F(DropFiles, DorInfoLines) {
  // The baud rows expect text before a first blank; with no blank at all, 38400. Names: an empty
  // last name gives the first name alone, but a last name of one blank gives "JANE" + " " + " ".
  // An empty first name gives " RACER".
  const std::vector<TFormatRow> rows = {
      {"the whole file; the node is not touched", {}, 0, Nothing},
      {"lines 1 to 3, 6, 9 and 13 are never used",
       {{1, "7"}, {2, "COM3"}, {3, "x"}, {6, "5"}, {9, "1"}, {13, "2"}}, 0, Nothing},
      {"COM0 is port 0 and keeps the line type", {{4, "COM0"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"COM12 is serial port 12", {{4, "COM12"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 12; }},
      {"COM1: with a colon gives port 0", {{4, "COM1:"}}, 0,
       [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"COM alone gives port 0", {{4, "COM"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"LOCAL gives port 0", {{4, "LOCAL"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0, i.ComType = 9; }},
      {"baud without a blank is the default", {{5, "9600"}}, 0, [](TDoorDropInfo& i) { i.Baud = 38400; }},
      {"any baud without a blank is the default", {{5, "19200"}}, 0, [](TDoorDropInfo& i) { i.Baud = 38400; }},
      {"baud before trailing blanks", {{5, "57600  "}}, 0, [](TDoorDropInfo& i) { i.Baud = 57600; }},
      {"leading blank: nothing before it", {{5, " 9600 BAUD"}}, 0, [](TDoorDropInfo& i) { i.Baud = 38400; }},
      {"words before the blank", {{5, "FAST BAUD"}}, 0, [](TDoorDropInfo& i) { i.Baud = 38400; }},
      {"empty last name: the first name alone", {{8, ""}}, 0, [](TDoorDropInfo& i) { i.RealName = "JANE"; }},
      {"blank last name is kept", {{8, " "}}, 0, [](TDoorDropInfo& i) { i.RealName = "JANE  "; }},
      {"both names empty", {{7, ""}, {8, ""}}, 0, [](TDoorDropInfo& i) { i.Alias = "", i.RealName = ""; }},
      {"empty first name, a last name", {{7, ""}}, 0, [](TDoorDropInfo& i) { i.Alias = "", i.RealName = " RACER"; }},
      {"emulation 0 is ASCII", {{10, "0"}}, 0, [](TDoorDropInfo& i) { i.Emulation = etASCII; }},
      {"emulation 2 is ASCII", {{10, "2"}}, 0, [](TDoorDropInfo& i) { i.Emulation = etASCII; }},
      {"emulation not a number: 1, so ANSI", {{10, "ANSI"}}, 0, Nothing},
      {"access not a number", {{11, "30 "}}, 0, [](TDoorDropInfo& i) { i.Access = 0; }},
      {"minutes times 60", {{12, "-2"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = -120; }},
      {"cut after line 7: the real name is the first name", {}, 7,
       [](TDoorDropInfo& i) { i.RealName = "JANE", i.Emulation = etANSI, i.Access = 0, i.MaxSeconds = 0; }},
      {"empty file: every default, line type kept", {}, -1,
       [](TDoorDropInfo& i) {
         // No first name and no last name, so both names are empty, with no lone blank between
         // them.
         i.ComNum = 0, i.ComType = 9, i.Baud = 38400, i.Alias = "", i.RealName = "";
         i.Emulation = etANSI, i.Access = 0, i.MaxSeconds = 0;
       }},
      {"lines after line 13 are never looked at", {{14, "COM5"}, {20, "x"}}, 0, Nothing},
  };
  // Node and RecPos are never set by this format, so each row also checks that their sentinel
  // values survive.
  RunFormatTable(*this, ReadDorInfo, DorInfoBase, DorInfoBaseResult(), rows);
}

// Fourteen lines: record, emulation, an unused line, the fairy flag, minutes, alias, first and
// last names, socket, baud, an unused line, line type, an unused line and clean mode.
const std::vector<std::string> LordInfoBase = {
    "4", "3", "1", "FAIRY YES", "30", "Speedy", "Jane", "Racer", "7", "57600", "0", "TELNET", "0",
    "CLEAN MODE ON"};

// Record 4 is taken as it is, unlike the formats that subtract 1. Emulation 3 gives ANSI. TELNET
// gives line type 2. Access and Node keep their sentinel values.
TDoorDropInfo LordInfoBaseResult() {
  TDoorDropInfo info = Sentinel();
  info.RecPos = 4;
  info.Emulation = etANSI;
  info.Fairy = true;
  info.MaxSeconds = 1800;
  info.Alias = "Speedy";
  info.RealName = "Jane Racer";
  info.ComNum = 7;
  info.Baud = 57600;
  info.ComType = 2;
  info.Clean = true;
  return info;
}

TEST_F(DropFiles, LordInfoLines) {
  // Words are compared without regard to case, but blanks must match exactly. For the line type:
  // LOCAL gives 0, TELNET 2, WC5 3, and anything else 1. For emulation, only 1 gives ASCII, and
  // text that is not a number counts as 3.
  const std::vector<TFormatRow> rows = {
      {"the whole file; access and node are not touched", {}, 0, Nothing},
      {"lines 3, 11 and 13 are never used", {{3, "x"}, {11, "LOCAL"}, {13, "2"}}, 0, Nothing},
      {"record taken unchanged", {{1, "1"}}, 0, [](TDoorDropInfo& i) { i.RecPos = 1; }},
      {"record not a number", {{1, ""}}, 0, [](TDoorDropInfo& i) { i.RecPos = 0; }},
      {"emulation 1 is ASCII", {{2, "1"}}, 0, [](TDoorDropInfo& i) { i.Emulation = etASCII; }},
      {"emulation not a number: 3, so ANSI", {{2, "3 "}}, 0, Nothing},
      {"fairy yes in lower case", {{4, "fairy yes"}}, 0, Nothing},
      {"fairy no", {{4, "FAIRY NO"}}, 0, [](TDoorDropInfo& i) { i.Fairy = false; }},
      {"fairy yes with a trailing blank", {{4, "FAIRY YES "}}, 0, [](TDoorDropInfo& i) { i.Fairy = false; }},
      {"fairy yes with two blanks", {{4, "FAIRY  YES"}}, 0, [](TDoorDropInfo& i) { i.Fairy = false; }},
      {"minutes times 60", {{5, "2147483647"}}, 0, [](TDoorDropInfo& i) { i.MaxSeconds = -60; }},
      {"empty last name: the first name alone", {{8, ""}}, 0, [](TDoorDropInfo& i) { i.RealName = "Jane"; }},
      {"blank last name is added", {{8, " "}}, 0, [](TDoorDropInfo& i) { i.RealName = "Jane  "; }},
      {"empty first name, a last name", {{7, ""}}, 0, [](TDoorDropInfo& i) { i.RealName = " Racer"; }},
      {"socket not a number", {{9, "7a"}}, 0, [](TDoorDropInfo& i) { i.ComNum = 0; }},
      {"baud not a number", {{10, ""}}, 0, [](TDoorDropInfo& i) { i.Baud = 38400; }},
      {"telnet in lower case", {{12, "telnet"}}, 0, Nothing},
      {"LOCAL", {{12, "LOCAL"}}, 0, [](TDoorDropInfo& i) { i.ComType = 0; }},
      {"wc5 in lower case", {{12, "wc5"}}, 0, [](TDoorDropInfo& i) { i.ComType = 3; }},
      {"empty line type is serial", {{12, ""}}, 0, [](TDoorDropInfo& i) { i.ComType = 1; }},
      {"other line type is serial", {{12, "SERIAL"}}, 0, [](TDoorDropInfo& i) { i.ComType = 1; }},
      {"TELNET with a trailing blank is serial", {{12, "TELNET "}}, 0, [](TDoorDropInfo& i) { i.ComType = 1; }},
      {"clean mode in mixed case", {{14, "Clean Mode On"}}, 0, Nothing},
      {"clean mode off", {{14, "CLEAN MODE OFF"}}, 0, [](TDoorDropInfo& i) { i.Clean = false; }},
      {"cut before line 12: serial, line 9's socket", {}, 11,
       [](TDoorDropInfo& i) { i.ComType = 1, i.Clean = false; }},
      {"cut before line 9: serial, socket 0", {}, 8,
       [](TDoorDropInfo& i) { i.ComType = 1, i.ComNum = 0, i.Baud = 38400, i.Clean = false; }},
      {"empty file: every default", {}, -1,
       [](TDoorDropInfo& i) {
         i.RecPos = 0, i.Emulation = etANSI, i.Fairy = false, i.MaxSeconds = 0, i.Alias = "";
         i.RealName = "", i.ComNum = 0, i.Baud = 38400, i.ComType = 1, i.Clean = false;
       }},
      {"lines after line 14 are never looked at", {{15, "LOCAL"}, {30, "x"}}, 0, Nothing},
  };
  // The cut rows show the socket is read even when the line-type line is missing.
  RunFormatTable(*this, ReadLordInfo, LordInfoBase, LordInfoBaseResult(), rows);
}

// ---- Line ends ---------------------------------------------------------------------

struct TRawRow {
  const char* What;
  std::string Bytes;
  const char* RealName;
  const char* Alias;
};

// DOOR32.SYS lines 6 and 7 show where each line starts and ends.
TEST_F(DropFiles, LineEnds) {
  const TRawRow rows[] = {
      {"mixed ends in one file", "2\r\n5\r38400\nBBS\r\n3\rJane\nSpeedy\r\n", "Jane", "Speedy"},
      {"LF CR is two ends with an empty line between", "2\n5\n38400\nBBS\n3\nJane\n\rSpeedy\n", "Jane", ""},
      {"CR CR LF is two ends with an empty line between", "2\n5\n38400\nBBS\n3\nJane\r\r\nSpeedy\n", "Jane", ""},
      {"no end after the last line", "2\n5\n38400\nBBS\n3\nJane\nSpeedy", "Jane", "Speedy"},
      {"CR alone at the end of the file", "2\n5\n38400\nBBS\n3\nJane\nSpeedy\r", "Jane", "Speedy"},
      {"a lone LF line in a CR LF file", "2\r\n5\r\n38400\r\nBBS\r\n3\r\n\nSpeedy\r\n", "", "Speedy"},
  };
  for (const TRawRow& row : rows) {
    const TDoorDropInfo info = ReadOnSentinel(ReadDoor32, row.Bytes);
    EXPECT_EQ(Visible(info.RealName), Visible(row.RealName)) << row.What;
    EXPECT_EQ(Visible(info.Alias), Visible(row.Alias)) << row.What;
    EXPECT_EQ(info.RecPos, 2) << row.What;
  }
}

// Line ends that fall on each side of the reader's buffer edge, for every
// form of end: the name grows a byte at a time across a 4 KiB boundary.
TEST_F(DropFiles, LineEndsAcrossTheBufferEdge) {
  // 41 name lengths for each line end. The alias and node after the name show that the line count
  // stays right past the long line.
  for (const TLineEndRow& end : LineEndRows) {
    for (std::size_t length = 4070; length <= 4110; ++length) {
      std::vector<std::string> lines = Door32Base;
      lines[5] = std::string(length, 'n');
      const TDoorDropInfo info = ReadOnSentinel(ReadDoor32, JoinLines(lines, end.End));
      EXPECT_EQ(info.RealName.size(), length) << end.What;
      EXPECT_EQ(info.Alias, "Speedy") << end.What << " " << length;
      EXPECT_EQ(info.Node, 2) << end.What << " " << length;
    }
  }
}

// ---- Hostile bytes -------------------------------------------------------------------

TEST_F(DropFiles, TextKeepsEveryByte) {
  // The literal has a NUL, control bytes, high bytes, a pipe colour code and an escape sequence.
  // Subtracting 1 from sizeof drops only the literal's terminator, so the leading NUL stays.
  const char raw[] = "\0A\x01\x7F\xFF\xE9 \t|0A\x1B[2J";
  const std::string odd(raw, sizeof raw - 1);
  std::vector<std::string> lines = Door32Base;
  lines[5] = odd;
  lines[6] = std::string("\0", 1);
  const TDoorDropInfo info = ReadOnSentinel(ReadDoor32, JoinLines(lines, "\r\n"));
  EXPECT_EQ(Visible(info.RealName), Visible(odd));
  EXPECT_EQ(Visible(info.Alias), Visible(std::string("\0", 1)));
  EXPECT_EQ(info.Access, 20);
}

// A text line of any length is kept whole; a long unused line is passed over.
TEST_F(DropFiles, LongLines) {
  std::vector<std::string> lines = Door32Base;
  lines[3] = std::string(5 * 1024 * 1024, 'x');
  lines[6] = std::string(300000, 'a') + "end";
  const TDoorDropInfo info = ReadOnSentinel(ReadDoor32, JoinLines(lines, "\n"));
  EXPECT_EQ(info.Alias.size(), 300003u);
  // EXPECT_TRUE is used instead of EXPECT_EQ so a failure does not print 300 KB of text.
  EXPECT_TRUE(info.Alias == lines[6]);
  EXPECT_EQ(info.RecPos, 2);
  EXPECT_EQ(info.Node, 2);
}

// ---- Paths that change nothing -----------------------------------------------------

struct TReaderRow {
  const char* Name;
  TReader Reader;
};

// Every reader gets the same list of paths that are not plain files.
constexpr TReaderRow Readers[] = {
    {"ReadDoor32", ReadDoor32},
    {"ReadDoorSys", ReadDoorSys},
    {"ReadDorInfo", ReadDorInfo},
    {"ReadLordInfo", ReadLordInfo},
};

TEST_F(DropFiles, NotAFileChangesNothing) {
  // The directory is named like a real drop file, and the link points to a path never made.
  ASSERT_EQ(mkfifo((Dir + "/fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(Dir + "/DOOR32.SYS");
  std::filesystem::create_symlink(Dir + "/gone", Dir + "/dangling");
  const struct {
    const char* What;
    std::string Path;
  } paths[] = {
      {"missing file", Dir + "/missing.sys"},
      {"missing folder", Dir + "/no/such/DOOR.SYS"},
      {"empty path", ""},
      {"directory", Dir + "/DOOR32.SYS"},
      {"FIFO, which would block", Dir + "/fifo"},
      {"dangling link", Dir + "/dangling"},
      {"device that never ends a line", "/dev/zero"},
      {"device that reads empty", "/dev/null"},
  };
  // SIGALRM's default action ends the process, so a reader that hangs fails the run instead of
  // hanging it. alarm(0) below cancels the timer.
  alarm(30);  // a reader stuck on the FIFO or /dev/zero ends the run here
  for (const TReaderRow& reader : Readers) {
    for (const auto& path : paths) {
      // Reset for each pair, so one reader's change cannot hide behind another's.
      DoorDropInfo = Sentinel();
      reader.Reader(path.Path);
      EXPECT_EQ(Dump(DoorDropInfo), Dump(Sentinel())) << reader.Name << ": " << path.What;
    }
  }
  alarm(0);
}

// Reads the unreadable file and a readable twin in this process; the exit
// code says what was seen: 0 good, 1 the unreadable file changed the record,
// 2 the readable twin did not.
int ReadUnreadableAndTwin(TReader AReader, const std::string& ALocked, const std::string& AOpen) {
  // The twin holds the same bytes, so a reader that leaves the locked file alone because it
  // ignores every file still fails, with code 2.
  DoorDropInfo = Sentinel();
  AReader(ALocked);
  if (Dump(DoorDropInfo) != Dump(Sentinel())) return 1;
  AReader(AOpen);
  if (Dump(DoorDropInfo) == Dump(Sentinel())) return 2;
  return 0;
}

// Root reads past permission bits, so as root the readers run in a child
// that has become nobody.
TEST_F(DropFiles, UnreadableFileChangesNothing) {
  // A full DOOR32.SYS, which the other readers also read as their own format; all the check needs
  // is that the twin changes some field.
  const std::string bytes = "2\n5\n38400\nBBS\n3\nJane\nSpeedy\n20\n45\n1\n2\n";
  const std::string locked = Write("locked", bytes);
  const std::string open = Write("open", bytes);
  ASSERT_EQ(chmod(open.c_str(), 0644), 0);
  // The locked file has no permission bits at all.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // mkdtemp makes the folder 0700; 0755 lets the unprivileged child enter it to open the twin.
  ASSERT_EQ(chmod(Dir.c_str(), 0755), 0);
  for (const TReaderRow& reader : Readers) {
    if (geteuid() != 0) {
      EXPECT_EQ(ReadUnreadableAndTwin(reader.Reader, locked, open), 0) << reader.Name;
      continue;
    }
    // Flushes every stream before fork, so output still buffered is not written by both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // 65534 is the usual uid and gid of nobody. The group is dropped first, because after setuid
      // the process can no longer change it. Exit code 3 means the drop failed.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      _exit(ReadUnreadableAndTwin(reader.Reader, locked, open));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A failed drop skips the whole test, the readers not yet run included.
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop root to test permissions";
    EXPECT_EQ(WEXITSTATUS(status), 0) << reader.Name;
  }
}

}  // namespace
