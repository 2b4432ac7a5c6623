// Door output at byte level: what the caller receives over a socket for each
// operation, and what a door in standard input/output mode puts on its
// standard output (a pipe, a file, a device that fails).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "comm.h"
#include "crt2.h"
#include "door.h"
#include "output_session.h"
#include "testdir.h"
#include "testio.h"

namespace {

// Adjacent string literals join at compile time, so ESC "[2J" is one literal whose first byte is
// the escape character.
#define ESC "\x1b"

// Helper door program spawned in a child process; its first argument ("ops", "paced", "big",
// "fail", "gone", "stall") picks what it writes.
const std::string kDoor = std::string(TEST_BIN_DIR) + "/output_door";

// A sequenced-packet socket keeps message boundaries, so OutputTakeSends can show how many send
// calls an operation made, not just the bytes.
class SocketOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { session = OutputOpenSession(SOCK_SEQPACKET); }
  void TearDown() override { OutputCloseSession(session); }

  TOutputSession session;
};

// Pipe codes expand inside the one send: "|0A" becomes ESC[1;32m ESC[40m and "|1F" becomes
// ESC[1;37m ESC[44m. On the socket a 255 byte goes out as two 255 bytes and a zero byte passes
// unchanged.
TEST_F(SocketOutputTest, DoorWriteSendsEachTextOnceAfterItsPipeStep) {
  struct Row {
    std::string text;
    std::vector<std::string> sends;
    const char* shows;
  };
  // The empty text must give no send at all, not an empty one.
  const Row rows[] = {
      {"", {}, "the empty text sends nothing"},
      {"|", {"|"}, "one character with a bar"},
      {"a|", {"a|"}, "two characters with a bar"},
      {"|0Ahello|1Fworld", {ESC "[1;32m" ESC "[40mhello" ESC "[1;37m" ESC "[44mworld"},
       "one send for the whole converted text"},
      {std::string("\xff" "a\0", 3), {std::string("\xff\xff" "a\0", 4)}, "255 doubled, zero kept"},
      {"`1", {"`1"}, "backquote codes are off by default"},
  };
  // OutputTakeSends drains what has arrived, so each row sees only its own sends.
  for (const Row& row : rows) {
    DoorWrite(row.text);
    EXPECT_EQ(OutputTakeSends(session), row.sends) << row.shows;
  }
}

// With PipeWrite off, "|0A" passes literally. While DisplayingSixel is set, neither pipe nor
// backquote codes are converted, even with both flags on.
TEST_F(SocketOutputTest, PipeCodesOffAndWhileASixelShows) {
  DoorSession.PipeWrite = false;
  DoorWrite("|0A");
  EXPECT_EQ(OutputTakeBytes(session), "|0A");
  DoorSession.PipeWrite = true;
  DoorSession.VeskWrite = true;
  DisplayingSixel = true;
  DoorWrite("|0A`1");
  EXPECT_EQ(OutputTakeBytes(session), "|0A`1");
}

// A trailing "|0" with no second digit is left as literal text. The no-argument and the empty-text
// forms both send a bare CR LF in a single send.
TEST_F(SocketOutputTest, LineWritersAreOneCallOverTheJoinedText) {
  DoorWriteLn("ab|0");
  DoorWriteLn();
  DoorWriteLn("");
  DoorWriteLn("|1F");
  const std::vector<std::string> expected = {"ab|0\r\n", "\r\n", "\r\n",
                                             ESC "[1;37m" ESC "[44m\r\n"};
  EXPECT_EQ(OutputTakeSends(session), expected);
}

// Each row sets the attribute shadow first, runs one operation, then checks both the sends and the
// shadow left behind. Cursor operations never change the shadow.
TEST_F(SocketOutputTest, CursorAndColourOperations) {
  struct Row {
    const char* name;
    uint8_t shadow;
    std::function<void()> op;
    std::vector<std::string> sends;
    uint8_t shadowAfter;
  };
  // GotoX(1) needs only the far-left move, while GotoX(40) adds 39 right (40 - 1); GotoY works the
  // same with up and down. TextColour(4) on 0x17 keeps background 1, giving 0x14 and a resent
  // background. A bright colour (14) resends no background. ColourAndBlink puts blink in a second
  // send and never sets it in the shadow. Turning blink off resets and then resends the colour
  // taken from the new shadow 0x01.
  const Row rows[] = {
      {"ClrScr", 0x07, [] { DoorClrScr(); }, {ESC "[2J" ESC "[1;1f"}, 0x07},
      {"CursorUp", 0x07, [] { DoorCursorUp(3); }, {ESC "[3A"}, 0x07},
      {"CursorDown 0", 0x07, [] { DoorCursorDown(0); }, {ESC "[0B"}, 0x07},
      {"CursorRight", 0x07, [] { DoorCursorRight(255); }, {ESC "[255C"}, 0x07},
      {"CursorLeft", 0x07, [] { DoorCursorLeft(1); }, {ESC "[1D"}, 0x07},
      {"CursorSave", 0x07, [] { DoorCursorSave(); }, {ESC "[s"}, 0x07},
      {"CursorRestore", 0x07, [] { DoorCursorRestore(); }, {ESC "[u"}, 0x07},
      {"GotoXY", 0x07, [] { DoorGotoXY(10, 5); }, {ESC "[5;10f"}, 0x07},
      {"GotoX 1", 0x07, [] { DoorGotoX(1); }, {ESC "[255D"}, 0x07},
      {"GotoX 40", 0x07, [] { DoorGotoX(40); }, {ESC "[255D" ESC "[39C"}, 0x07},
      {"GotoY 25", 0x07, [] { DoorGotoY(25); }, {ESC "[255A" ESC "[24B"}, 0x07},
      {"TextColour dark keeps the shadow's background", 0x17, [] { DoorTextColour(4); },
       {ESC "[0;31m" ESC "[44m"}, 0x14},
      {"TextColour bright", 0x14, [] { DoorTextColour(14); }, {ESC "[1;33m"}, 0x1E},
      {"TextAttr", 0x4E, [] { DoorTextAttr(7); }, {ESC "[0;37m" ESC "[40m" ESC "[40m"}, 0x07},
      {"TextBackground", 0x0E, [] { DoorTextBackground(1); }, {ESC "[44m"}, 0x1E},
      {"ColourAndBlink on: the shadow gets no blink", 0x0E,
       [] { DoorTextColourAndBlink(14, true); }, {ESC "[1;33m", ESC "[5m"}, 0x0E},
      {"ColourAndBlink off restores from the new shadow", 0x07,
       [] { DoorTextColourAndBlink(1, false); },
       {ESC "[0;34m" ESC "[40m", ESC "[0m" ESC "[40m" ESC "[0;34m" ESC "[40m"}, 0x01},
  };
  for (const Row& row : rows) {
    SetTextAttr(row.shadow);
    row.op();
    EXPECT_EQ(OutputTakeSends(session), row.sends) << row.name;
    EXPECT_EQ(GetTextAttr(), row.shadowAfter) << row.name;
  }
}

// The column counts the raw text, pipe codes included: "|0AHello" is 8 long, (80 - 8) / 2 = 36, so
// it moves right 35. With VeskWrite on, "`0Hello" counts as 5, giving column 37 and 36 right. 22
// characters give (80 - 22) / 2 = 29, so 28 right. An odd width of 25 rounds down to column 27.
TEST_F(SocketOutputTest, CenteredTextColumn) {
  struct Row {
    std::string text;
    bool vesk;
    std::string gotoX;
    std::string body;  // what the text itself becomes
  };
  // What "|0A" expands to, the bright green on black at the front of the pipe-code row.
  const std::string bright = ESC "[1;32m" ESC "[40m";
  const Row rows[] = {
      {std::string(22, 'x'), false, ESC "[255D" ESC "[28C", std::string(22, 'x')},
      {std::string(25, 'x'), false, ESC "[255D" ESC "[26C", std::string(25, 'x')},
      {"", false, ESC "[255D" ESC "[39C", ""},
      {std::string(78, 'x'), false, ESC "[255D", std::string(78, 'x')},
      {std::string(81, 'x'), false, ESC "[255D", std::string(81, 'x')},
      {std::string(82, 'x'), false, ESC "[255D" ESC "[254C", std::string(82, 'x')},
      {std::string(83, 'x'), false, ESC "[255D" ESC "[254C", std::string(83, 'x')},
      {std::string(84, 'x'), false, ESC "[255D" ESC "[253C", std::string(84, 'x')},
      {std::string(300, 'x'), false, ESC "[255D" ESC "[145C", std::string(300, 'x')},
      {"|0AHello", false, ESC "[255D" ESC "[35C", bright + "Hello"},
      {"`0Hello", false, ESC "[255D" ESC "[35C", "`0Hello"},
      {"`0Hello", true, ESC "[255D" ESC "[36C", ESC "[1;32m" ESC "[0m" ESC "[40m" ESC "[1;32mHello"},
  };
  for (const Row& row : rows) {
    DoorSession.VeskWrite = row.vesk;
    DoorWriteCentered(row.text);
    EXPECT_EQ(OutputTakeBytes(session), row.gotoX + row.body)
        << row.text.size() << " characters: " << row.text.substr(0, 10);
  }
}

// ---- File display ------------------------------------------------------------

class DisplayFileTest : public SocketOutputTest {
 protected:
  // Every call rewrites the same show.ans and returns its path, so each row replaces the last
  // one's content.
  std::string MakeFile(const std::string& AContent) { return dir.Write("show.ans", AContent); }

  TestTempDir dir{"output_display"};
  // Members initialise in declaration order, so dir exists before its path is read here; swapping
  // the two lines would read an unconstructed object.
  const std::string folder = dir.Path();
};

// Each of CR LF, CR and LF ends a line, lines are joined with CR LF, and nothing follows the last
// line. Pipe codes are converted, ANSI escapes pass, and 255 is doubled as on any socket write.
TEST_F(DisplayFileTest, LinesAreSeparatedByCrLf) {
  struct Row {
    std::string content;
    std::string expected;
    const char* shows;
  };
  const Row rows[] = {
      {"a\nb", "a\r\nb", "no line break at the end"},
      {"a\nb\n", "a\r\nb", "a final line break adds nothing"},
      {"a\r\nb\rc\n", "a\r\nb\r\nc", "CR LF, CR and LF all end a line"},
      {"a\n\nb", "a\r\n\r\nb", "an empty line between"},
      {"", "", "an empty file writes nothing"},
      {"\n", "", "one empty line"},
      {"|1Fx\n" ESC "[31mred", ESC "[1;37m" ESC "[44mx\r\n" ESC "[31mred",
       "pipe codes converted, ANSI passed"},
      {std::string("z\0\xff", 3), std::string("z\0\xff\xff", 4), "any byte passes"},
  };
  for (const Row& row : rows) {
    DoorDisplayFile(MakeFile(row.content));
    EXPECT_EQ(OutputTakeBytes(session), row.expected) << row.shows;
  }
}

// Sixel data passes with no pipe or backquote conversion, even with VeskWrite on, but still gets
// CR LF line endings. DisplayingSixel is cleared again when the display ends.
TEST_F(DisplayFileTest, SixelDataPassesWithoutCodes) {
  DoorSession.VeskWrite = true;
  DoorDisplaySixel(MakeFile("\x1bPq|1F`1\n#0;2;0;0;0~-\n"));
  EXPECT_EQ(OutputTakeBytes(session), "\x1bPq|1F`1\r\n#0;2;0;0;0~-");
  EXPECT_FALSE(DisplayingSixel);
  DoorWrite("|1F");
  EXPECT_EQ(OutputTakeBytes(session), ESC "[1;37m" ESC "[44m") << "codes work again afterwards";
}

// The caller's key is sent before the call, so the wait after the message ends at once. The test
// then checks that the key was recorded and consumed, not left for later reads.
TEST_F(DisplayFileTest, ErrorsAreShownAndWaitForAKey) {
  struct Row {
    std::string path;
    bool sixel;
    std::string reason;
  };
  // A missing parent folder reports the same reason as a missing file, and opening a folder gives
  // "Is a directory"; the sixel path uses the same message.
  const Row rows[] = {
      {folder + "/x.ans", false, "File not found"},
      {folder + "/no/such/dir/x.ans", false, "File not found"},
      {folder, false, "Is a directory"},
      {folder + "/x.ans", true, "File not found"},
  };
  for (const Row& row : rows) {
    OutputCallerSend(session, "k");
    if (row.sixel) {
      DoorDisplaySixel(row.path);
    } else {
      DoorDisplayFile(row.path);
    }
    EXPECT_EQ(OutputTakeBytes(session), "Error reading \"" + row.path + "\": " + row.reason +
                                            "\r\nHit a key to continue\r\n")
        << row.path;
    EXPECT_EQ(DoorLastKey.Ch, 'k') << row.path;
    EXPECT_FALSE(CommCharAvail()) << "the key is taken: " << row.path;
    EXPECT_FALSE(DisplayingSixel) << row.path;
  }
}

// ---- Standard input/output mode -------------------------------------------------

// What RunOps of the output door writes, byte for byte: 255 is not doubled
// on standard output.
const std::string kOpsBytes = std::string("|plain" ESC "[1;32m" ESC "[40m" "ab|0\r\n\r\n") +
                              std::string("\xff\0z", 3) +
                              ESC "[2J" ESC "[1;1f" ESC "[5;10f" ESC "[0;31m" ESC "[40m" ESC
                              "[44m" ESC "[1;33m" ESC "[5m" ESC "[255D" ESC "[28C"
                              "0123456789012345678901";

// Same text the "big" door mode writes: 3000 numbers with commas, 100000 letters cycling a to z,
// then end0 to end9. That is more than a default Linux pipe holds, so the door blocks unless the
// reader keeps draining.
std::string ExpectedBig() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ",";
  for (int i = 0; i < 100000; ++i) text += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 10; ++i) text += "end" + std::to_string(i);
  return text;
}

// Owns both ends of a pipe and closes them on destruction. O_CLOEXEC keeps the test's ends from
// leaking into a spawned door except where passed on explicitly.
struct TPipe {
  int Read = -1;
  int Write = -1;
  TPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    Read = ends[0];
    Write = ends[1];
  }
  ~TPipe() {
    CloseRead();
    CloseWrite();
  }
  // Setting -1 after closing keeps the destructor from closing a descriptor number that something
  // else may have reused since.
  void CloseRead() {
    if (Read >= 0) close(Read);
    Read = -1;
  }
  void CloseWrite() {
    if (Write >= 0) close(Write);
    Write = -1;
  }
};

class StdioOutputTest : public ::testing::Test {
 protected:
  // Truncates on every open, so each spawn starts from an empty file.
  int OpenOutputFile() { return open(filePath.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600); }
  std::string FileContent() { return dir.Read("stdout.txt"); }

  TestTempDir dir{"output_stdio"};
  const std::string filePath = dir.Path() + "/stdout.txt";
};

TEST_F(StdioOutputTest, EveryOperationReachesAPipe) {
  TPipe out;
  const pid_t pid = OutputSpawnDoor(kDoor, {"ops"}, -1, out.Write, 2);
  // The parent's copy of the write end must go, or the read never sees end-of-file and runs until
  // its timeout.
  out.CloseWrite();
  // Read to the end before waiting, so a door with more output than the pipe holds is not stuck
  // writing while the test waits.
  EXPECT_EQ(TestReadAll(out.Read, 5000), kOpsBytes);
  const TChildOutcome outcome = OutputWaitDoor(pid);
  EXPECT_TRUE(outcome.Exited);
  EXPECT_EQ(outcome.ExitCode, 0);
}

TEST_F(StdioOutputTest, EveryOperationReachesAFile) {
  const int file = OpenOutputFile();
  const pid_t pid = OutputSpawnDoor(kDoor, {"ops"}, -1, file, 2);
  close(file);
  EXPECT_EQ(OutputWaitDoor(pid).ExitCode, 0);
  EXPECT_EQ(FileContent(), kOpsBytes);
}

// The paced door writes, reports a count on standard error, then waits for a byte on standard
// input. Seeing "one" before the first key is sent shows that a pipe gets each write straight
// away.
TEST_F(StdioOutputTest, APipeGetsEachWriteAtOnce) {
  TPipe in, out, err;
  const pid_t pid = OutputSpawnDoor(kDoor, {"paced"}, in.Read, out.Write, err.Write);
  out.CloseWrite();
  err.CloseWrite();
  EXPECT_EQ(TestReadUntil(out.Read, "one", 5000), "one") << "arrives while the door waits";
  EXPECT_EQ(TestReadUntil(err.Read, "1\n", 5000), "1\n");
  ASSERT_EQ(write(in.Write, "g", 1), 1);
  EXPECT_EQ(TestReadUntil(out.Read, "two", 5000), "two");
  EXPECT_EQ(TestReadUntil(err.Read, "2\n", 5000), "2\n");
  ASSERT_EQ(write(in.Write, "g", 1), 1);
  EXPECT_EQ(OutputWaitDoor(pid).ExitCode, 0);
}

// To a file the same writes stay buffered: nothing appears while the door waits, and "onetwo"
// appears only after it exits.
TEST_F(StdioOutputTest, AFileGetsTheOutputWhenTheDoorEnds) {
  TPipe in, err;
  const int file = OpenOutputFile();
  const pid_t pid = OutputSpawnDoor(kDoor, {"paced"}, in.Read, file, err.Write);
  close(file);
  err.CloseWrite();
  EXPECT_EQ(TestReadUntil(err.Read, "1\n", 5000), "1\n");
  EXPECT_EQ(FileContent(), "") << "still in the buffer";
  ASSERT_EQ(write(in.Write, "g", 1), 1);
  EXPECT_EQ(TestReadUntil(err.Read, "2\n", 5000), "2\n");
  EXPECT_EQ(FileContent(), "");
  ASSERT_EQ(write(in.Write, "g", 1), 1);
  EXPECT_EQ(OutputWaitDoor(pid).ExitCode, 0);
  EXPECT_EQ(FileContent(), "onetwo");
}

// The inner scope closes the pipe before the file run starts.
TEST_F(StdioOutputTest, LargeOutputArrivesWholeAndInOrder) {
  {
    TPipe out;
    const pid_t pid = OutputSpawnDoor(kDoor, {"big"}, -1, out.Write, 2);
    out.CloseWrite();
    EXPECT_EQ(TestReadAll(out.Read, 5000), ExpectedBig()) << "pipe";
    EXPECT_EQ(OutputWaitDoor(pid).ExitCode, 0);
  }
  const int file = OpenOutputFile();
  const pid_t pid = OutputSpawnDoor(kDoor, {"big"}, -1, file, 2);
  close(file);
  EXPECT_EQ(OutputWaitDoor(pid).ExitCode, 0);
  EXPECT_EQ(FileContent(), ExpectedBig()) << "file";
}

// A failed write is a failure nothing handles: a report on standard error,
// exit code 217 with the exit chain run.
TEST_F(StdioOutputTest, AFailedWriteEndsTheDoorWith217) {
  struct Row {
    const char* what;
    std::function<int()> openStdout;  // -1: descriptor 1 closed
    const char* reason;
  };
  // Writes to /dev/full fail with ENOSPC, and a closed descriptor 1 fails with EBADF; the expected
  // reasons are those error texts.
  const Row rows[] = {
      {"device full", [] { return open("/dev/full", O_WRONLY | O_CLOEXEC); }, "No space left on device"},
      {"no standard output", [] { return -1; }, "Bad file descriptor"},
  };
  for (const Row& row : rows) {
    TPipe err;
    const int out = row.openStdout();
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = OutputSpawnDoor(kDoor, {"fail"}, in, out, err.Write);
    close(in);
    if (out >= 0) close(out);
    err.CloseWrite();
    // Reading standard error to end-of-file returns only once the door has ended, so the whole
    // report is checked.
    const std::string report = TestReadAll(err.Read, 5000);
    const TChildOutcome outcome = OutputWaitDoor(pid);
    EXPECT_TRUE(outcome.Exited) << row.what << ": signal " << outcome.Signal;
    EXPECT_EQ(outcome.ExitCode, 217) << row.what;
    EXPECT_NE(report.find("Runtime error 217"), std::string::npos) << row.what << ": " << report;
    EXPECT_NE(report.find(row.reason), std::string::npos) << row.what << ": " << report;
    EXPECT_NE(report.find("exit chain ran"), std::string::npos) << row.what << ": " << report;
    EXPECT_EQ(report.find("not stopped"), std::string::npos) << row.what << ": " << report;
  }
}

// A reader that has gone is the caller hanging up, never a failure and never
// the broken-pipe signal: the carrier is lost, nothing more is written, and
// the next key wait ends the door through the hang-up handler.
TEST_F(StdioOutputTest, AGoneReaderIsAHangUp) {
  TPipe err, out, in;
  // Closing the read end before the spawn means the door's first write to standard output finds no
  // reader. It must not be killed by SIGPIPE, so the exit code is 0 and the report has the fixed
  // order shown.
  out.CloseRead();
  const pid_t pid = OutputSpawnDoor(kDoor, {"gone"}, in.Read, out.Write, err.Write);
  out.CloseWrite();
  err.CloseWrite();
  const std::string report = TestReadAll(err.Read, 5000);
  const TChildOutcome outcome = OutputWaitDoor(pid);
  EXPECT_TRUE(outcome.Exited) << "signal " << outcome.Signal;
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(report, "no carrier\nhang-up\nexit chain ran\n");
}

// A BBS's SIGTERM or SIGHUP while the reader takes nothing drops what is
// unsent and goes through the exit chain, whose own writes no longer block.
TEST_F(StdioOutputTest, AnEndSignalEndsADoorWhoseOutputIsBlocked) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TPipe err, out, in;
    const pid_t pid = OutputSpawnDoor(kDoor, {"stall"}, in.Read, out.Write, err.Write);
    out.CloseWrite();
    err.CloseWrite();
    // "writing" on standard error marks the start of the stalled writes; the sleep then lets the
    // pipe fill so the signal arrives while the door is blocked in a write.
    EXPECT_EQ(TestReadUntil(err.Read, "writing\n", 5000), "writing\n");
    TestSleepMs(200);  // the pipe is full by now
    kill(pid, sig);
    const std::string report = TestReadAll(err.Read, 5000);
    // The child is not yet reaped, so its pid cannot belong to another process; after a normal
    // exit this kill has no effect, but if it was needed, Exited is false.
    kill(pid, SIGKILL);  // one still stuck (it has not closed its standard error)
    const TChildOutcome outcome = OutputWaitDoor(pid);
    EXPECT_TRUE(outcome.Exited) << "signal " << outcome.Signal;
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(report, "exit chain ran\n");
  }
}

}  // namespace
