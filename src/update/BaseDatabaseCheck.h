// Whether a file is a base database at all, before it may replace the installed one.
#pragma once

#include <filesystem>

namespace varnel {

// True for a file that starts with the base file prefix and whose remainder opens with the
// base-database password, or for a file without the prefix that opens that way. "Opens" means:
// keyed with the password, its schema can be read and lists at least one object.
bool IsBaseDatabaseFile(const std::filesystem::path& file);

}  // namespace varnel
