// Starts the test door exactly as a BBS does (a connected telnet socket
// inherited by descriptor number, a drop file in the node's folder) and
// checks what the caller, the local console and the exit code show.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e_process.h"
#include "testdir.h"
#include "testio.h"

namespace {

// TEST_BIN_DIR comes from the build; every run starts the testdoor program found there.
const std::string kTestDoor = std::string(TEST_BIN_DIR) + "/testdoor";
constexpr int kDoorFd = 5;  // the descriptor number the BBS hands over
// Upper bound in milliseconds for a child to end, and for the first read in the signal test.
constexpr int32_t kTimeoutMs = 20000;

// Built with an explicit length of 6 because the bytes include a NUL, which would end a plain
// string literal early.
const std::string kGreeting("\xff\xfb\x00\xff\xfb\x01", 6);
// Sent ahead of the record both to the caller in socket mode and on standard output after a local
// login.
const std::string kClrScr = "\x1b[2J\x1b[1;1f";
// Attribute 7, then the cursor to the bottom-left corner.
const std::string kExitReset = "\x1b[0;37m\x1b[40m\x1b[40m\x1b[255B\x1b[255D";

// Ends every line, the last included, with CR LF, so a line a and an empty line give a, CR LF, CR
// LF.
std::string Lines(const std::vector<std::string>& ALines) {
  std::string text;
  for (const std::string& line : ALines) text += line + "\r\n";
  return text;
}

// AProgram appears in the heading and in all three examples;
// UsageNamesTheProgramByItsOwnFileNameOnly checks it is argv[0] without its folders.
std::string UsageScreen(const std::string& AProgram) {
  return Lines({"",
                " USAGE: " + AProgram + " <PARAMETERS>",
                "",
                " Load settings from a dropfile (DOOR32.SYS, DOOR.SYS, DORINFO*.DEF or INFO.*)",
                "  -D         PATH\\FILENAME OF DROPFILE",
                " Example: " + AProgram + " -DC:\\BBS\\NODE1\\DOOR32.SYS",
                "",
                " Pass settings on command-line",
                "  -N         NODE NUMBER",
                "  -S         SOCKET HANDLE",
                " Example: " + AProgram + " -N1 -S1000",
                "",
                " Run in local mode",
                "  -L         LOCAL MODE",
                " Example: " + AProgram + " -L",
                "",
                " Optional parameters",
                "  -X         DISABLE COMM ROUTINES (STDIO MODE)",
                ""});
}

// Frames the lines with one blank line above and below, so one message line becomes CR LF,
// message, CR LF, CR LF.
std::string ErrorScreen(const std::vector<std::string>& ALines) {
  std::vector<std::string> all = {""};
  all.insert(all.end(), ALines.begin(), ALines.end());
  all.push_back("");
  return Lines(all);
}

// Each search resumes just past the inserted text, so a replacement that contains AFrom is not
// replaced again; e.g. {FD} in -S{FD} gives -S5.
std::string Replace(std::string AText, const std::string& AFrom, const std::string& ATo) {
  for (std::size_t at = AText.find(AFrom); at != std::string::npos;
       at = AText.find(AFrom, at + ATo.size())) {
    AText.replace(at, AFrom.size(), ATo);
  }
  return AText;
}

std::string NumberedLines(const std::vector<std::pair<int, std::string>>& ASet, int ACount) {
  std::vector<std::string> lines(static_cast<std::size_t>(ACount));
  for (const auto& [number, text] : ASet) lines[static_cast<std::size_t>(number - 1)] = text;
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

// The drop files a node folder can hold; {FD} stands for the socket's number.
const std::string kDoor32Socket =
    "2\n{FD}\n38400\nTest BBS\n3\nJoe Racer\nJoey\n20\n45\n1\n2\n";
// Same as kDoor32Socket but naming descriptor 9, which the door does not hold; it is only used
// where a command-line S and N pair must win.
const std::string kDoor32OtherSocket =
    "2\n9\n38400\nTest BBS\n3\nJoe Racer\nJoey\n20\n45\n1\n2\n";
// The comm number -5 leads to the Invalid comm number screen.
const std::string kDoor32BadComNum = "2\n-5\n38400\nTest BBS\n3\nJoe Racer\nJoey\n20\n45\n1\n2\n";
const std::string kDoor32LineType3 = "3\n{FD}\n38400\nTest BBS\n3\nJoe Racer\nJoey\n20\n45\n1\n2\n";
const std::string kDoorSys = NumberedLines(
    {{1, "COM0:"}, {4, "3"}, {5, "19200"}, {10, "Ann Driver"}, {18, "1800"}, {20, "GR"},
     {36, "Annie"}},
    52);
const std::string kDorInfo = NumberedLines(
    {{4, "COM0"}, {5, "9600 BAUD,N,8,1"}, {7, "Jane"}, {8, "Doe"}, {10, "1"}, {12, "30"}}, 13);
const std::string kLordInfo = NumberedLines(
    {{1, "4"}, {2, "3"}, {5, "15"}, {6, "Speedy"}, {7, "Sam"}, {8, "Smith"}, {12, "LOCAL"}}, 14);

// Chooses which of the caller's bytes and the child's standard output a start case checks.
enum class TOutcome {
  Socket,  // the caller gets the greeting, a clear screen and the record
  Stdio,   // the record on standard output, nothing to the caller
  Local,   // the local login on standard output, then a clear screen and the record
  Usage,   // the usage screen on the console
  Error,   // an error screen on the console
};

// Expected is matched only after {DIR} in it is replaced by the node folder's path.
struct TStartCase {
  const char* What;
  std::vector<std::string> Args;  // {FD}: the inherited socket; {DIR}: the node folder
  TOutcome Outcome;
  std::string Expected;  // the record line, or the error screen's lines joined by '\n'
};

// Starts from the command line carry no names and MAX=3600.
const char* const kNoName = " ALIAS=[] REAL=[] MAX=3600";

// Builds the line testdoor reports, e.g. Record("socket", "NODE=1", true) gives MODE=socket NODE=1
// EVENTS=1 STAMPED=1 CLP=[]; ASwitches fills the brackets.
std::string Record(const std::string& AMode, const std::string& AMiddle, bool AEvents,
                   const std::string& ASwitches = "") {
  return "MODE=" + AMode + " " + AMiddle + " EVENTS=" + (AEvents ? "1" : "0") +
         " STAMPED=1 CLP=[" + ASwitches + "]";
}

// COMNUM=5 is kDoorFd, the descriptor given with -S; socket starts report EVENTS=1.
const std::string kSocketNode1 =
    Record("socket", std::string("NODE=1 COMTYPE=2 COMNUM=5") + kNoName, true);
// Stdio starts report COMNUM=-1 and EVENTS=0 with the same node and empty names.
const std::string kStdioNode1 =
    Record("stdio", std::string("NODE=1 COMTYPE=2 COMNUM=-1") + kNoName, false);
// MAX=2700 equals 45 times 60, the 45 on the ninth line of kDoor32Socket.
const std::string kDoor32Record =
    "NODE=2 COMTYPE=2 COMNUM=5 ALIAS=[Joey] REAL=[Joe Racer] MAX=2700";

// A local start reports COMTYPE=0, COMNUM=0, SYSOP for both names, and stdio mode with events off.
std::string LocalRecord(int ANode, const std::string& ASwitches = "") {
  return Record("stdio",
                "NODE=" + std::to_string(ANode) +
                    " COMTYPE=0 COMNUM=0 ALIAS=[SYSOP] REAL=[SYSOP] MAX=3600",
                false, ASwitches);
}

// Built once on first use. Drop-file cases expect the reader to be chosen from any part of the
// path regardless of case: a folder named dorinfo picks DORINFO, and DOOR32.SYS wins over the
// INFO. in info.d.
const std::vector<TStartCase>& StartCases() {
  static const std::vector<TStartCase> cases = {
      {"no parameters: local login for node 0", {}, TOutcome::Local, LocalRecord(0)},
      {"-N3 alone: local, the login shows node 3", {"-N3"}, TOutcome::Local, LocalRecord(3)},
      {"-X alone: local", {"-X"}, TOutcome::Local, LocalRecord(0)},
      {"-L reaches the switch hook only; the start is local", {"-L"}, TOutcome::Local,
       LocalRecord(0, "L=;")},
      {"two dashes: the letter is '-', the rest is its value", {"--xyz"}, TOutcome::Local,
       LocalRecord(0, "-=xyz;")},
      {"a lower-case unknown switch reaches the hook upper-cased, with /", {"/qfast", "plain", "-"},
       TOutcome::Local, LocalRecord(0, "Q=fast;")},
      {"-N1 -S<fd>: socket mode from the command line", {"-N1", "-S{FD}"}, TOutcome::Socket,
       kSocketNode1},
      {"-S<fd> -N1: the order does not matter", {"-S{FD}", "-N1"}, TOutcome::Socket, kSocketNode1},
      {"-X has no effect on a command-line socket", {"-N1", "-S{FD}", "-X"}, TOutcome::Socket,
       kSocketNode1},
      {"a later switch overrides an earlier one", {"-N0", "-S99", "-N1", "-S{FD}"},
       TOutcome::Socket, kSocketNode1},
      {"a usable S and N pair wins over a drop file", {"-D{DIR}/other/DOOR32.SYS", "-N1", "-S{FD}"},
       TOutcome::Socket, kSocketNode1},
      {"-N1 -S with no value: stdio with node 1, no login", {"-N1", "-S"}, TOutcome::Stdio,
       kStdioNode1},
      {"-N1 with an S that is no number: stdio", {"-N1", "-Sabc"}, TOutcome::Stdio, kStdioNode1},
      {"-N1 -S-1: stdio", {"-N1", "-S-1"}, TOutcome::Stdio, kStdioNode1},
      {"-S alone: usage", {"-S5"}, TOutcome::Usage, ""},
      {"-?: usage", {"-?"}, TOutcome::Usage, ""},
      {"-N0 -S5: usage (node must be at least 1)", {"-N0", "-S5"}, TOutcome::Usage, ""},
      {"-N1 -S-5: usage", {"-N1", "-S-5"}, TOutcome::Usage, ""},
      {"-D with no path: usage", {"-D"}, TOutcome::Usage, ""},
      {"DOOR32.SYS naming the socket: socket mode with the caller's record",
       {"-D{DIR}/DOOR32.SYS"}, TOutcome::Socket, Record("socket", kDoor32Record, true)},
      {"DOOR32.SYS with -X: stdio, the descriptor unused", {"-D{DIR}/DOOR32.SYS", "-X"},
       TOutcome::Stdio, Record("stdio", kDoor32Record, false)},
      {"DOOR32.SYS with line type 3: stdio", {"-D{DIR}/type3/DOOR32.SYS"}, TOutcome::Stdio,
       Record("stdio", "NODE=2 COMTYPE=3 COMNUM=5 ALIAS=[Joey] REAL=[Joe Racer] MAX=2700", false)},
      {"/d and a lower-case door.sys select the DOOR.SYS reader", {"/d{DIR}/door.sys"},
       TOutcome::Stdio,
       Record("stdio", "NODE=3 COMTYPE=0 COMNUM=0 ALIAS=[Annie] REAL=[Ann Driver] MAX=1800",
              false)},
      {"DORINFO1.DEF", {"-D{DIR}/DORINFO1.DEF"}, TOutcome::Stdio,
       Record("stdio", "NODE=0 COMTYPE=0 COMNUM=0 ALIAS=[Jane] REAL=[Jane Doe] MAX=1800", false)},
      {"N is not used with a drop file: DORINFO has no node, so it stays 0",
       {"-N7", "-D{DIR}/DORINFO1.DEF"}, TOutcome::Stdio,
       Record("stdio", "NODE=0 COMTYPE=0 COMNUM=0 ALIAS=[Jane] REAL=[Jane Doe] MAX=1800", false)},
      {"a directory in the path counts: dorinfo/data.txt is read as DORINFO",
       {"-D{DIR}/dorinfo/data.txt"}, TOutcome::Stdio,
       Record("stdio", "NODE=0 COMTYPE=0 COMNUM=0 ALIAS=[Jane] REAL=[Jane Doe] MAX=1800", false)},
      {"INFO.1 from an outside game", {"-D{DIR}/INFO.1"}, TOutcome::Stdio,
       Record("stdio", "NODE=0 COMTYPE=0 COMNUM=0 ALIAS=[Speedy] REAL=[Sam Smith] MAX=900",
              false)},
      {"DOOR32.SYS before INFO. when the path holds both", {"-D{DIR}/info.d/DOOR32.SYS"},
       TOutcome::Socket, Record("socket", kDoor32Record, true)},
      {"a drop file that does not exist", {"-D{DIR}/missing/DOOR.SYS"}, TOutcome::Error,
       "  Drop File Does Not Exist Or Is Not Supported:\n  {DIR}/missing/DOOR.SYS"},
      {"a drop-file path naming a directory", {"-D{DIR}/folder/DOOR32.SYS"}, TOutcome::Error,
       "  Drop File Does Not Exist Or Is Not Supported:\n  {DIR}/folder/DOOR32.SYS"},
      {"a drop file of no known name", {"-D{DIR}/caller.txt"}, TOutcome::Error,
       "  Drop File Does Not Exist Or Is Not Supported:\n  {DIR}/caller.txt"},
      {"a FIFO under a drop-file name is refused, not waited on", {"-D{DIR}/fifo/DOOR.SYS"},
       TOutcome::Error, "  Drop File Does Not Exist Or Is Not Supported:\n  {DIR}/fifo/DOOR.SYS"},
      {"a telnet line with descriptor -5", {"-D{DIR}/bad/DOOR32.SYS"}, TOutcome::Error,
       "  Invalid comm number: -5"},
  };
  return cases;
}

// Splits on newline and always returns at least one element: a, newline, b gives a and b, and an
// empty string gives one empty line.
std::vector<std::string> SplitLines(const std::string& AText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = AText.find('\n'); nl != std::string::npos; nl = AText.find('\n', start)) {
    lines.push_back(AText.substr(start, nl - start));
    start = nl + 1;
  }
  lines.push_back(AText.substr(start));
  return lines;
}

// Writing folder/DOOR32.SYS/keep makes DOOR32.SYS a directory, fifo/keep creates the folder mkfifo
// needs, and caller.txt holds valid DOOR32 text under a name no reader accepts.
void WriteNodeFolder(const TestTempDir& ADir) {
  const std::string fd = std::to_string(kDoorFd);
  ADir.Write("DOOR32.SYS", Replace(kDoor32Socket, "{FD}", fd));
  ADir.Write("other/DOOR32.SYS", kDoor32OtherSocket);
  ADir.Write("type3/DOOR32.SYS", Replace(kDoor32LineType3, "{FD}", fd));
  ADir.Write("info.d/DOOR32.SYS", Replace(kDoor32Socket, "{FD}", fd));
  ADir.Write("bad/DOOR32.SYS", kDoor32BadComNum);
  ADir.Write("door.sys", kDoorSys);
  ADir.Write("DORINFO1.DEF", kDorInfo);
  ADir.Write("dorinfo/data.txt", kDorInfo);
  ADir.Write("INFO.1", kLordInfo);
  ADir.Write("caller.txt", kDoor32Socket);
  ADir.Write("folder/DOOR32.SYS/keep", "");
  ADir.Write("fifo/keep", "");
  // A named pipe blocks an open for reading until a writer appears, so a door that opened it
  // instead of refusing it would run into the time-out.
  mkfifo((ADir.Path() + "/fifo/DOOR.SYS").c_str(), 0600);
}

// Result holds the child's exit and output; CallerClosed is set when the read saw the door's end
// of the connection closed.
struct TRun {
  TE2EResult Result;
  std::string Caller;    // every byte the caller received
  bool CallerClosed = false;
};

// Connects a socket pair, starts testdoor with the door end as descriptor kDoorFd, waits for it to
// end, then collects what the caller received.
TRun RunDoor(const std::vector<std::string>& AArgs, const std::vector<std::string>& AEnv,
             const std::string& AWorkDir, const std::string& AArgv0 = "") {
  TRun run;
  TE2ESocketPair pair = E2EConnectedPair();
  // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions returning
  // void.
  EXPECT_GE(pair.Door, 0) << "no loopback connection";
  TE2ELaunch launch;
  launch.Program = kTestDoor;
  launch.Argv0 = AArgv0;
  launch.Args = AArgs;
  launch.WorkDir = AWorkDir;
  launch.Env = {"DOORKIT_TEST_CLOCK=46000.5"};
  launch.Env.insert(launch.Env.end(), AEnv.begin(), AEnv.end());
  launch.InheritFd = pair.Door;
  launch.ChildFd = kDoorFd;
  launch.StdinText = "\r";  // Enter at the local login
  TE2EChild child = E2EStart(launch);
  // The parent's copy must be closed, or the caller's end would never see the connection close
  // after the child exits.
  TestClose(pair.Door);  // the child holds the only door end now
  run.Result = E2EFinish(child, kTimeoutMs);
  // Read after E2EFinish returns, for up to 2000 ms with no size limit, so everything an ended
  // child sent is already waiting.
  run.Caller = TestReadFor(pair.Caller, 2000, kTestNoLimit, &run.CallerClosed);
  TestClose(pair.Caller);
  return run;
}

// All cases share one node folder; SCOPED_TRACE adds each case's label to any failure inside the
// loop.
TEST(DoorE2E, CommandLineAndDropFileStarts) {
  TestTempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  WriteNodeFolder(dir);
  for (const TStartCase& row : StartCases()) {
    SCOPED_TRACE(row.What);
    std::vector<std::string> args;
    for (const std::string& arg : row.Args) {
      // {FD} becomes 5 and {DIR} the folder's path, in that order, in every argument.
      args.push_back(Replace(Replace(arg, "{FD}", std::to_string(kDoorFd)), "{DIR}", dir.Path()));
    }
    const TRun run = RunDoor(args, {}, dir.Path());
    ASSERT_TRUE(run.Result.Exited) << "the door did not end";
    // Every start, usage and error screens included, must exit with 0, write nothing to standard
    // error and close the caller's connection.
    EXPECT_EQ(run.Result.ExitCode, 0);
    EXPECT_EQ(run.Result.Stderr, "");
    EXPECT_TRUE(run.CallerClosed);
    const std::string expected = Replace(row.Expected, "{DIR}", dir.Path());
    switch (row.Outcome) {
      case TOutcome::Socket:
        // After DoorShutdown the exit handler sends nothing more.
        EXPECT_EQ(run.Caller, kGreeting + kClrScr + expected + "\r\n");
        EXPECT_EQ(run.Result.Stdout, "");
        break;
      case TOutcome::Stdio:
        EXPECT_EQ(run.Caller, "");
        EXPECT_EQ(run.Result.Stdout, expected + "\r\n");
        break;
      case TOutcome::Local: {
        EXPECT_EQ(run.Caller, "");
        const std::string& out = run.Result.Stdout;
        // Takes the single character after NODE=, which works because the local cases use nodes 0
        // and 3 only.
        const std::string node = expected.substr(expected.find("NODE=") + 5, 1);
        // The login banner for that node must appear, followed by an escape byte.
        EXPECT_NE(out.find("LOCAL LOGIN - FOR NODE " + node + "\x1b"), std::string::npos) << out;
        // Whatever the login screen shows before it, the output must end with the clear screen and
        // the record.
        const std::string tail = kClrScr + expected + "\r\n";
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
        break;
      }
      case TOutcome::Usage:
        EXPECT_EQ(run.Caller, "");
        EXPECT_EQ(run.Result.Stdout, UsageScreen("testdoor"));
        break;
      case TOutcome::Error:
        EXPECT_EQ(run.Caller, "");
        EXPECT_EQ(run.Result.Stdout, ErrorScreen(SplitLines(expected)));
        break;
    }
  }
}

// Argv0 sets the name the door sees; its folders must not appear on the usage screen.
TEST(DoorE2E, UsageNamesTheProgramByItsOwnFileNameOnly) {
  TestTempDir dir;
  const TRun run = RunDoor({"-?"}, {}, dir.Path(), "/opt/bbs/doors/racer");
  ASSERT_TRUE(run.Result.Exited);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Result.Stdout, UsageScreen("racer"));
}

TEST(DoorE2E, AnEndWithoutShutdownResetsTheCallersScreenAndCloses) {
  TestTempDir dir;
  // TESTDOOR_END=halt ends the door without shutdown, so the exit handler appends kExitReset after
  // the record.
  const TRun run = RunDoor({"-N1", "-S" + std::to_string(kDoorFd)}, {"TESTDOOR_END=halt"},
                           dir.Path());
  ASSERT_TRUE(run.Result.Exited);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Caller, kGreeting + kClrScr + kSocketNode1 + "\r\n" + kExitReset);
  EXPECT_TRUE(run.CallerClosed);
}

TEST(DoorE2E, AStdioEndWithoutShutdownSendsNothingMore) {
  TestTempDir dir;
  // With no socket the same end writes only the record to standard output.
  const TRun run = RunDoor({"-N1", "-S-1"}, {"TESTDOOR_END=halt"}, dir.Path());
  ASSERT_TRUE(run.Result.Exited);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Result.Stdout, kStdioNode1 + "\r\n");
  EXPECT_EQ(run.Caller, "");
}

// A BBS that ends the door with SIGTERM or drops the line with SIGHUP while
// it waits for a key: the exit chain still resets the caller's screen and
// closes, and the process ends with code 0. Real clock, so no idle limit
// strikes first.
TEST(DoorE2E, AnEndSignalWhileWaitingForAKeyEndsThroughTheExitChain) {
  for (int sig : {SIGTERM, SIGHUP}) {
    TestTempDir dir;
    TE2ESocketPair pair = E2EConnectedPair();
    ASSERT_GE(pair.Door, 0);
    TE2ELaunch launch;
    launch.Program = kTestDoor;
    launch.Args = {"-N1", "-S" + std::to_string(kDoorFd)};
    launch.WorkDir = dir.Path();
    // No test clock variable is set here, so the door runs on the real clock.
    launch.Env = {"TESTDOOR_END=key"};
    launch.InheritFd = pair.Door;
    launch.ChildFd = kDoorFd;
    TE2EChild child = E2EStart(launch);
    TestClose(pair.Door);
    const std::string first = kGreeting + kClrScr + kSocketNode1 + "\r\n";
    // Reading exactly the first part before the kill makes sure the door has shown its record
    // before the signal arrives.
    EXPECT_EQ(TestReadFor(pair.Caller, kTimeoutMs, first.size()), first);
    kill(child.Pid, sig);
    const TE2EResult result = E2EFinish(child, kTimeoutMs);
    bool closed = false;
    const std::string rest = TestReadFor(pair.Caller, 2000, kTestNoLimit, &closed);
    TestClose(pair.Caller);
    ASSERT_TRUE(result.Exited) << strsignal(sig);
    EXPECT_EQ(result.ExitCode, 0) << strsignal(sig);
    EXPECT_EQ(rest, kExitReset) << strsignal(sig);
    EXPECT_TRUE(closed);
  }
}

}  // namespace
