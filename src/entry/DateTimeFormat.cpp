#include "entry/DateTimeFormat.h"

#include "platform/win/Gbk.h"

namespace varnel {

std::string ReadLocaleText(win::LCTYPE type) {
  // The buffer holds 99 bytes and the terminating zero.
  return gbk::Truncate(win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, type), 99);
}

int EnsureDateFormats() {
  const std::string shortDate = ReadLocaleText(win::LOCALE_SSHORTDATE);
  const std::string longDate = ReadLocaleText(win::LOCALE_SLONGDATE);
  const std::string timeFormat = ReadLocaleText(win::LOCALE_STIMEFORMAT);

  bool shortDateChanged = false;
  if (shortDate != kRequiredShortDate) {
    win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE, kRequiredShortDate);
    shortDateChanged = true;
  }
  if (longDate != kRequiredLongDate)
    win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLONGDATE, kRequiredLongDate);
  if (timeFormat != kRequiredTimeFormat)
    win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_STIMEFORMAT, kRequiredTimeFormat);

  win::SendMessageTimeout(win::HWND_BROADCAST, win::WM_SETTINGCHANGE, 0, 0, win::SMTO_ABORTIFHUNG,
                          10);
  return shortDateChanged ? 1 : 0;
}

}  // namespace varnel
