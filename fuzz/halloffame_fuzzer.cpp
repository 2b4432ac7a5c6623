// The hall of fame's lines on any bytes, split as the upkeep and the screen
// read them (each line cut to 255 characters). Besides the sanitizers: an
// entry written back with HofLine reads back as the same entry and is written
// the same again, and entering a new famer keeps the file's shape.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "halloffame.h"
#include "roster.h"
#include "stringutils.h"

namespace {

[[noreturn]] void Fail(const char* AWhat, const std::string& AText) {
  std::fprintf(stderr, "%s: [%s]\n", AWhat, AText.c_str());
  std::abort();
}

void CheckLine(const std::string& ALine) {
  HofEntry first;
  if (SplitHofLine(ALine, first) != HofSplit::Entry) return;
  if (first.Name.size() > NameLength || first.Date.size() > 8) Fail("field too long", ALine);
  const std::string written = HofLine(first);
  size_t pos = 0;
  std::string reread;
  if (!NextLine(written, pos, reread, FieldLength) || pos != written.size() ||
      reread.size() + 1 != written.size()) {
    Fail("written entry does not read back as one whole line", written);
  }
  HofEntry second;
  if (SplitHofLine(reread, second) != HofSplit::Entry) Fail("written entry refused", written);
  if (second.Name != first.Name || second.Date != first.Date) Fail("entry reads back different", written);
  if (HofLine(second) != written) Fail("entry written twice differs", written);
}

int32_t CountLines(const std::string& AText) {
  int32_t count = 0;
  size_t pos = 0;
  std::string line;
  while (NextLine(AText, pos, line)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  size_t pos = 0;
  std::string line;
  while (NextLine(text, pos, line, FieldLength)) CheckLine(line);

  // A famer with the money of the input's length: richer than some entries,
  // poorer than others.
  const HofEntry famer{"Famer", static_cast<double>(ASize) * 1000.0, "12/01/26"};
  bool added = false;
  const std::string entered = EnterHallOfFame(text, famer, added);
  if (CountLines(entered) > 16) Fail("more than 16 entries", entered);
  if (!entered.empty() && entered.back() != '\n') Fail("last line without its end", entered);
  if (added && entered.find(HofLine(famer)) == std::string::npos) Fail("famer not entered", entered);
  return 0;
}
