#include <gtest/gtest.h>

#include "platform/data/DateText.h"
#include "platform/win/Locale.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono;

TEST(DateText, ParsesInThePatternsOrderAndRefusesImpossibleDates) {
  struct Case {
    const char* text;
    const char* pattern;
    std::optional<data::Date> expected;
  } cases[] = {
      {"2010-01-05", "yyyy-MM-dd", year(2010) / 1 / 5},
      {"2010-1-5", "yyyy-MM-dd", year(2010) / 1 / 5},
      {" 2010-01-05 12:30:00", "yyyy-MM-dd", year(2010) / 1 / 5},
      {"1899-01-01", "yyyy-MM-dd", year(1899) / 1 / 1},
      {"2100-12-31", "yyyy-MM-dd", year(2100) / 12 / 31},
      {"2000-02-29", "yyyy-MM-dd", year(2000) / 2 / 29},
      {"1900-02-29", "yyyy-MM-dd", std::nullopt},
      {"2010-04-31", "yyyy-MM-dd", std::nullopt},
      {"2010-13-01", "yyyy-MM-dd", std::nullopt},
      {"2010-00-01", "yyyy-MM-dd", std::nullopt},
      {"2010/01/05", "yyyy-MM-dd", std::nullopt},
      {"2010-01", "yyyy-MM-dd", std::nullopt},
      {"abcd-01-05", "yyyy-MM-dd", std::nullopt},
      {"", "yyyy-MM-dd", std::nullopt},
      {"2010/1/5", "yyyy/M/d", year(2010) / 1 / 5},
      {"5.1.2010", "d.M.yyyy", year(2010) / 1 / 5},
      {"10-1-5", "yyyy-MM-dd", year(2010) / 1 / 5},
      {"99-1-5", "yyyy-MM-dd", year(1999) / 1 / 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(data::ParseDate(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
}

TEST(DateText, FormatsWithWindowsPatterns) {
  const data::Date date = year(2010) / 1 / 5;
  EXPECT_EQ(data::FormatDate(date, "yyyy-MM-dd"), "2010-01-05");
  EXPECT_EQ(data::FormatDate(date, "yyyy/M/d"), "2010/1/5");
  EXPECT_EQ(data::FormatDate(date, "yyyy'年'M'月'd'日'"), "2010年1月5日");
  EXPECT_EQ(data::FormatDate(year(1905) / 11 / 30, "yy.MM.dd"), "05.11.30");
  // Years of fewer digits are padded with zeros, as printf's %04d and %02d pad them.
  EXPECT_EQ(data::FormatDate(year(33) / 2 / 3, "yyyy-MM-dd"), "0033-02-03");
  EXPECT_EQ(data::FormatDate(year(2007) / 12 / 31, "yy/M/d"), "07/12/31");
  EXPECT_EQ(data::FormatDate(year(-5) / 1 / 1, "yyyy yy"), "-005 -5");
}

TEST(DateText, FollowsTheRegionalFormatAfterASettingsChange) {
  testing_support::ScopedRegistry registry;
  win::SetLocaleInfo(0x400, win::LOCALE_SSHORTDATE, "yyyy/M/d");
  win::SendMessageTimeout(win::HWND_BROADCAST, win::WM_SETTINGCHANGE, 0, 0, 0, 10);
  EXPECT_EQ(data::DateToText(year(2010) / 1 / 5), "2010/1/5");
  win::SetLocaleInfo(0x400, win::LOCALE_SSHORTDATE, "yyyy-MM-dd");
  EXPECT_EQ(data::DateToText(year(2010) / 1 / 5), "2010/1/5") << "not before the broadcast";
  win::SendMessageTimeout(win::HWND_BROADCAST, win::WM_SETTINGCHANGE, 0, 0, 0, 10);
  EXPECT_EQ(data::DateToText(year(2010) / 1 / 5), "2010-01-05");
  EXPECT_EQ(data::TextToDate("2010-1-5"), year(2010) / 1 / 5);
}

}  // namespace
