// The folders the component keeps things in for the user.
#pragma once

#include <filesystem>

namespace support {

// What the component keeps to save work, and may lose: $VARNEL_CACHE_DIR, else
// $XDG_CACHE_HOME/varnel, else ~/.cache/varnel; empty when none of them is set.
std::filesystem::path UserCacheFolder();

}  // namespace support
