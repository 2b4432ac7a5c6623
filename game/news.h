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

// The readers of the two files, for their fuzzers. A daily line is the
// colour, "|", the text; DailyWithNewLine puts ANewLine on top of AOld and
// keeps MaxNewsItems lines in all.
std::string DailyWithNewLine(const std::string& AOld, const std::string& ANewLine);
uint8_t DailyColour(const std::string& AField);
// A personal news line: the winner and the racer in 24 characters each, then
// the amount; false when there is no amount.
struct RaceNewsRecord {
  std::string RaceY;
  std::string RaceR;
  double Amount = 0;
};
bool ParseRaceNews(const std::string& ALine, RaceNewsRecord& ARecord);

// Puts a line of colour Color at the top of the daily news.
void WriteDaily(uint8_t Color, const std::string& News);
// Main menu N: the daily news list.
void ReadDaily();
// Records for RaceY that RaceR raced them and RaceY won RaceYMoney.
void AddNews(const std::string& RaceY, const std::string& RaceR, double RaceYMoney);
// The caller's personal news, shown once and removed.
void ShowNews();
