// The configuration file's reader on any bytes. Besides the sanitizers, two
// properties: every form of line end reads the same (the text with CR LF and
// CR turned into LF gives the same settings), and the settings read, written
// out again in the file's own nine-line form, read back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config.h"

namespace {

struct Settings {
  std::string SysOp, Bbs;
  int32_t Delay, TimeLimit, TimeUsed;
  bool Rts, Cts;
  bool operator==(const Settings&) const = default;
};

Settings Read(const std::string& AText) {
  BRec = BBSData{};
  DelaySetting = 100;
  ReadConfigText(AText);
  return {BRec.SysOpName, BRec.BBSName, DelaySetting, BRec.TimeLimit,
          BRec.TimeUsed,  BRec.UseRTS,  BRec.UseCTS};
}

std::string WithLfOnly(const std::string& ABytes) {
  std::string out;
  for (size_t i = 0; i < ABytes.size(); ++i) {
    if (ABytes[i] != '\r') {
      out += ABytes[i];
      continue;
    }
    out += '\n';
    if (i + 1 < ABytes.size() && ABytes[i + 1] == '\n') ++i;
  }
  return out;
}

std::string Written(const Settings& A) {
  return A.SysOp + "\n" + A.Bbs + "\n" + std::to_string(A.Delay) + "\n0\n" +
         std::to_string(A.TimeLimit) + "\n0\n" + std::to_string(A.TimeUsed) + "\n" +
         (A.Rts ? "1" : "0") + "\n" + (A.Cts ? "1" : "0") + "\n";
}

[[noreturn]] void Fail(const char* AWhat) {
  std::fprintf(stderr, "%s\n", AWhat);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  const Settings first = Read(text);
  if (first.SysOp.find_first_of("\r\n") != std::string::npos ||
      first.Bbs.find_first_of("\r\n") != std::string::npos) {
    Fail("a name line holds a line end");
  }
  if (!(Read(WithLfOnly(text)) == first)) Fail("line ends read differently");
  if (!(Read(Written(first)) == first)) Fail("settings written out read back different");
  return 0;
}
