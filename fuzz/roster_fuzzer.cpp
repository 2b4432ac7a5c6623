// The roster file's lines on any bytes, split the way the roster is read (LF,
// CR or CR LF, each line cut to 255 characters). Besides the sanitizers: a
// record that a line gives, written back with RosterLine, must read back as
// the same record and be written the same again, or a save would change
// what the next session finds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "roster.h"
#include "stringutils.h"

namespace {

bool SameStored(const Players& A, const Players& B) {
  return A.Name == B.Name && A.Car == B.Car && A.Engine == B.Engine && A.Fuel == B.Fuel &&
         A.Tires == B.Tires && A.EngineWear == B.EngineWear && A.Won == B.Won &&
         A.Lost == B.Lost && A.RaceCnt == B.RaceCnt && A.PlyrDate == B.PlyrDate;
}

[[noreturn]] void Fail(const char* AWhat, const std::string& ALine) {
  std::fprintf(stderr, "%s: [%s]\n", AWhat, ALine.c_str());
  std::abort();
}

void CheckLine(const std::string& ALine) {
  Players first;
  std::string message;
  if (!ParseRosterLine(ALine, first, message)) {
    if (message.empty()) Fail("refused without a message", ALine);
    return;
  }
  if (first.Name.size() > NameLength) Fail("name longer than 24", ALine);
  if (first.PlyrDate.size() > 8) Fail("date longer than 8", ALine);
  const std::string written = RosterLine(first);
  if (written.empty() || written.back() != '\n') Fail("written line without its LF", ALine);
  // The written line as the next session's reader takes it.
  size_t pos = 0;
  std::string reread;
  if (!NextLine(written, pos, reread, FieldLength) || pos != written.size()) {
    Fail("written record is not one line", written);
  }
  if (reread.size() + 1 != written.size()) Fail("written line too long to read back", written);
  Players second;
  if (!ParseRosterLine(reread, second, message)) Fail("written line refused", written);
  if (!SameStored(first, second)) Fail("written record reads back different", written);
  if (RosterLine(second) != written) Fail("record written twice differs", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  size_t pos = 0;
  std::string line;
  while (NextLine(text, pos, line, FieldLength)) CheckLine(line);
  return 0;
}
