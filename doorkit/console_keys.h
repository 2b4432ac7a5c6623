// The console's key decoder (internal to the runtime).
#pragma once

#include <deque>
#include <string>

// Turns the raw bytes at the front of ARaw into keys appended to AKeys and
// removes what it used. With AMoreMayCome an unfinished escape sequence
// stays in ARaw for the next bytes; otherwise its ESC is a key of its own.
void DecodeConsoleKeys(std::string& ARaw, std::deque<char>& AKeys, bool AMoreMayCome);
