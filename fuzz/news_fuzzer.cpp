// The news files' readers on any bytes: the daily news line rule (colour, a
// bar, the text) and the personal news record. The first byte picks the
// file. Besides the sanitizers: what is read and written back in the game's
// own form reads back the same, and the daily list keeps its length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "news.h"
#include "numbers.h"
#include "stringutils.h"

namespace {

[[noreturn]] void Fail(const char* AWhat, const std::string& AText) {
  std::fprintf(stderr, "%s: [%s]\n", AWhat, AText.c_str());
  std::abort();
}

void CheckDailyLine(const std::string& ALine) {
  const size_t bar = ALine.find('|');
  if (bar == std::string::npos) return;
  const uint8_t colour = DailyColour(ALine.substr(0, bar));
  const std::string text = ALine.substr(bar + 1);
  // As WriteDaily writes it.
  const std::string written = std::to_string(colour) + "|" + text;
  const size_t again = written.find('|');
  if (DailyColour(written.substr(0, again)) != colour || written.substr(again + 1) != text) {
    Fail("daily line reads back different", written);
  }
}

void CheckDaily(const std::string& AText) {
  size_t pos = 0;
  std::string line;
  int32_t old = 0;
  while (NextLine(AText, pos, line)) {
    CheckDailyLine(line);
    ++old;
  }
  const std::string updated = DailyWithNewLine(AText, "14|news");
  pos = 0;
  int32_t count = 0;
  while (NextLine(updated, pos, line)) ++count;
  const int32_t want = old + 1 < MaxNewsItems ? old + 1 : MaxNewsItems;
  if (count != want || updated.rfind("14|news\n", 0) != 0) Fail("daily list misshapen", updated);
}

void CheckPersonal(const std::string& AText) {
  size_t pos = 0;
  std::string line;
  while (NextLine(AText, pos, line)) {
    RaceNewsRecord first;
    if (!ParseRaceNews(line, first)) continue;
    // As the news keeps a record that is not the caller's.
    const std::string written = first.RaceY + first.RaceR + RealText(first.Amount);
    RaceNewsRecord second;
    if (!ParseRaceNews(written, second)) Fail("written record refused", written);
    if (second.RaceY != first.RaceY || second.RaceR != first.RaceR ||
        RealText(second.Amount) != RealText(first.Amount)) {
      Fail("record reads back different", written);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  if (AData[0] % 2 == 0) {
    CheckDaily(text);
  } else {
    CheckPersonal(text);
  }
  return 0;
}
