#include "lobby.h"

void ShowMultiplayerMenu() {}
