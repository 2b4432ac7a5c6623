// Personal and daily news.
#pragma once

void ShowNews();
void ReadDaily();
