// The daily and monthly upkeep on a prepared folder with the fake clock: the
// date file, the day given back, the month's end with its hall-of-fame entry,
// the failures it reports, and the hall-of-fame screen.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door.h"
#include "e2e_session.h"
#include "game_e2e.h"
#include "game_screen.h"
#include "game_state.h"
#include "game_support.h"
#include "halloffame.h"
#include "news.h"
#include "platform.h"
#include "roster.h"
#include "sharedfile.h"
#include "taken_temp_names.h"
#include "upkeep.h"

namespace {

// Padded with blanks to 24 characters. The hall-of-fame cases expect the blanks dropped when an
// existing line is copied, but kept when the computer itself is entered.
const std::string kComputer = "Computer                ";

// Builds one roster line: the name in quotes, the money, then the remaining fields. For example,
// RosterRow("Ann", "50000") gives "Ann" 50000 1 1 100 100 100 0 0 0 11/02/26 and a newline.
std::string RosterRow(const std::string& AName, const std::string& AMoney,
                      const std::string& ARest = "1 1 100 100 100 0 0 0 11/02/26") {
  return "\"" + AName + "\" " + AMoney + " " + ARest + "\n";
}

// The computer and two players, Ann the richest.
const std::string kRoster = RosterRow(kComputer, "10000", "3 5 72 88 61 0 0 0 11/01/26") +
                            RosterRow("Ann", "50000") + RosterRow("Bob", "20000");

// Joins ACount copies of ALine. It builds the hall-of-fame files of 14 to 16 lines and the runs of
// damaged lines.
std::string Repeat(const std::string& ALine, int ACount) {
  std::string text;
  for (int i = 0; i < ACount; ++i) text += ALine;
  return text;
}

class UpkeepTest : public ::testing::Test {
 protected:
  // The roster is reset before and after each test, so state left in it by one test does not reach
  // the next.
  void SetUp() override { GameResetRoster(); }
  void TearDown() override { GameResetRoster(); }

  // The fake wall clock at noon on the given day; the session's limits run
  // on the monotonic clock, so none runs out.
  static void SetToday(int32_t AYear, int32_t AMonth, int32_t ADay) {
    PlatformSetFakeNow(EncodeDateTime(AYear, AMonth, ADay, 12));
  }

  // DateChk on the given day; returns what the caller was shown.
  std::string Check(int32_t AYear, int32_t AMonth, int32_t ADay) {
    // The GameDoor is made before DateChk runs, so DateChk's output reaches its session and
    // door.Output() returns it.
    GameDoor door;
    EXPECT_TRUE(door.Open());
    SetToday(AYear, AMonth, ADay);
    // Cleared before every run so that NewGame reflects only this DateChk; a true left over from
    // an earlier Check would otherwise satisfy the new-month expectations.
    NewGame = false;
    DateChk();
    return GamePlainText(door.Output());
  }

  // The first start of a new month, on 12/01/26 or a later day of it.
  std::string NewMonth(const std::string& ARoster, int32_t ADay = 1) {
    // 11/30/26 is the last day of the month before, so a Check on any December 2026 day is a
    // change of month.
    Dir.Write(DateFileName, "11/30/26\n");
    Dir.Write(RosterFileName, ARoster);
    return Check(2026, 12, ADay);
  }

  GameWorkDir Dir;
};

// ---- The date file ---------------------------------------------------------------

TEST_F(UpkeepTest, TheFirstStartOnlyCreatesTheDateFile) {
  Dir.Write(RosterFileName, kRoster);
  Dir.Write(RaceNewsFileName, "news\n");
  // No date file exists, so this is a first start. The test expects nothing shown and only the
  // date recorded: the roster and the news stay, and no hall-of-fame file appears.
  EXPECT_EQ(Check(2026, 12, 1), "");
  EXPECT_EQ(Dir.Read(DateFileName), "12/01/26\n");
  EXPECT_EQ(Dir.Read(RosterFileName), kRoster);
  EXPECT_TRUE(Dir.Exists(RaceNewsFileName));
  EXPECT_FALSE(Dir.Exists(HallOfFameFileName));
  EXPECT_FALSE(NewGame);
}

TEST_F(UpkeepTest, TheStoredDateDecidesBetweenSameDayNewDayAndNewMonth) {
  struct Case {
    const char* What;
    std::string Stored;
    bool NewDay;
    bool NewMonth;
  };
  // Today is 01/20/26 in every case.
  const std::vector<Case> cases = {
      {"today's date", "01/20/26\n", false, false},
      {"only the first 8 characters count", "01/20/26 and more\nsecond line\n", false, false},
      {"a line ending in CR LF", "01/20/26\r\n", false, false},
      {"another day of the month", "01/19/26\n", true, false},
      {"the same month of another year", "01/15/25\n", true, false},
      {"another month", "12/31/25\n", true, true},
      {"an empty file", "", true, true},
  };
  // The same-month row with another year (01/15/25) is expected to be a new day only, and an empty
  // date file to be a new month.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write(DateFileName, c.Stored);
    // Ann starts at 100, below the 5000 a new day gives back, so finding "Ann" 5000 shows whether
    // the daily pass ran.
    Dir.Write(RosterFileName, RosterRow(kComputer, "10000") + RosterRow("Ann", "100"));
    Check(2026, 1, 20);
    EXPECT_EQ(Dir.Read(DateFileName), "01/20/26\n");
    EXPECT_EQ(NewGame, c.NewMonth);
    // A new month removes the roster, so the roster exists exactly in the cases that are no new
    // month.
    EXPECT_EQ(Dir.Exists(RosterFileName), !c.NewMonth);
    if (!c.NewMonth) {
      const bool lifted = Dir.Read(RosterFileName).find("\"Ann\" 5000 ") != std::string::npos;
      EXPECT_EQ(lifted, c.NewDay);
    }
    // Each new-month case enters Ann; removing the hall of fame keeps the next case from starting
    // with that entry.
    std::remove(HallOfFameFileName);
  }
}

// ---- A new day -----------------------------------------------------------------------

TEST_F(UpkeepTest, ANewDayGivesEveryRecordItsRacesMoneyAndEngineBack) {
  // The pairs show what the daily pass expects. Money below 5000, even negative, becomes 5000, and
  // the first number after the money goes from 0 to 1. The last number before the date becomes 0.
  // 12000.5 is written as 12000 on a line that changes, while 7000.25 on a line needing no change
  // keeps its fraction. A damaged line is left as it is.
  const std::vector<std::pair<std::string, std::string>> lines = {
      // before, after
      {RosterRow(kComputer, "10000", "3 5 72 88 61 0 0 0 12/01/26"),
       RosterRow(kComputer, "10000", "3 5 72 88 61 0 0 0 12/01/26")},
      {RosterRow("Poor", "4999.99", "2 0 40 30 20 3 4 7 12/01/26"),
       RosterRow("Poor", "5000", "2 1 40 30 20 3 4 0 12/01/26")},
      {RosterRow("Even", "5000", "1 3 100 100 100 0 0 -2 12/01/26"),
       RosterRow("Even", "5000", "1 3 100 100 100 0 0 0 12/01/26")},
      {RosterRow("In Debt", "-300", "1 9 100 100 100 0 0 0 12/01/26"),
       RosterRow("In Debt", "5000", "1 9 100 100 100 0 0 0 12/01/26")},
      {RosterRow("Rich", "12000.5", "4 0 90 90 90 0 0 10 12/01/26"),
       RosterRow("Rich", "12000", "4 1 90 90 90 0 0 0 12/01/26")},
      {"a damaged line stays for the roster to report\n",
       "a damaged line stays for the roster to report\n"},
      {RosterRow("Unchanged", "7000.25", "1 2 100 100 100 0 0 0 12/01/26"),
       RosterRow("Unchanged", "7000.25", "1 2 100 100 100 0 0 0 12/01/26")},
  };
  std::string before, after;
  for (const auto& line : lines) {
    before += line.first;
    after += line.second;
  }
  Dir.Write(DateFileName, "12/13/26\n");
  Dir.Write(RosterFileName, before);
  // The daily pass is expected to show the caller nothing.
  EXPECT_EQ(Check(2026, 12, 14), "");
  EXPECT_EQ(Dir.Read(RosterFileName), after);
  EXPECT_EQ(Dir.Read(DateFileName), "12/14/26\n");
  EXPECT_FALSE(NewGame);
}

TEST_F(UpkeepTest, ANewDayChangesNothingWhenNoRecordNeedsIt) {
  // 5000.4 is not below 5000, and the default fields already hold 1 and 0, so no line needs a
  // change.
  const std::string roster = RosterRow(kComputer, "10000") + RosterRow("Ann", "5000.4");
  Dir.Write(DateFileName, "12/13/26\n");
  Dir.Write(RosterFileName, roster);
  struct stat before, after;
  // The inode is compared because a replacement by a new file would change the inode even with
  // identical content; an equal inode shows the file was not rewritten at all.
  ASSERT_EQ(stat(RosterFileName, &before), 0);
  Check(2026, 12, 14);
  ASSERT_EQ(stat(RosterFileName, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the roster was rewritten";
  EXPECT_EQ(Dir.Read(RosterFileName), roster);
}

// A save that holds the roster's lock while the day changes must not be
// overwritten by the daily pass: the pass reads the roster under the lock.
TEST_F(UpkeepTest, TheDailyPassWaitsForASaveInProgressAndKeepsIt) {
  Dir.Write(DateFileName, "12/13/26\n");
  Dir.Write(RosterFileName, RosterRow(kComputer, "10000") + RosterRow("Early", "100"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child takes the roster lock and signals through the pipe. After 200 ms it saves a roster
  // with Late added. The parent's Check starts only once the lock is held, so the daily pass has
  // to wait for the save.
  const pid_t pid = fork();
  if (pid == 0) {
    SharedFileLock lock(RosterLockName, CallerWait());
    const char byte = 1;
    // Exit code 2 marks a signal that could not be sent, which the parent's status check reports.
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    usleep(200000);
    std::string error;
    const std::string text =
        RosterRow(kComputer, "10000") + RosterRow("Early", "100") + RosterRow("Late", "100");
    // The exit code reports whether AtomicWriteFile succeeded. _exit ends the child without
    // running the test process's cleanup it inherited through fork.
    _exit(AtomicWriteFile(RosterFileName, text, error) ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  Check(2026, 12, 14);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(ready[0]);
  close(ready[1]);
  // Late at 5000 shows that the pass read the roster after the child's save and raised both
  // players.
  EXPECT_EQ(Dir.Read(RosterFileName), RosterRow(kComputer, "10000") + RosterRow("Early", "5000") +
                                         RosterRow("Late", "5000"));
}

// ---- A new month -------------------------------------------------------------------------

TEST_F(UpkeepTest, ANewMonthWithOnlyTheComputerWarnsAndDeletesNothing) {
  Dir.Write(RaceNewsFileName, "news\n");
  const std::string roster = RosterRow(kComputer, "10000", "3 5 72 88 61 0 0 0 11/01/26");
  // With only the computer, the expected result is the warning and NewGame set, while the roster
  // and news stay and no hall-of-fame file is made.
  EXPECT_EQ(NewMonth(roster), "Warning: Not enough players for Hall of Fame update\r\n");
  EXPECT_TRUE(NewGame);
  EXPECT_EQ(Dir.Read(RosterFileName), roster);
  EXPECT_TRUE(Dir.Exists(RaceNewsFileName));
  EXPECT_FALSE(Dir.Exists(HallOfFameFileName));
}

TEST_F(UpkeepTest, ANewMonthWithoutARosterWarns) {
  Dir.Write(DateFileName, "11/30/26\n");
  // With no roster file at all, the same warning is expected.
  EXPECT_EQ(Check(2026, 12, 1), "Warning: Not enough players for Hall of Fame update\r\n");
  EXPECT_TRUE(NewGame);
  EXPECT_FALSE(Dir.Exists(HallOfFameFileName));
}

TEST_F(UpkeepTest, ANewMonthEntersTheRichestAndEndsTheRosterAndThePersonalNews) {
  Dir.Write(RaceNewsFileName, "news\n");
  const std::string roster = RosterRow(kComputer, "10000") + RosterRow("Bob", "20000") +
                             RosterRow("Alice", "20000.5") + RosterRow("Cy", "900");
  EXPECT_EQ(NewMonth(roster), "\r\n Last Month's Hall of Famer.... Alice\r\n");
  EXPECT_TRUE(NewGame);
  EXPECT_FALSE(Dir.Exists(RosterFileName));
  EXPECT_FALSE(Dir.Exists(RaceNewsFileName));
  EXPECT_EQ(Dir.Read(HallOfFameFileName), "Alice 20000 12/01/26\n") << "ties round to even";
  EXPECT_EQ(Dir.Read(DateFileName), "12/01/26\n");
}

// The sysop keeps the roster and the personal news in another folder,
// linked from the game's: the month's end empties them there and the links
// stay, so the new game's roster is written where the links lead.
TEST_F(UpkeepTest, ANewMonthEndsLinkedFilesWhereTheLinksLeadAndKeepsTheLinks) {
  Dir.Write("data/" + std::string(RosterFileName), kRoster);
  Dir.Write("data/" + std::string(RaceNewsFileName), "news\n");
  for (const char* name : {RosterFileName, RaceNewsFileName}) {
    const std::string link = Dir.Path() + "/" + name;
    // The link targets are relative, so they resolve from the game's folder.
    ASSERT_EQ(symlink((std::string("data/") + name).c_str(), link.c_str()), 0) << name;
  }
  Dir.Write(DateFileName, "11/30/26\n");
  Check(2026, 12, 1);
  ASSERT_TRUE(NewGame);
  for (const char* name : {RosterFileName, RaceNewsFileName}) {
    struct stat info;
    // lstat examines the link itself, so this fails if the link was removed rather than only its
    // target.
    ASSERT_EQ(lstat((Dir.Path() + "/" + name).c_str(), &info), 0) << name << ": the link is gone";
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
    EXPECT_FALSE(Dir.Exists("data/" + std::string(name))) << name << ": last month's is kept";
  }
  // GetPlayers after the month's end writes the new roster through the link. The data copy then
  // holds the computer and no Ann.
  GetPlayers();
  EXPECT_EQ(Dir.Read("data/" + std::string(RosterFileName)).find("Ann"), std::string::npos);
  EXPECT_NE(Dir.Read("data/" + std::string(RosterFileName)).find(kComputer), std::string::npos);
}

// A FIFO at the name of a lock the month needs: without it neither the day
// nor the month is made, and the date stays as it was, so that a later
// start makes them.
TEST_F(UpkeepTest, ANewMonthWithoutOneOfItsLocksWaitsForALaterStart) {
  for (const char* lock : {RosterLockName, RaceNewsLockName}) {
    SCOPED_TRACE(lock);
    const std::string fifo = Dir.Path() + "/" + lock;
    // A FIFO is no regular file, so the lock cannot be opened. The expected error names the lock
    // in this round.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0664), 0);
    Dir.Write(RaceNewsFileName, "news\n");
    EXPECT_EQ(NewMonth(kRoster), std::string("Error: no daily upkeep: Could not open lock file ") +
                                     lock + ": not a regular file\r\n");
    EXPECT_EQ(Dir.Read(DateFileName), "11/30/26\n");
    EXPECT_EQ(Dir.Read(RosterFileName), kRoster);
    EXPECT_EQ(Dir.Read(RaceNewsFileName), "news\n");
    EXPECT_FALSE(Dir.Exists(HallOfFameFileName));
    EXPECT_FALSE(NewGame) << "a new game over the old roster";
    // The FIFO goes, so the next round has only its own lock blocked.
    ASSERT_EQ(unlink(fifo.c_str()), 0);
  }
}

// ---- A month that waits for another node ----------------------------------------------

constexpr const char* kNewsWait = "Waiting for another node to finish with RaceNews.lck...\r\n";

// Another node holding the personal news's lock: ADuring runs in it AAfterMs
// (real time) after it took the lock, its result being the node's exit
// code; then it lets go, at once with ALetGo, otherwise at Release.
class NewsLockHolder {
 public:
  // Two pipes pace the child. FReady tells the parent whether the child got the lock ('h' or 'x').
  // FGo's write end is kept by the parent alone and holds the child until Release closes it.
  NewsLockHolder(int32_t AAfterMs, const std::function<int()>& ADuring, bool ALetGo) {
    // If a pipe cannot be made, FPid stays -1 and Held stays false, so the test's assertion fails
    // and Release returns -1.
    if (pipe(FGo) != 0 || pipe(FReady) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      // The child drops its copy of FGo's write end, so the parent's close in Release is the last
      // one and the child's read then sees end of file.
      close(FGo[1]);
      const SharedFileLock lock(RaceNewsLockName, OneTry());
      (void)!write(FReady[1], lock.Held() ? "h" : "x", 1);
      usleep(static_cast<useconds_t>(AAfterMs) * 1000);
      const int code = ADuring();
      char c = 0;
      // With ALetGo false the child blocks here until Release closes FGo[1]; only then does it
      // exit.
      if (!ALetGo) (void)!read(FGo[0], &c, 1);
      _exit(code);
    }
    close(FGo[0]);
    close(FReady[1]);
    char c = 0;
    // Blocks until the child has tried the lock, so DateChk never starts before the holder is in
    // place.
    FHeld = read(FReady[0], &c, 1) == 1 && c == 'h';
    close(FReady[0]);
  }
  ~NewsLockHolder() { Release(); }
  NewsLockHolder(const NewsLockHolder&) = delete;
  NewsLockHolder& operator=(const NewsLockHolder&) = delete;

  bool Held() const { return FHeld; }
  // Returns the node's exit code once the lock is free.
  int Release() {
    // Only the first call waits for the child; later calls, the destructor's among them, return
    // the stored code.
    if (FPid > 0) {
      close(FGo[1]);
      int status = 0;
      waitpid(FPid, &status, 0);
      // A child ended by a signal reports -1.
      FCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      FPid = -1;
    }
    return FCode;
  }

 private:
  pid_t FPid = -1;
  bool FHeld = false;
  int FCode = -1;
  int FGo[2] = {-1, -1};
  int FReady[2] = {-1, -1};
};

// 0 when this process can take the date's and the roster's locks.
int UpkeepLocksFree() {
  // Runs inside the holder's child during the wait. Taking both locks shows DateChk held neither
  // while it waited, and 3 marks that it did.
  const SharedFileLock date(UpkeepLockName, OneTry());
  const SharedFileLock roster(RosterLockName, OneTry());
  return date.Held() && roster.Held() ? 0 : 3;
}

// The month waits for the news lock holding no other lock, so the caller is
// told of the wait and no other node waits behind it; then it is ended whole.
TEST_F(UpkeepTest, ANewMonthWaitsInSightForTheNewsLockHoldingNoOtherAndEndsWhole) {
  Dir.Write(RaceNewsFileName, "news\n");
  // After 500 ms the child tries the other two locks, then exits at once, freeing the news lock.
  NewsLockHolder holder(500, UpkeepLocksFree, true);
  ASSERT_TRUE(holder.Held());
  // The wait line comes before the entry's line, so the caller hears of the wait before the month
  // ends.
  EXPECT_EQ(NewMonth(kRoster),
            std::string(kNewsWait) + "\r\n Last Month's Hall of Famer.... Ann\r\n");
  EXPECT_EQ(holder.Release(), 0) << "the date's or the roster's lock was held during the wait";
  EXPECT_EQ(Dir.Read(HallOfFameFileName), "Ann 50000 12/01/26\n");
  EXPECT_FALSE(Dir.Exists(RosterFileName));
  EXPECT_FALSE(Dir.Exists(RaceNewsFileName));
  EXPECT_EQ(Dir.Read(DateFileName), "12/01/26\n");
  EXPECT_TRUE(NewGame);
}

// Thrown by the hang-up hook so that DateChk unwinds and EXPECT_THROW can catch it.
struct HungUp {};
[[noreturn]] void ThrowHungUp() { throw HungUp{}; }

// The caller hangs up while the month waits for the news lock: every file
// stays as it was, and the next start ends the month, entering Ann once.
TEST_F(UpkeepTest, AHangUpWhileTheMonthWaitsLeavesAllOfItToTheNextStart) {
  const std::string fame = "Old Timer 90000 10/01/26\n";
  Dir.Write(HallOfFameFileName, fame);
  Dir.Write(RaceNewsFileName, "news\n");
  Dir.Write(DateFileName, "11/30/26\n");
  Dir.Write(RosterFileName, kRoster);
  TE2ESession session = E2EOpenSession();
  ASSERT_TRUE(session.Open);
  SetToday(2026, 12, 1);
  DoorOnHangup = ThrowHungUp;
  const int caller = session.Caller;
  // 300 ms into the wait, the holder shuts the caller's writing side, and the test expects the
  // door to take that as a hang-up. With ALetGo false the lock is held until Release.
  NewsLockHolder holder(300, [caller] { return shutdown(caller, SHUT_WR) == 0 ? 0 : 4; }, false);
  ASSERT_TRUE(holder.Held());
  EXPECT_THROW(DateChk(), HungUp);
  EXPECT_EQ(holder.Release(), 0);
  // The caller received only the wait line.
  EXPECT_EQ(GamePlainText(E2ECallerReceived(session)), kNewsWait);
  E2ECloseSession(session);
  EXPECT_EQ(Dir.Read(DateFileName), "11/30/26\n");
  EXPECT_EQ(Dir.Read(RosterFileName), kRoster);
  EXPECT_EQ(Dir.Read(RaceNewsFileName), "news\n");
  EXPECT_EQ(Dir.Read(HallOfFameFileName), fame);
  // NewGame stays false, since nothing of the month was done.
  EXPECT_FALSE(NewGame);

  // The date is still 11/30/26, so this start ends the month and appends Ann after the old entry.
  EXPECT_EQ(Check(2026, 12, 1), "\r\n Last Month's Hall of Famer.... Ann\r\n");
  EXPECT_EQ(Dir.Read(HallOfFameFileName), fame + "Ann 50000 12/01/26\n");
  EXPECT_FALSE(Dir.Exists(RosterFileName));
  EXPECT_FALSE(Dir.Exists(RaceNewsFileName));
  EXPECT_EQ(Dir.Read(DateFileName), "12/01/26\n");
  // A further start on the same day shows nothing and adds no second entry.
  EXPECT_EQ(Check(2026, 12, 1), "") << "the same day again";
  EXPECT_EQ(Dir.Read(HallOfFameFileName), fame + "Ann 50000 12/01/26\n");
}

// A start that died after the entry, before it recorded the date, leaves
// the month's entry in place: the next start ends the month without a
// second one, whatever the richest player holds by then, and on whatever
// later day or month it comes.
TEST_F(UpkeepTest, AMonthsEntryAlreadyInTheHallOfFameIsNotEnteredAgain) {
  struct Case {
    const char* What;
    std::string Stored;  // the date file's line
    std::string Before;
    int32_t Year, Month, Day;  // today
    std::string After;
    bool Told;
  };
  const std::string fame = "Ann 50000 12/01/26\n";
  // With the date stored as 11/30/26, an entry dated 12/01/26 counts as the month's entry. This
  // holds when today is 12/02/26 or even 01/04/27, whatever money the entry holds. An entry of the
  // same month in another year, or of November, does not count. With no stored date, an entry of
  // today's month counts, and a new entry takes today's date, 12/03/26.
  const std::vector<Case> cases = {
      {"this month's entry", "11/30/26", fame, 2026, 12, 1, fame, false},
      {"this month's entry, the money moved since on a node still playing", "11/30/26",
       "Ann 49000 12/01/26\n", 2026, 12, 1, "Ann 49000 12/01/26\n", false},
      {"this month's entry of an earlier day", "11/30/26", fame, 2026, 12, 2, fame, false},
      {"an entry of last month, the month's end taken up again only now", "11/30/26", fame,
       2027, 1, 4, fame, false},
      {"the same month of another year", "11/30/26", "Ann 50000 12/01/25\n", 2026, 12, 1,
       "Ann 50000 12/01/25\n" + fame, true},
      {"another month of this year", "11/30/26", "Ann 50000 11/01/26\n", 2026, 12, 1,
       "Ann 50000 11/01/26\n" + fame, true},
      {"no date on file, this month's entry", "", fame, 2026, 12, 3, fame, false},
      {"no date on file, an older entry", "", "Ann 50000 11/01/26\n", 2026, 12, 3,
       "Ann 50000 11/01/26\nAnn 50000 12/03/26\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Dir.Write(HallOfFameFileName, c.Before);
    Dir.Write(RaceNewsFileName, "news\n");
    Dir.Write(DateFileName, c.Stored + "\n");
    Dir.Write(RosterFileName, kRoster);
    EXPECT_EQ(Check(c.Year, c.Month, c.Day),
              c.Told ? "\r\n Last Month's Hall of Famer.... Ann\r\n" : "");
    EXPECT_EQ(Dir.Read(HallOfFameFileName), c.After);
    EXPECT_FALSE(Dir.Exists(RosterFileName));
    EXPECT_FALSE(Dir.Exists(RaceNewsFileName));
    char today[16];
    // Today in the file's MM/DD/YY form, e.g. 2027, 1, 4 gives 01/04/27.
    snprintf(today, sizeof today, "%02d/%02d/%02d\n", c.Month, c.Day, c.Year % 100);
    EXPECT_EQ(Dir.Read(DateFileName), today);
    // NewGame is expected even when no entry is added, since the month still ends.
    EXPECT_TRUE(NewGame);
  }
}

TEST_F(UpkeepTest, RefusedRosterLinesAreToldAtTheMonthsEnd) {
  // The refused line is told first, and the month still ends with Ann's entry.
  EXPECT_EQ(NewMonth("junk\n" + kRoster),
            "Error: Invalid format in line: junk\r\n"
            "\r\n Last Month's Hall of Famer.... Ann\r\n");
}

TEST_F(UpkeepTest, TheNewEntryGoesBeforeTheFirstPoorerEntryAmongFifteen) {
  const std::string rich = "Rich 9000 01/01/26\n";
  const std::string poor = "Poor 6000 01/01/26\n";
  const std::string mine = "Max 8000 12/01/26\n";
  struct Case {
    const char* What;
    bool Exists;
    std::string Before;
    double Money;
    std::string After;  // what the file holds afterwards
    bool Told;
  };
  // The expected files show that the entry goes in only at one of the first 15 places, and that
  // lines past the 16th are dropped. Rich×14 plus poor becomes 16 lines with Max 15th. Poor×16
  // keeps 16 lines with one poor line gone. Where Max would come 16th he is not entered, and the
  // old 16th line goes as well. Copied money is rewritten as a whole number, 9000.5 as 9000 and
  // 9001.5 as 9002.
  const std::vector<Case> cases = {
      {"no file: the only line", false, "", 8000, mine, true},
      {"an empty file", true, "", 8000, mine, true},
      {"richer than every entry goes first", true, poor + poor, 8000, mine + poor + poor, true},
      {"poorer than every entry goes last", true, rich + rich, 8000, rich + rich + mine, true},
      {"equal money goes after", true, "Same 8000 01/01/26\n" + poor, 8000,
       "Same 8000 01/01/26\n" + mine + poor, true},
      {"the new entry's money is compared before rounding", true, "Same 8000 01/01/26\n",
       8000.4, mine + "Same 8000 01/01/26\n", true},
      {"15 richer entries leave no room", true, Repeat(rich, 15), 8000, Repeat(rich, 15), false},
      {"15 equal entries leave no room", true, Repeat("Same 8000 01/01/26\n", 15), 8000,
       Repeat("Same 8000 01/01/26\n", 15), false},
      {"a poorer one among 15 gives 16 lines", true, Repeat(rich, 14) + poor, 8000,
       Repeat(rich, 14) + mine + poor, true},
      {"a 16th line is dropped", true, Repeat(rich, 15) + poor, 8000, Repeat(rich, 15), false},
      {"and 16 lines stay 16", true, Repeat(poor, 16), 8000, mine + Repeat(poor, 15), true},
      {"money that is no number counts 0", true, "Odd lots 01/01/26\n", 8000,
       mine + "Odd 0 01/01/26\n", true},
      {"copied money is whole, ties to even", true, "A 9000.5 01/01/26\nB 9001.5 01/01/26\n",
       8000, "A 9000 01/01/26\nB 9002 01/01/26\n" + mine, true},
      {"a copied name loses its trailing blanks", true, kComputer + " 9000 01/01/26\n", 8000,
       "Computer 9000 01/01/26\n" + mine, true},
      {"a copied date keeps 8 characters", true, "A 9000 01/01/2026\n", 8000,
       "A 9000 01/01/20\n" + mine, true},
      {"lines with fewer than two blanks stay, ranked 0", true,
       rich + "NoBlanks\nOne 9000\n", 8000, rich + mine + "NoBlanks\nOne 9000\n", true},
      {"empty lines go", true, rich + "\n\n" + poor, 8000, rich + mine + poor, true},
      {"any line end reads", true, "A 9000 01/01/26\r\nB 10 01/01/26\rC 5 01/01/26", 8000,
       "A 9000 01/01/26\n" + mine + "B 10 01/01/26\nC 5 01/01/26\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::remove(HallOfFameFileName);
    if (c.Exists) Dir.Write(HallOfFameFileName, c.Before);
    char money[32];
    // One decimal place, so 8000.4 reaches the roster as 8000.4 and 8000 as 8000.0.
    std::snprintf(money, sizeof money, "%.1f", c.Money);
    const std::string shown =
        NewMonth(RosterRow(kComputer, "5000") + RosterRow("Max", money));
    EXPECT_EQ(Dir.Read(HallOfFameFileName), c.After);
    EXPECT_EQ(shown, c.Told ? "\r\n Last Month's Hall of Famer.... Max\r\n" : "");
  }
}

TEST_F(UpkeepTest, NamesWithBlanksAndTheComputerLastThroughSeveralMonths) {
  const std::string roster2 = RosterRow(kComputer, "5000") + RosterRow("Big Al", "30000");
  const std::string roster3 = RosterRow(kComputer, "5000") + RosterRow(" Lead Foot", "20000");
  // The computer is the richest first: its name is stored with its blanks.
  EXPECT_EQ(NewMonth(RosterRow(kComputer, "40000") + RosterRow("Ann", "100")),
            "\r\n Last Month's Hall of Famer.... " + kComputer + "\r\n");
  EXPECT_EQ(Dir.Read(HallOfFameFileName), kComputer + " 40000 12/01/26\n");

  // Each later month is set up by hand: a date in the month before, and a fresh roster, since the
  // month's end removed the last one.
  Dir.Write(DateFileName, "12/31/26\n");
  Dir.Write(RosterFileName, roster2);
  Check(2027, 1, 1);
  Dir.Write(DateFileName, "01/31/27\n");
  Dir.Write(RosterFileName, roster3);
  Check(2027, 2, 1);
  // Once its line is copied, the computer's name has lost its trailing blanks, while the leading
  // blank of " Lead Foot" stays.
  EXPECT_EQ(Dir.Read(HallOfFameFileName),
            "Computer 40000 12/01/26\nBig Al 30000 01/01/27\n Lead Foot 20000 02/01/27\n");
}

// ---- Failures ---------------------------------------------------------------------------

// A folder where the upkeep expects a file, or at every name the
// replacement's temporary file may take (TakenTempNames), makes the file
// operation fail.
void MakeDir(const std::string& AName) { ASSERT_EQ(mkdir(AName.c_str(), 0755), 0) << AName; }

// The message's words, then a file error number.
void ExpectCodedLine(const std::string& AShown, const std::string& AWords) {
  // rfind from position 0 tests only whether AShown begins with AWords.
  ASSERT_EQ(AShown.rfind(AWords, 0), 0u) << AShown;
  const std::string code = AShown.substr(AWords.size());
  // More than the two line-end characters, so at least one digit is present.
  ASSERT_GT(code.size(), 2u) << AShown;
  EXPECT_EQ(code.substr(code.size() - 2), "\r\n");
  // The first non-digit must sit at size() - 2, the start of the final CR LF, so everything before
  // it is digits.
  EXPECT_EQ(code.find_first_not_of("0123456789"), code.size() - 2) << AShown;
}

TEST_F(UpkeepTest, ADateFileThatCannotBeReadOrWrittenIsToldAndStopsTheUpkeep) {
  // optional, so the taken names can be released part-way through the test, letting the later
  // blocks write the file.
  std::optional<TakenTempNames> taken;
  {
    SCOPED_TRACE("the first start cannot create it");
    // With every temporary name taken by a folder, creating the date file fails.
    taken.emplace(DateFileName);
    ExpectCodedLine(Check(2026, 12, 1), "Error creating date file: ");
    EXPECT_FALSE(Dir.Exists(DateFileName));
  }
  {
    SCOPED_TRACE("a new month cannot record today: the month's end waits");
    Dir.Write(DateFileName, "11/30/26\n");
    Dir.Write(RosterFileName, kRoster);
    ExpectCodedLine(Check(2026, 12, 1), "Error writing date file: ");
    EXPECT_EQ(Dir.Read(DateFileName), "11/30/26\n");
    EXPECT_TRUE(Dir.Exists(RosterFileName));
    EXPECT_FALSE(Dir.Exists(HallOfFameFileName));
    EXPECT_FALSE(NewGame);
    taken.reset();
  }
  {
    SCOPED_TRACE("the date file cannot be read");
    std::remove(DateFileName);
    // A folder at the date file's own name makes opening it fail.
    MakeDir(DateFileName);
    Dir.Write(RosterFileName, kRoster);
    ExpectCodedLine(Check(2026, 12, 1), "Error opening date file: ");
    EXPECT_EQ(Dir.Read(RosterFileName), kRoster);
    EXPECT_FALSE(NewGame);
  }
}

// Without the entry the month is not ended: the roster, the personal news
// and the date stay for a later start, which enters the hall-of-famer then.
TEST_F(UpkeepTest, AHallOfFameThatCannotBeReadOrWrittenIsToldAndTheMonthWaits) {
  const std::string old = "Rich 90000 01/01/26\n";
  const auto expectMonthLeft = [this] {
    EXPECT_EQ(Dir.Read(DateFileName), "11/30/26\n");
    EXPECT_EQ(Dir.Read(RosterFileName), kRoster);
    EXPECT_EQ(Dir.Read(RaceNewsFileName), "news\n");
    EXPECT_FALSE(NewGame);
  };
  Dir.Write(RaceNewsFileName, "news\n");
  std::optional<TakenTempNames> taken;
  {
    SCOPED_TRACE("a new file cannot be created");
    taken.emplace(HallOfFameFileName);
    ExpectCodedLine(NewMonth(kRoster), "Error creating Hall of Fame file: ");
    EXPECT_FALSE(Dir.Exists(HallOfFameFileName));
    expectMonthLeft();
  }
  {
    SCOPED_TRACE("the old file cannot be rewritten: it stays as it was");
    Dir.Write(HallOfFameFileName, old);
    // An old file present means a rewrite through a temporary file, so the error names that step.
    ExpectCodedLine(NewMonth(kRoster), "Error creating temp file: ");
    EXPECT_EQ(Dir.Read(HallOfFameFileName), old);
    expectMonthLeft();
    taken.reset();
  }
  {
    SCOPED_TRACE("the file cannot be read");
    std::remove(HallOfFameFileName);
    MakeDir(HallOfFameFileName);
    ExpectCodedLine(NewMonth(kRoster), "Error opening Hall of Fame file: ");
    expectMonthLeft();
    // The folder goes, so the last block can write a real file there.
    ASSERT_EQ(rmdir(HallOfFameFileName), 0);
  }
  {
    SCOPED_TRACE("the next start ends the month");
    Dir.Write(HallOfFameFileName, old);
    // The date is still 11/30/26, so this start ends the month the failed starts left.
    EXPECT_EQ(Check(2026, 12, 1), "\r\n Last Month's Hall of Famer.... Ann\r\n");
    EXPECT_EQ(Dir.Read(HallOfFameFileName), old + "Ann 50000 12/01/26\n");
    EXPECT_FALSE(Dir.Exists(RosterFileName));
    EXPECT_TRUE(NewGame);
  }
}

TEST_F(UpkeepTest, WithoutTheUpkeepLockNothingIsDone) {
  // A folder at the upkeep lock's name keeps the lock from being taken. Exactly one error line is
  // expected, with the roster and the date left unchanged.
  MakeDir(UpkeepLockName);
  Dir.Write(DateFileName, "11/30/26\n");
  Dir.Write(RosterFileName, kRoster);
  const std::string shown = Check(2026, 12, 1);
  EXPECT_EQ(shown.rfind("Error: no daily upkeep: ", 0), 0u) << shown;
  EXPECT_EQ(GameCount(shown, "\r\n"), 1);
  EXPECT_EQ(Dir.Read(RosterFileName), kRoster);
  EXPECT_EQ(Dir.Read(DateFileName), "11/30/26\n");
  EXPECT_FALSE(NewGame);
}

// ---- The hall-of-fame screen -------------------------------------------------------------

class HallOfFameScreenTest : public UpkeepTest {
 protected:
  // The screen with the keys typed ahead; returns every byte shown.
  std::string Show(const std::string& AKeys) {
    // The keys are typed before ShowHallFame runs, so each pause finds its answer waiting. The raw
    // bytes are returned so that GameScreen can read the colours.
    GameDoor door;
    EXPECT_TRUE(door.Open());
    door.Type(AKeys);
    ShowHallFame();
    return door.Output();
  }
};

TEST_F(HallOfFameScreenTest, TheHeadAndOneRowInTheirColumnsAndColours) {
  Dir.Write(HallOfFameFileName, "Big Al 1234567 12/01/26\n");
  const std::string bytes = Show("x");
  GameScreen screen;
  screen.Feed(bytes);
  EXPECT_EQ(screen.Row(1), "                       Nitrothrottlers HALL of FAME");
  EXPECT_EQ(screen.Foreground(24, 1), 0);
  EXPECT_EQ(screen.Background(24, 1), 7);
  EXPECT_EQ(screen.Background(80, 1), 7) << "the bar is 80 columns wide";
  const int head = screen.FindRow("Player Name");
  ASSERT_GT(head, 0);
  EXPECT_EQ(screen.Row(head - 1), "") << "an empty row under the title";
  EXPECT_EQ(screen.Row(head), std::string("   Player Name    ") + "          Bucks    " +
                                  "         Level    " + "           Date");
  EXPECT_EQ(screen.Foreground(4, head), 14);
  EXPECT_EQ(screen.Foreground(29, head), 11);
  EXPECT_EQ(screen.Foreground(47, head), 10);
  EXPECT_EQ(screen.Foreground(67, head), 15);
  EXPECT_EQ(screen.Row(head + 1), std::string(79, '\xCD'));
  EXPECT_EQ(screen.Foreground(1, head + 1), 9);
  const int row = screen.FindRow("Big Al");
  ASSERT_EQ(row, head + 2);
  // The name is not filled to a width; the level stands at column 45.
  EXPECT_EQ(screen.Row(row), "  Big Al   $1,234,567" + std::string(23, ' ') +
                                 "Sub-Professional    12/01/26");
  EXPECT_EQ(screen.Foreground(3, row), 14);
  EXPECT_EQ(screen.Foreground(12, row), 10);
  EXPECT_EQ(screen.Foreground(45, row), 13);
  EXPECT_EQ(screen.Foreground(65, row), 15);
  EXPECT_NE(GamePlainText(bytes).find("12/01/26\r\n Press Any Key.. "), std::string::npos);
  EXPECT_EQ(screen.Foreground(2, row + 1), 10);
}

TEST_F(HallOfFameScreenTest, EachLevelBeginsAtItsThreshold) {
  struct Case {
    const char* Money;
    const char* Level;
  };
  // Each pair of rows sits on either side of a boundary: 99999 and 100000, 999999 and 1000000,
  // 99999999 and 100000000. Negative money counts as the lowest level.
  const Case cases[] = {
      {"-5", "Beginner        "},        {"99999", "Beginner        "},
      {"100000", "Amateur         "},    {"999999", "Amateur         "},
      {"1000000", "Sub-Professional"},   {"99999999", "Profesional     "},
      {"100000000", "Legend          "}, {"123456789012", "Legend          "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Money);
    Dir.Write(HallOfFameFileName, std::string("Al ") + c.Money + " 12/01/26\n");
    GameScreen screen;
    screen.Feed(Show("x"));
    const int row = screen.FindRow("  Al ");
    ASSERT_GT(row, 0);
    // substr(44, 16) covers columns 45 to 60, where the level stands padded to 16 characters.
    EXPECT_EQ(screen.Row(row).substr(44, 16), c.Level);
  }
}

TEST_F(HallOfFameScreenTest, AnEmptyOrUnreadableHallOfFame) {
  const std::string empty = GamePlainText(Show("x"));
  EXPECT_NE(empty.find("\r\n Hall of Fame Is Empty....... \r\n\r\n Press Any Key.. "),
            std::string::npos)
      << empty;
  // A folder at the file's name makes it unreadable. Only one Press Any Key is expected after the
  // error.
  MakeDir(HallOfFameFileName);
  const std::string bytes = Show("x");
  const std::string text = GamePlainText(bytes);
  EXPECT_NE(text.find("Error opening Hall of Fame file!\r\n Press Any Key.. "), std::string::npos)
      << text;
  EXPECT_EQ(GameCount(text, "Press Any Key"), 1);
  GameScreen screen;
  screen.Feed(bytes);
  EXPECT_EQ(screen.Foreground(2, screen.FindRow(" Press Any Key..")), 15);
}

TEST_F(HallOfFameScreenTest, UnreadableLinesAreToldAndTheListGoesOn) {
  Dir.Write(HallOfFameFileName,
            "NoBlankAtAll\nOneBlank 5\n" + kComputer + " 10000 12/01/26\nOdd lots 11/01/26\n");
  const std::string text = GamePlainText(Show("x"));
  // "Odd lots 11/01/26" still lists as Odd with $0, since money that cannot be read counts as 0.
  const std::vector<std::string> parts = {
      "Error: Could not parse date from: NoBlankAtAll\r\n",
      "Error: Could not parse money amount from: OneBlank 5\r\n",
      "  Computer   $10,000",
      "  Odd   $0",
      " Press Any Key.. ",
  };
  // Each search starts where the last match ended, which enforces the order.
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n" << text;
    at = found + part.size();
  }
}

TEST_F(HallOfFameScreenTest, MoreAfterEverySeventeenRowsWhateverTheAnswer) {
  struct Case {
    const char* What;
    int Entries;
    int BadLines;  // shown before the entries, never counted as rows
    const char* Keys;
    int Prompts;
  };
  // A prompt follows every 17th row, even when that row is the last. So 17 entries give one prompt
  // and 35 give two, after rows 17 and 34. Error lines do not count toward 17.
  const Case cases[] = {
      {"one entry", 1, 0, "x", 0},
      {"16 entries", 16, 0, "x", 0},
      {"17 entries: the prompt after the last", 17, 0, "nx", 1},
      {"18 entries, answered no", 18, 0, "nx", 1},
      {"18 entries, answered yes", 18, 0, "yx", 1},
      {"18 entries, answered with Enter", 18, 0, "\rx", 1},
      {"error lines are no rows", 17, 3, "nx", 1},
      {"35 entries", 35, 0, "nyx", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string file = Repeat("broken\n", c.BadLines);
    for (int i = 1; i <= c.Entries; ++i) {
      // Money falls as i grows (999 for P1), so the file is already in descending order.
      file += "P" + std::to_string(i) + " " + std::to_string(1000 - i) + " 12/01/26\n";
    }
    Dir.Write(HallOfFameFileName, file);
    const std::string text = GamePlainText(Show(c.Keys));
    EXPECT_EQ(GameCount(text, "\r\n  More "), c.Prompts) << text;
    EXPECT_EQ(GameCount(text, "    12/01/26\r\n"), c.Entries);
    const size_t more = text.find("  More ");
    if (c.Prompts > 0) {
      // P17 must come before the first prompt and P18 after it.
      EXPECT_LT(text.find("  P17 "), more);
      if (c.Entries > 17) {
        EXPECT_GT(text.find("  P18 "), more);
      }
    }
    // Whatever the answers were, the last 17 bytes are the closing Press Any Key.
    EXPECT_EQ(text.substr(text.size() - 17), " Press Any Key.. ");
  }
}

}  // namespace
