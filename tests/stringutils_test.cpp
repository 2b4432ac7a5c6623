// Time texts, tokens and base64 decoding.
#include <gtest/gtest.h>

#include <climits>

#include "stringutils.h"

namespace {

// One row: the conversion to call, its label, its input and the text it must return.
struct SecRow {
  std::string (*fn)(int32_t);
  const char* name;
  int32_t seconds;
  const char* text;
};

}  // namespace

// Each part comes from truncating division, so in a negative input every nonzero part keeps its
// own minus sign. A part gets a leading zero only when it is a single nonnegative digit.
TEST(TimeTexts, PaddingSignsAndWideParts) {
  // INT32_MAX is 2147483647 seconds: 596523 hours of 3600 leave 847, which is 14 minutes and 7
  // seconds. INT32_MIN leaves -848, which gives -14 and -8. For DHMS, 90061 is 86400 + 3600 + 60 +
  // 1, and INT32_MAX gives 24855 days with 11647 seconds left, or 3h 14m 7s.
  const SecRow rows[] = {
      {SecToHMS, "HMS zero is all pairs of zeros", 0, "00:00:00"},
      {SecToHMS, "HMS one of each", 3661, "01:01:01"},
      {SecToHMS, "HMS last second of a day", 86399, "23:59:59"},
      {SecToHMS, "HMS hours run past two digits", 360000, "100:00:00"},
      {SecToHMS, "HMS negative seconds keep their sign", -5, "00:00:-5"},
      {SecToHMS, "HMS negative minutes and seconds", -65, "00:-1:-5"},
      {SecToHMS, "HMS negative hours, zero minutes", -3605, "-1:00:-5"},
      {SecToHMS, "HMS two-digit negative is not padded", -600, "00:-10:00"},
      {SecToHMS, "HMS largest value", INT32_MAX, "596523:14:07"},
      {SecToHMS, "HMS smallest value", INT32_MIN, "-596523:-14:-8"},
      {SecToHM, "HM one of each, seconds dropped", 3661, "01:01"},
      {SecToHM, "HM under a minute is zero", 59, "00:00"},
      {SecToHM, "HM a whole day is 24 hours", 86400, "24:00"},
      {SecToHM, "HM negative", -3660, "-1:-1"},
      {SecToMS, "MS one of each", 61, "01:01"},
      {SecToMS, "MS minutes are not limited to 59", 3600, "60:00"},
      {SecToMS, "MS three-digit minutes", 6000, "100:00"},
      {SecToMS, "MS negative seconds", -5, "00:-5"},
      {SecToMS, "MS negative minutes and seconds", -65, "-1:-5"},
      {SecToDHMS, "DHMS one of each", 90061, "1d 1h 1m 1s"},
      {SecToDHMS, "DHMS zero shows all four parts", 0, "0d 0h 0m 0s"},
      {SecToDHMS, "DHMS never padded", 59, "0d 0h 0m 59s"},
      {SecToDHMS, "DHMS negative parts", -90061, "-1d -1h -1m -1s"},
      {SecToDHMS, "DHMS days run wide", INT32_MAX, "24855d 3h 14m 7s"},
  };
  for (const SecRow& row : rows) {
    EXPECT_EQ(row.fn(row.seconds), row.text) << row.name;
  }
}

// StrToTok puts an empty element 0 before the fields, so in every row n delimiters yield n + 2
// elements, with empty fields kept.
TEST(Tokens, SplitKeepsEmptyFieldsAfterAnEmptyElementZero) {
  struct Row {
    const char* what;
    std::string text;
    char delim;
    TTokens tokens;
  };
  // The zero-byte row builds its text with a length of 3, so the '\0' is part of the text rather
  // than its end.
  const Row rows[] = {
      {"two delimiters in a row give an empty token", "a,,b", ',', {"", "a", "", "b"}},
      {"delimiters at both ends give empty first and last", ",a,", ',', {"", "", "a", ""}},
      {"no delimiter gives one token", "abc", ',', {"", "abc"}},
      {"empty text gives one empty token", "", ',', {"", ""}},
      {"blanks are not trimmed", " a ; b ", ';', {"", " a ", " b "}},
      {"a lone delimiter gives two empty tokens", "|", '|', {"", "", ""}},
      {"other delimiters stay in the text", "a,b;c", ';', {"", "a,b", "c"}},
      {"a zero byte can be the delimiter", std::string("x\0y", 3), '\0', {"", "x", "y"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StrToTok(row.text, row.delim), row.tokens) << row.what;
  }
}

// TokToStr joins the elements from the start index onward, with the delimiter between them.
// Starting at 0 takes in the empty element 0, hence the leading comma. Any start outside 0 to
// size-1, negative ones included, gives empty text.
TEST(Tokens, JoinFromAStartIndex) {
  const TTokens abc{"", "a", "b"};
  struct Row {
    const char* what;
    TTokens tokens;
    int32_t start;
    const char* text;
  };
  const Row rows[] = {
      {"from 1 joins the tokens", abc, 1, "a,b"},
      {"from 0 puts a delimiter first", abc, 0, ",a,b"},
      {"from the last index gives the last token", abc, 2, "b"},
      {"one past the end is empty", abc, 3, ""},
      {"far past the end is empty", abc, INT32_MAX, ""},
      {"an empty array is empty even from 0", {}, 0, ""},
      {"a negative start lies outside the array and gives nothing", abc, -1, ""},
      {"the most negative start gives nothing", abc, INT32_MIN, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TokToStr(row.tokens, ',', row.start), row.text) << row.what;
  }
  EXPECT_EQ(TokToStr(abc, ','), "a,b") << "the default start is 1";
  EXPECT_EQ(TokToStr({}, ','), "") << "the default start on an empty array";
}

// Splitting, then joining from the default start 1, skips the empty element 0 and gives back every
// text here, empty fields and blanks included.
TEST(Tokens, SplitThenJoinGivesTheTextBack) {
  const std::string texts[] = {"", ",", "a", "a,b", ",a,", "a,,b", ",,,", "  x , y  "};
  for (const std::string& text : texts) {
    EXPECT_EQ(TokToStr(StrToTok(text, ','), ','), text) << "[" << text << "]";
  }
}

// As the rows show, decoding skips bytes outside the alphabet and stops at the first '='. A
// trailing partial group gives bytes only when a pad follows it: two leftover symbols and a pad
// give one byte, three give two, and one gives none. Unpadded leftovers give nothing.
TEST(Base64, LenientDecoding) {
  struct Row {
    const char* what;
    std::string text;
    std::string bytes;
  };
  const Row rows[] = {
      {"one whole group", "QUJD", "ABC"},
      {"two pads give one byte", "QUJDRA==", "ABCD"},
      {"one pad gives two bytes", "QUJDREU=", "ABCDE"},
      {"a blank inside is skipped", "QUJ DRA==", "ABCD"},
      {"a line break inside is skipped", "QUJ\r\nDRA==", "ABCD"},
      {"high bytes and controls are skipped", "Q\x80U\xffJ\tD", "ABC"},
      {"unpadded leftover symbols give nothing", "QUJDRA", "ABC"},
      {"everything after the first pad is ignored", "QQ==QUJD", "A"},
      {"a single pad already ends the walk", "QQ=QUJD", "A"},
      {"empty text", "", ""},
      {"two symbols without a pad", "QQ", ""},
      {"one symbol before a pad gives nothing", "Q===", ""},
      {"a pad at once gives nothing", "=QUJD", ""},
      {"plus and slash are symbols", "+/+/", "\xfb\xff\xbf"},
      {"zero bytes come through", "AAAA", std::string(3, '\0')},
      {"every bit of the alphabet's end", "////", "\xff\xff\xff"},
      {"three leftovers and a pad give two bytes", "QUJDREVG" "R0g=", "ABCDEFGH"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Base64Decode(row.text), row.bytes) << row.what;
  }
}
