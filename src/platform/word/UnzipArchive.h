// Unpacking the update's zip archive into a folder.
#pragma once

#include <filesystem>
#include <string>

namespace varnel {

// Extracts every entry of the zip file into `folder`, recreating its folders and overwriting
// existing files. An archive with an entry that would land outside the folder (absolute path,
// "..", a link) is refused before anything is written. Failures raise Error.
void ExtractZip(const std::string& zipFile, const std::filesystem::path& folder);

}  // namespace varnel
