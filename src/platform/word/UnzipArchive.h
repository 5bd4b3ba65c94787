// Unpacking the update's zip archive into a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace varnel {

// Caps against a hostile archive: a zip bomb would otherwise fill the disk.
struct ZipLimits {
  std::uint64_t maxTotalSize = 1ull << 30;  // unpacked, all entries together
  std::size_t maxEntries = 20000;
};

// Extracts every entry of the zip file into `folder`, recreating its folders and overwriting
// existing files. An archive with an entry that would land outside the folder (absolute path,
// "..", a link), or beyond the limits as its directory declares it, is refused before anything
// is written; an entry that unpacks to more than it declared stops the extraction. Failures
// raise Error.
void ExtractZip(const std::string& zipFile, const std::filesystem::path& folder,
                const ZipLimits& limits = {});

}  // namespace varnel
