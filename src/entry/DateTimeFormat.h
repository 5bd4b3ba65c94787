// The regional date and time formats the component relies on: dates travel as text in the
// short date format, which is kept at "yyyy-MM-dd".
#pragma once

#include <string>

#include "platform/win/Locale.h"

namespace varnel {

inline constexpr const char* kRequiredShortDate = "yyyy-MM-dd";
inline constexpr const char* kRequiredLongDate = "yyyy'年'M'月'd'日'";
inline constexpr const char* kRequiredTimeFormat = "H:mm:ss";

// One locale item of the user default locale (read through a 100-byte buffer).
std::string ReadLocaleText(win::LCTYPE type);

// Forces the three formats and tells every window that the settings changed; 1 when the short
// date format had to be changed (the user must restart the word processor), else 0.
int EnsureDateFormats();

}  // namespace varnel
