#include "news.h"

void ShowNews() {}

void ReadDaily() {}
