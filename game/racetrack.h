// The race track and its pit row.
#pragma once

void MainFlow();
