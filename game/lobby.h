// The multiplayer lobby.
#pragma once

void ShowMultiplayerMenu();
