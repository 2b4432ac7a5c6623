// The seam between the door runtime and the machine: clocks, sleeping,
// waiting on a descriptor, random numbers and the process's exit chain. Tests
// swap the real clocks for fake ones that sleeps advance, so long limits run
// fast.
#pragma once

#include <cstdint>
#include <string>

// Local wall-clock date-time: days since 30 December 1899, the fraction the
// time of day. For what is stored or shown; it steps when the clock is set
// or summer time begins or ends, so no interval is measured on it.
double PlatformNow();
// The monotonic clock, in days from an unspecified start (the unit of the
// date-times, so the whole-seconds rule below serves both clocks). It never
// steps: every interval, limit and pace is measured on it.
double PlatformMonotonicNow();
void PlatformSleep(uint32_t AMilliseconds);

// Waits until the descriptor is readable or the time has passed; true when it
// is readable. Under the fake clocks the time passed is added to both.
bool PlatformWaitReadable(int AFd, uint32_t AMilliseconds);

// Calendar helpers on the date-time above (local time).
double EncodeDateTime(int32_t AYear, int32_t AMonth, int32_t ADay, int32_t AHour = 0,
                      int32_t AMinute = 0, int32_t ASecond = 0, int32_t AMillisecond = 0);
void DecodeDate(double ADateTime, int32_t& AYear, int32_t& AMonth, int32_t& ADay);

// Whole seconds between two date-times or two monotonic instants: the one
// rule for every second count of the runtime (absolute difference plus half
// a millisecond, truncated).
int64_t SecondsBetween(double ANow, double AThen);

// One generator for the whole program.
void PlatformRandomize();                 // seed from the clock
void PlatformSetSeed(uint32_t ASeed);
double PlatformRandom();                  // uniform in [0, 1)
int32_t PlatformRandomInt(int32_t ARange);  // uniform in 0 .. ARange - 1 (0 when ARange < 1)

// The exit chain. ExitProc is the slot of the current exit handler; at every
// end of the process (return from main, Halt, a failure nothing handles) the
// slot is emptied and its handler run, again while a handler leaves another
// one there; then the finalisers run (the console restores the terminal).
using TExitProc = void (*)();
extern TExitProc ExitProc;
void PlatformAddFinaliser(TExitProc AFinaliser);
[[noreturn]] void Halt(int AExitCode);

// SIGHUP and SIGTERM (a BBS dropping the line or ending the door) end the
// process in order, through the exit chain, at its next sleep or wait, with
// exit code 0; a second such signal ends it at once. Signals ignored at
// start stay ignored.
void PlatformCatchEndSignals();
// Runs inside the signal handler when a second end signal ends the process
// at once, without the exit chain, so it may only make async-signal-safe
// calls; one hook, a later call replaces it (nullptr: none).
void PlatformSetAbruptEndHook(TExitProc AHook);
// True once such a signal has asked for the end. A loop that retries after a
// signal (a write the caller does not take) looks here, so it cannot hold
// the end off.
bool PlatformEndRequested();
// Ends the process as asked, through the exit chain; nothing when no end was
// asked for or the chain is already running.
void PlatformEndIfAsked();
// A write to a reader that has gone fails with EPIPE instead of ending the
// process by SIGPIPE; the runtime calls this before its first write.
void PlatformIgnoreBrokenPipe();

// A failure that nothing handles: reported on standard error, exit code 217,
// exit chain run.
[[noreturn]] void PlatformUnhandledFailure(const std::string& AMessage);

// Test seams. The environment variable DOORKIT_TEST_CLOCK (a date-time as
// above) starts a process on the fake clocks; DOORKIT_TEST_SEED fixes the
// seed. Both fake clocks start at AStart, and sleeps, waits and advances move
// them together. PlatformSetFakeNow moves the wall clock alone: a clock step.
// PlatformStepFakeNowAfter schedules one in the middle of whatever waits
// next: once the clocks have advanced AAfterMs more, the wall clock moves by
// AStepMs (negative: back).
void PlatformUseFakeClock(double AStart);
void PlatformUseRealClock();
bool PlatformFakeClock();
void PlatformSetFakeNow(double ANow);
void PlatformAdvanceFakeClock(uint32_t AMilliseconds);
void PlatformStepFakeNowAfter(uint32_t AAfterMs, double AStepMs);
