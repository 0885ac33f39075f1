// Dates and times as the BBS shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

std::string TodayText();                               // "MM-DD-YY"
std::string TimeText(bool seconds, bool hundredths);   // "HH:MM[:SS][.hh]"
std::string FormatDate(std::string_view date, uint8_t format);  // format 0: the caller's

}  // namespace vesk
