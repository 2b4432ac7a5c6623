// The soak's final check must see each kind of loss it is there to find.
#include <gtest/gtest.h>

#include <string>

#include "soak_files.h"
#include "testdir.h"

namespace {

// Every case writes this config unchanged, so CheckConfig raises nothing.
const std::string kConfig = "Soak SysOp\nSoak BBS\n1\n0\n60\n0\n0\n1\n1\n";
// This is the one computer record CheckRoster requires; every roster below starts with it except
// in the "no computer" case.
const std::string kComputer = "\"Computer                \" 10000 3 5 72 88 61 0 0 0 12/01/26\n";
const std::string kAnn = "\"Ann\" 10000 1 1 100 100 100 0 0 0 12/14/26\n";

TEST(SoakFilesTest, EachKindOfDamageIsALoss) {
  struct Case {
    const char* What;
    std::string Roster;
    const char* Extra;  // another file left in the folder, empty for none
    const char* ExtraText;
    const char* Problem;  // part of a problem expected, empty for none
  };
  // Each row names a damage and a substring of the problem it must raise. The second-name and
  // drawn-name rows expect a text that ends in a blank, so the base must be exactly Plyrfile.dta;
  // their second leftover comes from the loop.
  const Case cases[] = {
      {"a clean folder", kComputer + kAnn, "", "", ""},
      {"a roster cut short", kComputer + kAnn.substr(0, 20), "", "", "cut short"},
      {"a record twice", kComputer + kAnn + kAnn, "", "", "twice"},
      {"a line the game did not write", kComputer + "\"Ann\" 10 1\n", "", "",
       "not as the game writes"},
      {"no computer", kAnn, "", "", "0 computer records"},
      {"one stale temporary file", kComputer + kAnn, "Plyrfile.dta.123.tmp", "x", ""},
      {"two stale temporary files", kComputer + kAnn, "Plyrfile.dta.123.tmp", "x",
       "temporary files"},
      {"a stale one under a writer's second name too", kComputer + kAnn,
       "Plyrfile.dta.123.1.tmp", "x", "temporary files of Plyrfile.dta "},
      {"a stale one under a drawn name too", kComputer + kAnn, "Plyrfile.dta.123.q7Zk0A.tmp",
       "x", "temporary files of Plyrfile.dta "},
      {"a clean hall of fame", kComputer + kAnn, "Race.Hof", "Ann 20000 11/01/26\n", ""},
      {"a hall-of-fame line without money", kComputer + kAnn, "Race.Hof", "Ann 11/01/26\n",
       "does not read"},
      {"a news line without colour", kComputer + kAnn, "recentnews.txt", "Ann won\n",
       "does not read"},
      {"a lobby record cut short", kComputer + kAnn, "LOBBY.DAT", "\x03Ann", "whole record"},
      {"a personal news line cut short", kComputer + kAnn, "RaceNews.Dta", "Ann   Bob\n",
       "does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh folder for every case, so no file carries over between cases.
    TestTempDir dir("soak-files");
    dir.Write("Nitroth.CFG", kConfig);
    dir.Write("Plyrfile.dta", c.Roster);
    if (*c.Extra != '\0') dir.Write(c.Extra, c.ExtraText);
    // A row that expects temporary files left behind gets a second one.
    if (std::string(c.Problem).find("temporary files") != std::string::npos) {
      dir.Write("Plyrfile.dta.456.tmp", "x");
    }
    const SoakFileCheck check = SoakCheckFiles(dir.Path());
    if (*c.Problem == '\0') {
      // The streamed front() runs only when the expectation fails, that is when Problems is not
      // empty.
      EXPECT_TRUE(check.Problems.empty()) << check.Problems.front();
    } else {
      bool named = false;
      for (const std::string& problem : check.Problems) {
        // Any problem containing the substring counts as the expected one.
        named |= problem.find(c.Problem) != std::string::npos;
      }
      EXPECT_TRUE(named) << (check.Problems.empty() ? "no problem found" : check.Problems[0]);
    }
  }
}

}  // namespace
