// The daily news list "recentnews.txt" and the personal news "RaceNews.Dta".
#pragma once

#include <cstdint>
#include <string>

extern const char* const NewsFileName;      // "recentnews.txt"
extern const char* const RaceNewsFileName;  // "RaceNews.Dta"
// The lock files every node takes before it changes the news files.
extern const char* const NewsLockName;      // "recentnews.lck"
extern const char* const RaceNewsLockName;  // "RaceNews.lck"

constexpr int32_t MaxNewsItems = 20;

// Puts a line of colour Color at the top of the daily news.
void WriteDaily(uint8_t Color, const std::string& News);
// Main menu N: the daily news list.
void ReadDaily();
// Records for RaceY that RaceR raced them and RaceY won RaceYMoney.
void AddNews(const std::string& RaceY, const std::string& RaceR, double RaceYMoney);
// The caller's personal news, shown once and removed.
void ShowNews();
