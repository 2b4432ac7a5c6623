// Placeholder bodies; replaced by the real module.
#include "door.h"

void DoorSetCommandLine(int AArgc, char** AArgv) {}
void DoorStartup() {}
void DoorShutdown() {}
void DoorClose(bool ADisconnect) {}
bool DoorOpenComm() { return false; }
bool DoorStdio() { return false; }
void NewExitProc() {}
void DefaultOnUsage() {}
void DefaultOnLocalLogin() {}
