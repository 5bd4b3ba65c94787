/*
 * Picks the cache folder from the environment in order of precedence. A variable that is set but
 * empty counts as unset, so the next one is tried.
 */
#include "platform/support/UserFolders.h"

#include <cstdlib>

namespace support {

std::filesystem::path UserCacheFolder() {
  namespace fs = std::filesystem;
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
  };
  if (const char* dir = set("VARNEL_CACHE_DIR")) return dir;
  if (const char* xdg = set("XDG_CACHE_HOME")) return fs::path(xdg) / "varnel";
  if (const char* home = set("HOME")) return fs::path(home) / ".cache/varnel";
  return {};
}

}  // namespace support
