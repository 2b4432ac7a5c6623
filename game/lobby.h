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
// A name as shown and posted: its trailing characters of codes 0 to 32 removed.
std::string ShownName(const std::string& AName);

// Main menu M: the multiplayer menu loop; returns on Q.
void ShowMultiplayerMenu();
// Opens (or returns to) the caller's lobby and waits for a guest; runs the
// race when one joins.
void HostRace();
