// The status and instructions screens.
#pragma once

void ShowStatus();
void Instructions();
