// Rankings and the top-ten bulletin.
#pragma once

void ShowRankings();
void WriteTop10ToFile();
