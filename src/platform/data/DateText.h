// Dates as text in the user's regional format, the way the data-entry toolkit exchanges them:
// the short date format is read from the regional settings once and refreshed whenever the
// settings-change broadcast arrives.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace data {

using Date = std::chrono::year_month_day;

// The regional short date format in use ("yyyy-MM-dd", "yyyy/M/d", ...).
std::string ShortDateFormat();

// Formats a date with a Windows-style pattern (d, dd, M, MM, yy, yyyy; quoted literals).
std::string FormatDate(const Date& date, std::string_view pattern);
inline std::string DateToText(const Date& date) {
  return FormatDate(date, ShortDateFormat());
}

// Parses a date, optionally followed by a time, in the order of the pattern's day, month and
// year, with the pattern's separator; numbers need not be padded. nullopt when the text is no
// valid date (month 13, 31 April, ...). Years of one or two digits fall in 1950..2049.
std::optional<Date> ParseDate(std::string_view text, std::string_view pattern);
inline std::optional<Date> TextToDate(std::string_view text) {
  return ParseDate(text, ShortDateFormat());
}

}  // namespace data
