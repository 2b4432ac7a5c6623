// Socket transport: the inherited telnet socket, with the greeting, 255
// doubled on output and line endings folded on input.
#pragma once

#include <cstdint>
#include <string>

// On a TCP socket, turns TCP_NODELAY on for the run; CommClose (and a second
// end signal, which ends the process at once) puts back what was found,
// since the BBS keeps the socket after the door.
void CommOpen(int32_t ACommNumber);
void CommClose(bool ADisconnect);
bool CommCarrier();
bool CommCharAvail();
// When keys are buffered, takes what the socket has waiting behind them
// (without blocking), so a hang-up behind unread keys clears the carrier.
void CommReceivePending();
uint8_t CommPeekChar();
uint8_t CommReadChar();
void CommWrite(const std::string& AText);
void CommWriteRaw(const std::string& AText);
void CommWriteBlock(const char* Block, int32_t BlockLen);
void CommFlushOutBuffer();
void CommPurgeOutBuffer();
void CommSetBaud(int32_t ABaud);

// The open socket's descriptor (to wait on for input), -1 when closed.
int32_t CommHandle();
// Back to the state before CommOpen (process start, tests).
void CommInitialise();
