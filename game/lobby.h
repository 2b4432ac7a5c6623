// The multiplayer lobby: one shared record "LOBBY.DAT" through which a host
// and a guest on two nodes arrange a live race, and the menu around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum LobbyStatus : int32_t { lsOpen = 0, lsReady = 1, lsRacing = 2, lsClosed = 3 };

struct RaceLobby {
  std::string HostName;
  std::string GuestName;
  int32_t Status = lsOpen;  // any value a damaged file holds
  double CreatedTime = 0;
  // The record as read (empty for a new one): the bytes without meaning
  // are written back as they were.
  std::string Raw;
};

extern const char* const LobbyFileName;  // "LOBBY.DAT"
// Every read, test and write of the lobby file is one step under this lock.
extern const char* const LobbyLockName;  // "LOBBY.LCK"
constexpr size_t LobbyRecordSize = 64;

// The 64-byte record, little-endian; bytes beyond the name lengths and the
// pads come from ALobby.Raw when it holds a whole record, zeros otherwise.
std::string EncodeLobby(const RaceLobby& ALobby);
// False when ABytes holds less than a whole record; bytes beyond it are ignored.
bool DecodeLobby(const std::string& ABytes, RaceLobby& ALobby);

// The status text of the menu's lobby area.
std::string LobbyStatusText(int32_t AStatus);

// The lobby's locked steps, each one read-test-write that no other node can
// split. The join lands only on the very lobby the guest saw (ASeen), still
// open, with its host's process still in it, and only while no race is
// running; it takes the guest's role and writes a fresh race file.
enum class JoinResult { Joined, Gone, Busy, Failed };
JoinResult JoinLobby(const RaceLobby& ASeen, RaceLobby& AJoined, std::string& AReport);
// Opens the caller's lobby or returns to it, taking the host's role. A lobby
// whose status changed since the menu read it as ASeen (a join landed in
// between) is left as it is, so the join is never turned back.
enum class OpenResult { Opened, OtherHost, Busy, Failed };
OpenResult OpenHostLobby(const RaceLobby* ASeen, std::string& AReport);
// One poll of the waiting host; the time-out's deletion is in the same step,
// so it never removes a join that has just landed.
enum class WaitEvent { None, Joined, Vanished, TimedOut };
WaitEvent PollHostLobby(int32_t AElapsedMinutes, RaceLobby& ALobby);
// The host's Q: the lobby goes and the host's role is dropped.
void CancelHostLobby();

// Main menu M: the multiplayer menu loop; returns on Q.
void ShowMultiplayerMenu();
// Opens (or returns to) the caller's lobby and waits for a guest; runs the
// race when one joins.
void HostRace();
