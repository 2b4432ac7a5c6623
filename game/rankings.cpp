#include "rankings.h"

void ShowRankings() {}

void WriteTop10ToFile() {}
