#include "platform/data/DateText.h"

#include <charconv>
#include <mutex>
#include <vector>

#include "platform/support/Text.h"
#include "platform/win/Locale.h"

namespace data {
namespace {

struct Settings {
  std::mutex mutex;
  std::string shortDate;
  bool loaded = false;
  int listener = 0;
};

Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

// Appends `value` as printf's "%0*d" does: at least `width` characters, zeros after the sign.
// Dates are formatted for every date of every row read, and printf's parsing of its format
// costs more than the date.
void AppendPadded(std::string& out, long value, std::size_t width) {
  char digits[24];
  const unsigned long magnitude =
      value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, magnitude);
  const std::size_t length = static_cast<std::size_t>(end - digits) + (value < 0 ? 1 : 0);
  if (value < 0) out += '-';
  if (length < width) out.append(width - length, '0');
  out.append(digits, end);
}

}  // namespace

std::string ShortDateFormat() {
  Settings& settings = CurrentSettings();
  std::lock_guard lock(settings.mutex);
  if (!settings.loaded) {
    settings.shortDate = win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE);
    settings.loaded = true;
    if (settings.listener == 0) {
      settings.listener = win::AddSettingChangeListener([](std::uint32_t message, auto, auto) {
        if (message != win::WM_SETTINGCHANGE) return;
        Settings& s = CurrentSettings();
        std::lock_guard relock(s.mutex);
        s.loaded = false;
      });
    }
  }
  return settings.shortDate;
}

std::string FormatDate(const Date& date, std::string_view pattern) {
  std::string out;
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned day = static_cast<unsigned>(date.day());
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = pattern.find(c, i + 1);
      out.append(
          pattern.substr(i + 1, (end == std::string_view::npos ? pattern.size() : end) - i - 1));
      i = end == std::string_view::npos ? pattern.size() : end + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() &&
           support::LowerAsciiChar(pattern[i + run]) == support::LowerAsciiChar(c))
      ++run;
    switch (support::LowerAsciiChar(c)) {
      case 'y':
        if (run <= 2)
          AppendPadded(out, year % 100, 2);
        else
          AppendPadded(out, year, 4);
        break;
      case 'm':
        AppendPadded(out, month, run >= 2 ? 2 : 1);
        break;
      case 'd':
        AppendPadded(out, day, run >= 2 ? 2 : 1);
        break;
      default:
        out.append(run, c);
    }
    i += run;
  }
  return out;
}

std::optional<Date> ParseDate(std::string_view text, std::string_view pattern) {
  // The order of day, month and year, and the separator, come from the pattern.
  std::string order;
  char separator = 0;
  for (char c : pattern) {
    const char lower = support::LowerAsciiChar(c);
    if (lower == 'y' || lower == 'm' || lower == 'd') {
      if (order.find(lower) == std::string::npos) order.push_back(lower);
    } else if (!separator && c != '\'' && c != '"') {
      separator = c;
    }
  }
  if (order.size() != 3) order = "ymd";
  if (!separator) separator = '-';

  text = support::TrimView(text);
  // A time part after the date is accepted and dropped.
  if (const auto space = text.find(' '); space != std::string_view::npos) {
    for (char c : text.substr(space + 1))
      if (!(c >= '0' && c <= '9') && c != ':' && c != '.' && c != ' ') return std::nullopt;
    text = text.substr(0, space);
  }

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3) return std::nullopt;
  int year = 0, month = 0, day = 0;
  int yearDigits = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string_view part = parts[k];
    if (part.empty() || part.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : part) {
      if (!(c >= '0' && c <= '9')) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    switch (order[k]) {
      case 'y':
        year = value;
        yearDigits = static_cast<int>(part.size());
        break;
      case 'm':
        month = value;
        break;
      case 'd':
        day = value;
        break;
    }
  }
  if (yearDigits <= 2) year += year < 50 ? 2000 : 1900;
  if (year < 1 || year > 9999) return std::nullopt;
  const Date date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                  std::chrono::day(static_cast<unsigned>(day))};
  if (month < 1 || month > 12 || day < 1 || !date.ok()) return std::nullopt;
  return date;
}

}  // namespace data
