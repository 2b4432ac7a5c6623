#include "news.h"

const char* const NewsFileName = "recentnews.txt";
const char* const RaceNewsFileName = "RaceNews.Dta";

void WriteDaily(uint8_t, const std::string&) {}
void ReadDaily() {}
void AddNews(const std::string&, const std::string&, double) {}
void ShowNews() {}
