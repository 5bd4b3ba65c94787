// Regional settings of the user, kept in the registry where Windows keeps them
// (HKEY_CURRENT_USER\Control Panel\International), and the settings-change broadcast.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace win {

using LCTYPE = std::uint32_t;
inline constexpr LCTYPE LOCALE_SSHORTDATE = 0x001F;
inline constexpr LCTYPE LOCALE_SLONGDATE = 0x0020;
inline constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;
inline constexpr std::uint32_t LOCALE_USER_DEFAULT = 0x0400;

inline constexpr std::uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr std::uintptr_t HWND_BROADCAST = 0xFFFF;
inline constexpr std::uint32_t SMTO_ABORTIFHUNG = 0x0002;

// The text of one locale item; the zh-CN default of Windows where the registry holds none
// ("yyyy/M/d", "yyyy'年'M'月'd'日'", "H:mm:ss"). An unknown item reads empty.
std::string GetLocaleInfo(std::uint32_t locale, LCTYPE type);

// Stores one locale item; false when the item is unknown or the registry cannot be written.
bool SetLocaleInfo(std::uint32_t locale, LCTYPE type, const std::string& value);

// A top-level window's answer to a broadcast message: the message and its two parameters.
using SettingChangeListener =
    std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

// Listeners of this process receive every broadcast until removed.
int AddSettingChangeListener(SettingChangeListener listener);
void RemoveSettingChangeListener(int id);

// Sends a message to every listener; the time-out bounds what one listener may take and is
// not otherwise observable here. Returns the number of listeners reached.
int SendMessageTimeout(std::uintptr_t window, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam, std::uint32_t flags, std::uint32_t timeoutMs);

}  // namespace win
