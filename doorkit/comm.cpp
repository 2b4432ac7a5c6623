// Placeholder bodies; replaced by the real module.
#include "comm.h"

void CommOpen(int32_t ACommNumber) {}
void CommClose(bool ADisconnect) {}
bool CommCarrier() { return false; }
bool CommCharAvail() { return false; }
uint8_t CommPeekChar() { return 0; }
uint8_t CommReadChar() { return 0; }
void CommWrite(const std::string& AText) {}
void CommWriteRaw(const std::string& AText) {}
void CommWriteBlock(const char* Block, int32_t BlockLen) {}
void CommFlushOutBuffer() {}
void CommPurgeOutBuffer() {}
void CommSetBaud(int32_t ABaud) {}
int32_t CommHandle() { return 0; }
void CommInitialise() {}
