/*
 * Runs the multiplayer menu around one shared lobby record, LOBBY.DAT, which holds the host and
 * guest names, a status and a creation time, and is only read or changed under LOBBY.LCK. H goes
 * through ChooseHost to HostRaceAfter, which opens the lobby and takes the host role, then
 * WaitForGuest polls until a guest joins, the lobby vanishes, five minutes pass or Q is pressed. J
 * goes through ChooseJoin to JoinLobby, which takes the race lock before the lobby lock, then
 * takes the guest role, writes the race start record and marks the lobby ready. Whether a lobby's
 * processes still live is judged by the race role locks, never by the lobby alone.
 */
#include "lobby.h"

#include <cstring>

#include "door.h"
#include "helpers.h"
#include "liverace.h"
#include "platform.h"
#include "roster.h"
#include "sharedfile.h"

const char* const LobbyFileName = "LOBBY.DAT";
const char* const LobbyLockName = "LOBBY.LCK";

namespace {

// Each name is a length byte followed by up to 24 bytes: the host spans bytes 0 to 24 and the
// guest bytes 26 to 50. The status takes 4 bytes at 52 and the creation time 8 bytes at 56.
constexpr size_t kNameMax = 24;
constexpr size_t kHostAt = 0;
constexpr size_t kGuestAt = 26;
constexpr size_t kStatusAt = 52;
constexpr size_t kCreatedAt = 56;
// Five minutes as a fraction of a day (5/1440), the unit PlatformNow uses.
constexpr double kStaleDays = 5.0 / 1440.0;

struct StatusText {
  int32_t Status;
  const char* Text;
};

constexpr StatusText kStatusTexts[] = {
    {lsOpen, "Waiting for opponent"},
    {lsReady, "Ready to start"},
    {lsRacing, "Race in progress"},
    {lsClosed, "Completed"},
};

// The length byte is capped at kNameMax: a 30-character name stores 24 and its first 24
// characters. Bytes after the stored length keep what the buffer held before.
void PutName(std::string& ABytes, size_t AAt, const std::string& AName) {
  const size_t length = AName.size() < kNameMax ? AName.size() : kNameMax;
  ABytes[AAt] = static_cast<char>(length);
  ABytes.replace(AAt + 1, length, AName, 0, length);
}

// A damaged length byte above 24 is clamped, so the read never runs into the next field.
std::string GetName(const std::string& ABytes, size_t AAt) {
  size_t length = static_cast<uint8_t>(ABytes[AAt]);
  if (length > kNameMax) length = kNameMax;
  return ABytes.substr(AAt + 1, length);
}

// Little-endian, lowest byte first, ASize bytes; GetUInt reverses it.
void PutUInt(std::string& ABytes, size_t AAt, uint64_t ABits, size_t ASize) {
  for (size_t i = 0; i < ASize; ++i) ABytes[AAt + i] = static_cast<char>((ABits >> (8 * i)) & 0xFF);
}

uint64_t GetUInt(const std::string& ABytes, size_t AAt, size_t ASize) {
  uint64_t bits = 0;
  for (size_t i = 0; i < ASize; ++i)
    bits |= static_cast<uint64_t>(static_cast<uint8_t>(ABytes[AAt + i])) << (8 * i);
  return bits;
}

enum class LobbyRead { Ok, Missing, Unreadable };

// Callers hold the lobby lock.
LobbyRead ReadLobby(RaceLobby& ALobby) {
  std::string bytes, error;
  // Missing and Unreadable stay apart: hosting and polling treat an absent lobby differently from
  // one that failed to read or decode.
  switch (ReadWholeFile(LobbyFileName, bytes, error)) {
    case FileRead::Missing:
      return LobbyRead::Missing;
    case FileRead::Failed:
      return LobbyRead::Unreadable;
    case FileRead::Ok:
      break;
  }
  return DecodeLobby(bytes, ALobby) ? LobbyRead::Ok : LobbyRead::Unreadable;
}

bool WriteLobby(const RaceLobby& ALobby, std::string& AReport) {
  std::string error;
  // The record is written whole, so a reader under the lock never sees half of it; a failure
  // leaves a report naming the file.
  if (AtomicWriteFile(LobbyFileName, EncodeLobby(ALobby), error)) return true;
  AReport = "Error writing race lobby file " + std::string(LobbyFileName) + ": " + error;
  return false;
}

// Without the lock no change is written: another node could split it.
std::string LockReport(const SharedFileLock& ALock) {
  return "Error writing race lobby file " + std::string(LobbyFileName) + ": " + ALock.Error();
}

void RemoveLobby() {
  std::string ignored;
  RemoveFile(LobbyFileName, ignored);
}

// Errors of either removal are ignored; a file that stays is met again by the next H or J.
void RemoveLobbyAndRace() {
  std::string ignored;
  RemoveFile(RaceFileName, ignored);
  RemoveFile(LobbyFileName, ignored);
}

// CreatedTime is compared byte for byte, so a time read back matches itself even where == would
// not, as for a NaN from a damaged record.
bool SameLobby(const RaceLobby& A, const RaceLobby& B) {
  return A.HostName == B.HostName && A.GuestName == B.GuestName && A.Status == B.Status &&
         std::memcmp(&A.CreatedTime, &B.CreatedTime, sizeof A.CreatedTime) == 0;
}

// No living process hosts or races in it: its processes died.
bool Abandoned() { return !LiveRaceRunning(); }

void Say(const std::string& AText, uint32_t APauseMs) {
  DoorWriteLn(AText);
  if (APauseMs > 0) LivePause(APauseMs);
}

// A lobby lock not had is told in one line; the step then goes on as after
// a failed read, changing nothing.
bool LobbyLockHeld(const SharedFileLock& ALock) {
  if (ALock.Held()) return true;
  Say("Error: " + ALock.Error(), 2000);
  return false;
}

// ---- The menu's lobby area -------------------------------------------------------

// The lobby as the menu shows it; a stale one is deleted in the same step.
// Its age is by the stored local time, which a clock step can make look old,
// so a lobby whose host's process is still in it stays: that process ends
// its wait and its race on limits of its own.
bool CurrentLobbyForMenu(RaceLobby& ALobby) {
  SharedFileLock lock(LobbyLockName, CallerWait());
  if (!LobbyLockHeld(lock) || ReadLobby(ALobby) != LobbyRead::Ok) return false;
  if (PlatformNow() - ALobby.CreatedTime > kStaleDays && !RaceRoleHeld(true)) {
    RemoveLobby();
    return false;
  }
  return true;
}

void ShowLobbyArea() {
  RaceLobby lobby;
  if (!CurrentLobbyForMenu(lobby)) {
    Emu_Color(15, 0);
    DoorWriteLn("No active races");
    return;
  }
  Emu_Color(10, 0);
  DoorWriteLn("Active Race:");
  Emu_Color(14, 0);
  DoorWrite("Host: " + TrimmedName(lobby.HostName));
  // An empty guest name means nobody has joined, so only the host is shown.
  if (!lobby.GuestName.empty()) {
    Emu_Color(15, 0);
    DoorWrite(" vs ");
    Emu_Color(14, 0);
    DoorWrite(TrimmedName(lobby.GuestName));
  }
  DoorWriteLn();
  Emu_Color(13, 0);
  DoorWriteLn("Status: " + LobbyStatusText(lobby.Status));
}

struct MenuOption {
  uint8_t Colour;
  const char* Text;
};

constexpr MenuOption kOptions[] = {
    {10, "[H] Host a Race"},
    {14, "[J] Join a Race"},
    {12, "[C] Clear All Races"},
    {11, "[Q] Return to Main Menu"},
};

void DrawMenu() {
  Emu_ClearScreen();
  Emu_Color(11, 0);
  DoorWriteLn("Multiplayer Racing Menu");
  Emu_Color(9, 0);
  DoorWriteLn("---------------------");
  ShowLobbyArea();
  DoorWriteLn();
  for (const MenuOption& option : kOptions) {
    Emu_Color(option.Colour, 0);
    DoorWriteLn(option.Text);
  }
  DoorWriteLn();
  Emu_Color(15, 0);
  DoorWrite("Selection? => ");
}

// ---- C, H and J ----------------------------------------------------------------------

// A lobby that cannot be removed (a refused link, say) is told, not claimed
// cleared.
void ClearRaces() {
  // Only the lobby file goes here, not the race file. The lock lives in the inner block, so both
  // messages are shown after it is released; found is cleared when removal fails, so success is
  // never claimed alongside an error.
  bool found = false;
  std::string error;
  {
    SharedFileLock lock(LobbyLockName, CallerWait());
    if (!lock.Held()) error = lock.Error();
    found = lock.Held() && FileExists(LobbyFileName);
    if (found && !RemoveFile(LobbyFileName, error)) found = false;
  }
  if (found) Say("All races cleared.", 2000);
  if (!error.empty()) Say("Error: " + error, 2000);
}

// Told means a line has already been shown (the lobby lock was not had), so HostKey says nothing
// more.
enum class HostChoice { Host, Race, Return, Busy, Told };

// The H rows in their order, decided on a fresh read in one locked step. A
// lobby of another caller that no living process hosts or races in is left
// over from processes that died: it goes like a closed one.
HostChoice ChooseHost(RaceLobby& ALobby) {
  SharedFileLock lock(LobbyLockName, CallerWait());
  if (!LobbyLockHeld(lock)) return HostChoice::Told;
  // A missing or unreadable lobby lets this caller host; OpenHostLobby then decides again under
  // its own lock.
  if (ReadLobby(ALobby) != LobbyRead::Ok) return HostChoice::Host;
  const bool own = ALobby.HostName == PName;
  if (ALobby.Status == lsClosed || (!own && Abandoned())) {
    // A closed or orphaned lobby is only cleared when no role is held at all; otherwise a live
    // race would lose its files.
    if (LiveRaceRunning()) return HostChoice::Busy;
    RemoveLobbyAndRace();
    return HostChoice::Host;
  }
  // The caller's own lobby is never treated as abandoned: an open one without a host role is
  // reopened through Return, and OpenHostLobby takes the role again.
  if (own) return ALobby.Status == lsReady ? HostChoice::Race : HostChoice::Return;
  return HostChoice::Busy;
}

void HostRaceAfter(const RaceLobby* ASeen);

void HostKey() {
  RaceLobby lobby;
  switch (ChooseHost(lobby)) {
    case HostChoice::Host:
      HostRaceAfter(nullptr);
      break;
    case HostChoice::Race:
      Say("A player has joined! Starting race...", 1000);
      // The host's DoMultiplayerRace ends its own side through EndStep, so nothing follows here,
      // unlike Join.
      DoMultiplayerRace(lobby);
      break;
    case HostChoice::Return:
      Say("Returning to your open race lobby...", 1000);
      HostRaceAfter(&lobby);
      break;
    case HostChoice::Busy:
      Say("A race is already in progress. Try joining instead.", 2000);
      break;
    case HostChoice::Told:
      break;
  }
}

}  // namespace

// The race lock first: its wait runs the session checks and tells the
// caller, neither of which may happen while this process holds the lobby's
// lock.
JoinResult JoinLobby(const RaceLobby& ASeen, RaceLobby& AJoined, std::string& AReport) {
  // One limit covers both the race lock wait and the wait in StartRaceFile. The lobby lock is
  // taken only after the race lock, never the other way round.
  const double giveUpBy = RaceLimitFromNow();
  const RaceLock race(giveUpBy);
  if (!race.Held()) {
    AReport = "Error creating race file " + std::string(RaceFileName) + ": " + race.Error();
    return JoinResult::Failed;
  }
  SharedFileLock lock(LobbyLockName, CallerWait());
  if (!lock.Held()) {
    AReport = LockReport(lock);
    return JoinResult::Failed;
  }
  RaceLobby now;
  // Gone when the lobby changed since the caller saw it (another guest, a reopened record), is no
  // longer open, or its host's process no longer holds the role.
  if (ReadLobby(now) != LobbyRead::Ok || !SameLobby(now, ASeen) || now.Status != lsOpen ||
      !RaceRoleHeld(true))
    return JoinResult::Gone;
  if (RaceRoleHeld(false)) return JoinResult::Busy;
  // An empty report means another process has the guest role; a set one means the lock file itself
  // failed.
  if (!TakeRaceRole(false, &AReport)) return AReport.empty() ? JoinResult::Busy : JoinResult::Failed;
  std::string error;
  if (!StartRaceFile(giveUpBy, error)) {
    // Each failure after the role was taken drops it again, so a failed join leaves no guest role
    // behind.
    DropRaceRole(false);
    AReport = "Error creating race file " + std::string(RaceFileName) + ": " + error;
    return JoinResult::Failed;
  }
  // Starting from the record read keeps its Raw pad bytes and creation time; only the guest name
  // and status change.
  AJoined = now;
  AJoined.GuestName = PName;
  AJoined.Status = lsReady;
  if (!WriteLobby(AJoined, AReport)) {
    DropRaceRole(false);
    return JoinResult::Failed;
  }
  return JoinResult::Joined;
}

namespace {

void Join(const RaceLobby& ASeen) {
  DoorWriteLn("Found open race hosted by: " + TrimmedName(ASeen.HostName));
  DoorWrite("Join this race? (Y/N) ");
  if (UpKey(DoorReadKey()) != 'Y') {
    DoorWriteLn("N");
    return;
  }
  DoorWriteLn("Y");
  RaceLobby joined;
  std::string report;
  switch (JoinLobby(ASeen, joined, report)) {
    case JoinResult::Gone:
      Say("Race is no longer available.", 2000);
      return;
    case JoinResult::Busy:
      Say("A race is already in progress. Try again later.", 2000);
      return;
    case JoinResult::Failed:
      Say(report, 2000);
      return;
    case JoinResult::Joined:
      break;
  }
  Say("Joined race! Starting...", 1000);
  DoMultiplayerRace(joined);
  // The guest's side ends here, because EndStep inside DoMultiplayerRace finishes only the host's
  // side.
  FinishRaceSide(false);
}

enum class JoinChoice { None, Own, Unavailable, Open };

// An open lobby whose host's process no longer holds its role has no host
// to race: its process died in the wait. Left over from processes that all
// died, it goes, as H would remove it.
JoinChoice ChooseJoin(RaceLobby& ALobby) {
  // Own lobby is tested before status, so a caller gets the own-race message even for a closed
  // lobby. An open lobby without a host role is removed only when no role is held at all.
  SharedFileLock lock(LobbyLockName, CallerWait());
  if (!LobbyLockHeld(lock) || ReadLobby(ALobby) != LobbyRead::Ok) return JoinChoice::None;
  if (ALobby.HostName == PName) return JoinChoice::Own;
  if (ALobby.Status != lsOpen) return JoinChoice::Unavailable;
  if (RaceRoleHeld(true)) return JoinChoice::Open;
  if (Abandoned()) RemoveLobby();
  return JoinChoice::Unavailable;
}

void JoinKey() {
  RaceLobby lobby;
  switch (ChooseJoin(lobby)) {
    case JoinChoice::None:
      Say("No races available to join.", 2000);
      break;
    case JoinChoice::Own:
      Say("You cannot join your own race!", 2000);
      break;
    case JoinChoice::Unavailable:
      Say("Race is no longer available.", 2000);
      break;
    case JoinChoice::Open:
      Join(lobby);
      break;
  }
}

// ---- The host's wait -------------------------------------------------------------------

}  // namespace

// Traced: another caller's lobby gives OtherHost; no readable lobby but a role held gives Busy.
// For the caller's own lobby, an open one or one whose status changed since ASeen (say a guest
// made it ready meanwhile) is left unwritten, so the join survives and the wait sees Joined. Any
// other status is set back to open, keeping the creation time. The role is taken before any write
// and dropped only when the write fails.
OpenResult OpenHostLobby(const RaceLobby* ASeen, std::string& AReport) {
  SharedFileLock lock(LobbyLockName, CallerWait());
  if (!lock.Held()) {
    AReport = LockReport(lock);
    return OpenResult::Failed;
  }
  RaceLobby lobby;
  const LobbyRead got = ReadLobby(lobby);
  if (got == LobbyRead::Ok && lobby.HostName != PName) return OpenResult::OtherHost;
  if (got != LobbyRead::Ok && LiveRaceRunning()) return OpenResult::Busy;
  if (!TakeRaceRole(true, &AReport)) return AReport.empty() ? OpenResult::Busy : OpenResult::Failed;
  if (got == LobbyRead::Ok) {
    const bool changed = ASeen != nullptr && ASeen->Status != lobby.Status;
    if (lobby.Status == lsOpen || changed) return OpenResult::Opened;
    lobby.Status = lsOpen;
  } else {
    lobby = RaceLobby{};
    lobby.HostName = PName;
    lobby.Status = lsOpen;
    lobby.CreatedTime = PlatformNow();
  }
  if (WriteLobby(lobby, AReport)) return OpenResult::Opened;
  DropRaceRole(true);
  return OpenResult::Failed;
}

WaitEvent PollHostLobby(int32_t AElapsedMinutes, RaceLobby& ALobby) {
  SharedFileLock lock(LobbyLockName, CallerWait());
  // Without the lobby lock the poll reports nothing and skips the timeout test; the next poll
  // tries again.
  if (!LobbyLockHeld(lock)) return WaitEvent::None;
  const LobbyRead got = ReadLobby(ALobby);
  if (got == LobbyRead::Missing) return WaitEvent::Vanished;
  if (got == LobbyRead::Ok) {
    if (ALobby.HostName != PName) return WaitEvent::Vanished;
    if (ALobby.Status == lsReady && !ALobby.GuestName.empty()) return WaitEvent::Joined;
  }
  // An unreadable lobby counts as no event until the five minutes are up; then the lobby is
  // removed under the lock held here.
  if (AElapsedMinutes >= 5) {
    RemoveLobby();
    return WaitEvent::TimedOut;
  }
  return WaitEvent::None;
}

void CancelHostLobby() {
  {
    // The lobby lock is released at the block's end, before LeaveHostWait takes the race lock, so
    // this process never waits for the race lock while holding the lobby's.
    SharedFileLock lock(LobbyLockName, CallerWait());
    if (LobbyLockHeld(lock)) RemoveLobby();
  }
  LeaveHostWait();
}

namespace {

bool CancelKeyPressed() {
  if (!DoorKeyPressed()) return false;
  // Any other key is read and dropped, so it cannot pile up in the buffer.
  const char key = DoorReadKey();
  return key == 'Q' || key == 'q';
}

void StatusLine(int32_t AElapsedMinutes) {
  Emu_GotoXY(0, 8);
  Emu_ClearToEndOfLine();
  const double now = PlatformNow();
  // Seconds since local midnight cycle the dots: 10 seconds past gives 10 % 3 = 1, so two dots.
  const int64_t secondsToday = SecondsBetween(now, static_cast<double>(static_cast<int64_t>(now)));
  DoorWrite("Waiting" + std::string(static_cast<size_t>(secondsToday % 3) + 1, '.') +
            " (Time elapsed: " + std::to_string(AElapsedMinutes) + " min)");
}

// The wait is the host's own, on the monotonic clock: a clock step neither
// ends it early nor stretches it.
void WaitForGuest() {
  const NodeWait wait;
  const double startTime = PlatformMonotonicNow();
  for (;;) {
    if (CancelKeyPressed()) {
      CancelHostLobby();
      Say("Race canceled.", 1000);
      return;
    }
    // Days times 1440, truncated: 0.0035 days is 5.04 and becomes 5, which ends the wait in
    // PollHostLobby.
    const int32_t elapsed = static_cast<int32_t>((PlatformMonotonicNow() - startTime) * 24 * 60);
    RaceLobby lobby;
    switch (PollHostLobby(elapsed, lobby)) {
      case WaitEvent::Joined:
        Say(TrimmedName(lobby.GuestName) + " has joined! Starting race...", 1000);
        DoMultiplayerRace(lobby);
        return;
      case WaitEvent::Vanished:
        LeaveHostWait();
        Say("Your race lobby was closed.", 2000);
        return;
      case WaitEvent::TimedOut:
        LeaveHostWait();
        Say("No opponents joined after 5 minutes. Canceling race.", 2000);
        return;
      case WaitEvent::None:
        break;
    }
    StatusLine(elapsed);
    LivePause(500);
  }
}

void HostRaceAfter(const RaceLobby* ASeen) {
  Emu_ClearScreen();
  std::string report;
  switch (OpenHostLobby(ASeen, report)) {
    case OpenResult::OtherHost:
      Say("Cannot host: Another player is already hosting.", 2000);
      return;
    case OpenResult::Busy:
      Say("A race is already in progress. Try again later.", 2000);
      return;
    case OpenResult::Failed:
      Say(report, 2000);
      return;
    case OpenResult::Opened:
      break;
  }
  Emu_ClearScreen();
  DoorWriteLn("Hosting a Race");
  DoorWriteLn("-------------");
  DoorWriteLn("Waiting for an opponent to join...");
  DoorWriteLn();
  DoorWriteLn("Press Q to cancel");
  WaitForGuest();
}

}  // namespace

std::string EncodeLobby(const RaceLobby& ALobby) {
  // Starting from Raw keeps the record's pad bytes; a new lobby starts from zeros.
  std::string bytes = ALobby.Raw.size() >= LobbyRecordSize ? ALobby.Raw.substr(0, LobbyRecordSize)
                                                           : std::string(LobbyRecordSize, '\0');
  PutName(bytes, kHostAt, ALobby.HostName);
  PutName(bytes, kGuestAt, ALobby.GuestName);
  PutUInt(bytes, kStatusAt, static_cast<uint32_t>(ALobby.Status), 4);
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof ALobby.CreatedTime, "an IEEE 754 double");
  // The double's 8 bytes are stored as they lie in memory, written lowest first by PutUInt.
  std::memcpy(&bits, &ALobby.CreatedTime, sizeof bits);
  PutUInt(bytes, kCreatedAt, bits, 8);
  return bytes;
}

bool DecodeLobby(const std::string& ABytes, RaceLobby& ALobby) {
  if (ABytes.size() < LobbyRecordSize) return false;
  ALobby.Raw = ABytes.substr(0, LobbyRecordSize);
  ALobby.HostName = GetName(ABytes, kHostAt);
  ALobby.GuestName = GetName(ABytes, kGuestAt);
  // Through uint32 back to int32, so a negative status written by EncodeLobby reads back
  // unchanged.
  ALobby.Status = static_cast<int32_t>(static_cast<uint32_t>(GetUInt(ABytes, kStatusAt, 4)));
  const uint64_t bits = GetUInt(ABytes, kCreatedAt, 8);
  std::memcpy(&ALobby.CreatedTime, &bits, sizeof bits);
  return true;
}

std::string LobbyStatusText(int32_t AStatus) {
  for (const StatusText& row : kStatusTexts)
    if (row.Status == AStatus) return row.Text;
  // A status outside the table is shown with its number rather than hidden.
  return "Unknown (" + std::to_string(AStatus) + ")";
}

void ShowMultiplayerMenu() {
  for (;;) {
    DrawMenu();
    const char key = UpKey(DoorReadKey());
    // The key is echoed as read; keys other than C, H, J and Q just redraw the menu.
    DoorWriteLn(std::string(1, key));
    Emu_Color(15, 0);
    switch (key) {
      case 'C':
        ClearRaces();
        break;
      case 'H':
        HostKey();
        break;
      case 'J':
        JoinKey();
        break;
      case 'Q':
        return;
      default:
        break;
    }
  }
}

// No seen lobby, so an own lobby found closed or racing is set back to open.
void HostRace() { HostRaceAfter(nullptr); }
