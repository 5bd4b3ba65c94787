#include "platform/win/Locale.h"

#include <map>
#include <mutex>

#include "platform/win/Registry.h"

namespace win {
namespace {

constexpr const char* kInternational = "HKEY_CURRENT_USER\\Control Panel\\International";

struct Item {
  const char* valueName;
  const char* defaultText;
};

const Item* FindItem(LCTYPE type) {
  static const std::map<LCTYPE, Item> items = {
      {LOCALE_SSHORTDATE, {"sShortDate", "yyyy/M/d"}},
      {LOCALE_SLONGDATE, {"sLongDate", "yyyy'年'M'月'd'日'"}},
      {LOCALE_STIMEFORMAT, {"sTimeFormat", "H:mm:ss"}},
  };
  const auto it = items.find(type);
  return it == items.end() ? nullptr : &it->second;
}

struct Listeners {
  std::mutex mutex;
  std::map<int, SettingChangeListener> byId;
  int nextId = 1;
};

Listeners& AllListeners() {
  static Listeners listeners;
  return listeners;
}

}  // namespace

std::string GetLocaleInfo(std::uint32_t, LCTYPE type) {
  const Item* item = FindItem(type);
  if (!item) return {};
  const auto stored = Registry::Open().ReadString(kInternational, item->valueName);
  return stored ? *stored : item->defaultText;
}

bool SetLocaleInfo(std::uint32_t, LCTYPE type, const std::string& value) {
  const Item* item = FindItem(type);
  if (!item) return false;
  try {
    Registry::Open().WriteString(kInternational, item->valueName, value);
    return true;
  } catch (const RegistryError&) {
    return false;
  }
}

int AddSettingChangeListener(SettingChangeListener listener) {
  auto& listeners = AllListeners();
  std::lock_guard lock(listeners.mutex);
  const int id = listeners.nextId++;
  listeners.byId.emplace(id, std::move(listener));
  return id;
}

void RemoveSettingChangeListener(int id) {
  auto& listeners = AllListeners();
  std::lock_guard lock(listeners.mutex);
  listeners.byId.erase(id);
}

int SendMessageTimeout(std::uintptr_t, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam, std::uint32_t, std::uint32_t) {
  std::map<int, SettingChangeListener> snapshot;
  {
    auto& listeners = AllListeners();
    std::lock_guard lock(listeners.mutex);
    snapshot = listeners.byId;
  }
  for (auto& [id, listener] : snapshot) listener(message, wParam, lParam);
  return static_cast<int>(snapshot.size());
}

}  // namespace win
