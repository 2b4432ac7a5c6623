// The live race's two binary records on any bytes: the lobby "LOBBY.DAT" and
// the race "RACE.DAT". The first byte picks the record. Besides the
// sanitizers: a record that decodes, encoded again, is a whole record that
// decodes to the same fields and encodes to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "liverace.h"
#include "lobby.h"

namespace {

[[noreturn]] void Fail(const char* AWhat) {
  std::fprintf(stderr, "%s\n", AWhat);
  std::abort();
}

bool SameBits(double A, double B) { return std::memcmp(&A, &B, sizeof A) == 0; }

void CheckLobby(const std::string& ABytes) {
  RaceLobby first;
  const bool whole = DecodeLobby(ABytes, first);
  if (whole != (ABytes.size() >= LobbyRecordSize)) Fail("lobby: a whole record refused, or a part taken");
  if (!whole) return;
  if (first.HostName.size() > 24 || first.GuestName.size() > 24) Fail("lobby: name too long");
  const std::string encoded = EncodeLobby(first);
  if (encoded.size() != LobbyRecordSize) Fail("lobby: encoded record of the wrong size");
  RaceLobby second;
  if (!DecodeLobby(encoded, second)) Fail("lobby: encoded record refused");
  if (second.HostName != first.HostName || second.GuestName != first.GuestName ||
      second.Status != first.Status || !SameBits(second.CreatedTime, first.CreatedTime)) {
    Fail("lobby: record reads back different");
  }
  if (EncodeLobby(second) != encoded) Fail("lobby: record encoded twice differs");
}

void CheckRace(const std::string& ABytes) {
  RaceState first;
  if (!DecodeRaceState(ABytes, first)) return;
  const std::string encoded = EncodeRaceState(first);
  if (encoded.size() != RaceRecordSize) Fail("race: encoded record of the wrong size");
  RaceState second;
  if (!DecodeRaceState(encoded, second)) Fail("race: encoded record refused");
  if (second.Position1 != first.Position1 || second.Position2 != first.Position2 ||
      second.Ready1 != first.Ready1 || second.Ready2 != first.Ready2) {
    Fail("race: record reads back different");
  }
  if (EncodeRaceState(second) != encoded) Fail("race: record encoded twice differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  if (AData[0] % 2 == 0) {
    CheckLobby(bytes);
  } else {
    CheckRace(bytes);
  }
  return 0;
}
