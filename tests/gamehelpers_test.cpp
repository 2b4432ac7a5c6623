// The game's number texts, its date and line helpers, and the prompts that
// every screen uses, played over an in-process socket session.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game_screen.h"
#include "game_support.h"
#include "helpers.h"
#include "numbers.h"
#include "platform.h"

namespace {

// ---- Numbers as text ---------------------------------------------------------

TEST(NumberTextTest, FixedDecimalsRoundOnTheSeventeenDigitForm) {
  // The cases pin rounding to the value's seventeen-digit decimal form rather than its exact
  // binary value: 1.005 is stored just below 1.005 yet must give 1.01, and the three 0.1249...
  // cases show that digits past the first dropped one can still turn the result up or down.
  struct Case {
    const char* What;
    double Value;
    int32_t Decimals;
    const char* Text;
  };
  const std::vector<Case> cases = {
      {"1.005 is 1.0049999999999999 yet rounds up", 1.005, 2, "1.01"},
      {"a first dropped digit of 5 rounds up", 0.125, 2, "0.13"},
      {"and 5 at the first decimal", 0.115, 2, "0.12"},
      {"a first dropped 4 rounds down", 0.1249, 2, "0.12"},
      {"4, nines, then 89 rounds up", 0.12499999999999989, 2, "0.13"},
      {"4, nines, then 79 rounds down", 0.12499999999999979, 2, "0.12"},
      {"4, nines, then 99 rounds up", 0.12499999999999999, 2, "0.13"},
      {"the same rule with no decimals", 0.49999999999999994, 0, "1"},
      {"halves round away from zero", 2.5, 0, "3"},
      {"negative halves too", -2.5, 0, "-3"},
      {"negative with decimals", -1.005, 2, "-1.01"},
      {"a carry adds a digit", 9.995, 2, "10.00"},
      {"zero", 0, 2, "0.00"},
      {"smaller than the last decimal", 0.001, 2, "0.00"},
      {"more decimals than digits are padded", 0.5, 4, "0.5000"},
      {"beyond seventeen digits the rest are zeros", 1e20, 1, "100000000000000000000.0"},
      {"a whole number keeps its digits", 123456789012345.0, 0, "123456789012345"},
  };
  // SCOPED_TRACE tags any failure with the case's description, since every case runs in the same
  // test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(FixedText(c.Value, c.Decimals), c.Text);
  }
}

TEST(NumberTextTest, WholeNumbersRoundTiesToEven) {
  struct Case {
    double Value;
    const char* Text;
    int32_t Rounded;
  };
  const Case cases[] = {
      {2.5, "2", 2},     {3.5, "4", 4},   {-2.5, "-2", -2}, {-3.5, "-4", -4},
      {0.5, "0", 0},     {1.5, "2", 2},   {-0.4, "0", 0},   {2.4999, "2", 2},
      {1e15 + 0.5, "1000000000000000", 0}, {-1234.6, "-1235", -1235},
  };
  // Rounded is checked only for values below 1e9, so the 1e15 + 0.5 case tests just the text and
  // its 0 is never read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(WholeText(c.Value), c.Text);
    if (c.Value < 1e9) {
      EXPECT_EQ(Round(c.Value), c.Rounded);
    }
  }
  // Round returns an int32_t and holds values outside that range at its limits instead of
  // wrapping.
  EXPECT_EQ(Round(1e12), INT32_MAX);
  EXPECT_EQ(Round(-1e12), INT32_MIN);
}

TEST(NumberTextTest, RealsWithoutAWidthTake24Characters) {
  struct Case {
    double Value;
    const char* Text;
  };
  // The 24 characters are a sign column (a space when positive), one digit, the point, sixteen
  // decimals, E, the exponent's sign and three exponent digits; 1.005 shows its seventeen-digit
  // stored form.
  const Case cases[] = {
      {1, " 1.0000000000000000E+000"},
      {-0.5, "-5.0000000000000000E-001"},
      {0, " 0.0000000000000000E+000"},
      {1.005, " 1.0049999999999999E+000"},
      {12345.678, " 1.2345678000000000E+004"},
      {1e100, " 1.0000000000000000E+100"},
      {-2.5e-300, "-2.5000000000000000E-300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(RealText(c.Value), c.Text);
    EXPECT_EQ(RealText(c.Value).size(), 24u);
  }
}

TEST(NumberTextTest, CommaPutGroupsFourToFifteenDigits) {
  struct Case {
    double Num;
    const char* Text;
  };
  // CommaPut first rounds to a whole number with halves away from zero (0.5 gives 1, -2.5 gives
  // -3), so 999999.5 becomes 1,000,000; 1e15 has sixteen digits and is written without commas, and
  // infinities are written as signed Inf.
  const Case cases[] = {
      {0, "0"},
      {0.5, "1"},
      {999, "999"},
      {1000, "1,000"},
      {1000.4, "1,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {999999.5, "1,000,000"},
      {1234567890, "1,234,567,890"},
      {123456789012345, "123,456,789,012,345"},
      {1e15, "1000000000000000"},
      {-123, "-123"},
      {-1000, "-1,000"},
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {-2.5, "-3"},
      {HUGE_VAL, "+Inf"},
      {-HUGE_VAL, "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(CommaPut(c.Num), c.Text);
  }
}

TEST(NumberTextTest, RealsReadFromText) {
  struct Case {
    const char* Text;
    bool Ok;
    double Value;
  };
  // Leading spaces, a sign, a bare leading or trailing point and an exponent are accepted; a
  // trailing space, a comma, hex, inf, nan, a dangling exponent and an out-of-range value such as
  // 1e999 are refused.
  const Case cases[] = {
      {"12.5", true, 12.5},  {"  -3", true, -3},   {"+7", true, 7},     {"5.", true, 5},
      {".5", true, 0.5},     {"1.5e-2", true, 0.015}, {"2E3", true, 2000},
      {"12,5", false, 0},    {"", false, 0},       {" ", false, 0},     {"-", false, 0},
      {"1e", false, 0},      {"1 ", false, 0},     {"inf", false, 0},   {"nan", false, 0},
      {"0x10", false, 0},    {"1e999", false, 0},  {"--1", false, 0},   {".", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The output starts at -99 so that a refused text is shown to leave it untouched.
    double value = -99;
    EXPECT_EQ(TextToReal(c.Text, value), c.Ok);
    EXPECT_DOUBLE_EQ(value, c.Ok ? c.Value : -99);
  }
}

// ---- Date, lines, Min ----------------------------------------------------------

TEST(TextHelpersTest, DateIsMonthDayAndTwoYearDigits) {
  struct Case {
    int32_t Year, Month, Day;
    const char* Text;
  };
  const Case cases[] = {
      {2026, 3, 5, "03/05/26"},
      {2026, 12, 14, "12/14/26"},
      {2027, 1, 1, "01/01/27"},
      {2000, 10, 31, "10/31/00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The clock is set to the last second of each day, and Date must still give that day.
    PlatformUseFakeClock(EncodeDateTime(c.Year, c.Month, c.Day, 23, 59, 59));
    EXPECT_EQ(Date(), c.Text);
  }
  // The real clock is restored so that later tests don't run on the fake time.
  PlatformUseRealClock();
}

TEST(TextHelpersTest, MinTakesTheSmaller) {
  EXPECT_EQ(Min(3, 4), 3);
  EXPECT_EQ(Min(4, 3), 3);
  EXPECT_EQ(Min(-5, 2), -5);
  EXPECT_EQ(Min(7, 7), 7);
}

// Only ASCII lowercase letters change: '{' sits just after 'z', and the byte 0xE4 is not raised
// either.
TEST(TextHelpersTest, UpKeyRaisesOnlyLetters) {
  EXPECT_EQ(UpKey('g'), 'G');
  EXPECT_EQ(UpKey('Q'), 'Q');
  EXPECT_EQ(UpKey('1'), '1');
  EXPECT_EQ(UpKey('\xe4'), '\xe4');
  EXPECT_EQ(UpKey('{'), '{');
}

// ---- Over the door -----------------------------------------------------------------

class DoorHelpersTest : public ::testing::Test {
 protected:
  // Each test gets a fresh in-process door session whose typed keys and sent bytes are its own.
  GameDoor Door;
};

TEST_F(DoorHelpersTest, DrawLineWritesDoubleLineCharacters) {
  // A zero or negative count sends nothing, and each unit is one 0xCD byte, a double horizontal
  // line in code page 437.
  DrawLine(0);
  DrawLine(-3);
  EXPECT_EQ(Door.Output(), "");
  DrawLine(3);
  EXPECT_EQ(Door.Output(), "\xCD\xCD\xCD");
}

TEST_F(DoorHelpersTest, ScreenHelpersSendTheirSequences) {
  Emu_GotoXY(20, 6);
  Emu_ClearToEndOfLine();
  Emu_ClearScreen();
  // GotoXY takes the column first, but the ANSI sequence puts the row first (6;20); ClearScreen
  // also sends the cursor home to 1;1.
  EXPECT_EQ(Door.Output(), "\x1b[6;20f\x1b[K\x1b[2J\x1b[1;1f");
  Emu_Color(14, 1);
  GameScreen screen;
  screen.Feed(Door.Output());
  EXPECT_EQ(screen.CurrentForeground(), 14);
  EXPECT_EQ(screen.CurrentBackground(), 1);
}

TEST_F(DoorHelpersTest, GetCRShowsItsPromptInTheColourAndTakesAnyKey) {
  Door.Type("x");
  GetCR(14);
  const std::string bytes = Door.Output();
  EXPECT_EQ(GamePlainText(bytes), " Press Any Key.. ");
  GameScreen screen;
  screen.Feed(bytes);
  // Column 2 is the prompt's first letter, after its leading space; the 17-character prompt leaves
  // the cursor at column 18.
  EXPECT_EQ(screen.Foreground(2, 1), 14);
  EXPECT_EQ(screen.Background(2, 1), 0);
  EXPECT_EQ(screen.CursorColumn(), 18) << "the cursor stays after the prompt";
}

struct PromptCase {
  const char* What;
  std::string Keys;
  bool YHit;
  const char* Echo;
};

TEST(PromptTest, GetYNTakesYesNoAndEnter) {
  const std::vector<PromptCase> cases = {
      {"y", "y", true, "Yes"},
      {"Y", "Y", true, "Yes"},
      {"Enter counts as yes", "\r", true, "Yes"},
      {"n", "n", false, "No"},
      {"other keys and Esc are passed over", "x\x1bq1n", false, "No"},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.What);
    GameDoor door;
    door.Type(c.Keys);
    // The flag starts opposite to the expected answer, so the check proves GetYN wrote it.
    bool yes = !c.YHit;
    GetYN(yes);
    const std::string bytes = door.Output();
    EXPECT_EQ(yes, c.YHit);
    EXPECT_EQ(GamePlainText(bytes), std::string(" [Y,n] ") + c.Echo + "\r\n");
    GameScreen screen;
    screen.Feed(bytes);
    // Column by column: the space, bracket, comma, closing bracket and trailing space are white
    // (15), Y is 12 and n is 14.
    const uint8_t colours[] = {15, 15, 12, 15, 14, 15, 15};  // " [Y,n] "
    for (int col = 1; col <= 7; ++col) EXPECT_EQ(screen.Foreground(col, 1), colours[col - 1]) << col;
    EXPECT_EQ(screen.Foreground(8, 1), 15) << "the echo";
  }
}

TEST(PromptTest, GetYNQTakesYesNoAndQuitButNotEnter) {
  struct Case {
    const char* What;
    std::string Keys;
    bool PromptOn;
    bool YHit;
    bool Aborted;
    const char* Text;
  };
  // Here Enter is not an answer: the keys before the y are passed over. With PromptOn false only
  // the echo is sent.
  const std::vector<Case> cases = {
      {"y", "y", true, true, false, " [Y,n,q] Yes\r\n"},
      {"n", "N", true, false, false, " [Y,n,q] No\r\n"},
      {"q quits", "q", true, false, true, " [Y,n,q] Quit\r\n"},
      {"Enter means nothing here", "\r\x1bx y", true, true, false, " [Y,n,q] Yes\r\n"},
      {"no prompt, still the echo", "q", false, false, true, "Quit\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    GameDoor door;
    door.Type(c.Keys);
    bool yes = !c.YHit;
    bool aborted = !c.Aborted;
    GetYNQ(yes, aborted, c.PromptOn);
    const std::string bytes = door.Output();
    EXPECT_EQ(yes, c.YHit);
    EXPECT_EQ(aborted, c.Aborted);
    EXPECT_EQ(GamePlainText(bytes), c.Text);
    if (c.PromptOn) {
      GameScreen screen;
      screen.Feed(bytes);
      const uint8_t colours[] = {15, 15, 12, 15, 14, 15, 11, 15, 15};  // " [Y,n,q] "
      for (int col = 1; col <= 9; ++col) EXPECT_EQ(screen.Foreground(col, 1), colours[col - 1]) << col;
    } else {
      EXPECT_EQ(bytes, "Quit\r\n") << "no colour is sent";
    }
  }
}

TEST_F(DoorHelpersTest, GetEnterKeyNCWaitsForEnterSilently) {
  // Every key up to and including the Enter is taken without echo, which leaves the n for the
  // GetYN that follows.
  Door.Type("abc \x1b\rn");
  GetEnterKeyNC();
  EXPECT_EQ(Door.Output(), "");
  // It took every key up to the Enter and nothing after it.
  bool yes = true;
  GetYN(yes);
  EXPECT_FALSE(yes);
}

TEST(RandomizeTest, ATestSeedIsNeverReplacedByTheClock) {
  // With DOORKIT_TEST_SEED set, RandomizeFromClock must keep the seed, so the first draw repeats
  // the draw after seeding with 5.
  setenv("DOORKIT_TEST_SEED", "5", 1);
  PlatformSetSeed(5);
  const double expected = PlatformRandom();
  PlatformSetSeed(5);
  RandomizeFromClock();
  EXPECT_EQ(PlatformRandom(), expected);
  unsetenv("DOORKIT_TEST_SEED");
  PlatformSetSeed(5);
  RandomizeFromClock();
  // Once the variable is gone, the clock reseeds the generator and the first draw differs from the
  // seed-5 draw.
  EXPECT_NE(PlatformRandom(), expected) << "without a test seed the clock seeds it";
}

}  // namespace
