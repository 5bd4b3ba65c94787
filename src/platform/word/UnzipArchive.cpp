/*
 * Unpacks a zip archive into a folder in two passes. The first pass checks every entry's name,
 * type and declared size and builds a plan of targets, throwing before any file or folder is made.
 * The second pass creates the folders and streams each file through one 64 KiB buffer. ExtractZip
 * opens the archive, runs both passes through Extract, and rethrows filesystem failures as
 * ZipError.
 */
#include "platform/word/UnzipArchive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/Error.h"

namespace varnel {
namespace fs = std::filesystem;

namespace {

class ZipError : public Error {
 public:
  using Error::Error;
};

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back, which is all a read-only open
  // needs.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The entry's place below the destination, or nullopt when its name would leave it: an
// absolute path, a drive, or a ".." step. Backslashes count as separators, as archives made
// on Windows use them.
std::optional<fs::path> RelativeTarget(std::string name) {
  // Example: "a\\..\\b" becomes "a/../b", meets the ".." part and is refused; "./x//y/" keeps only
  // "x" and "y" and gives "x/y".
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.front() == '/') return std::nullopt;
  // A second character ':' marks a drive, as in "C:" or "C:foo", even without a slash after it.
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  fs::path relative;
  std::size_t start = 0;
  // The bound includes size so the last part, which has no slash after it, is read too; after it,
  // start is size + 1 and the loop ends.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") relative /= part;
    start = end + 1;
  }
  return relative;
}

// Only plain files and folders are extracted; links and devices are refused.
bool IsPlainEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  // Attributes from systems other than Unix carry no file type, so such entries pass.
  if (system != ZIP_OPSYS_UNIX) return true;
  // Unix keeps the mode in the high 16 bits; a type of 0 means the archive recorded none.
  const mode_t type = (attributes >> 16) & S_IFMT;
  return type == 0 || type == S_IFREG || type == S_IFDIR;
}

// Compares whole path elements, not characters, so "/a/bc" does not count as inside "/a/b".
bool Inside(const fs::path& root, const fs::path& candidate) {
  auto rootPart = root.begin();
  auto part = candidate.begin();
  for (; rootPart != root.end(); ++rootPart, ++part)
    if (part == candidate.end() || *part != *rootPart) return false;
  return true;
}

struct Planned {
  zip_uint64_t index;
  fs::path target;
  bool folder;
};

// Everything of ExtractZip once the archive is open.
void Extract(zip_t* archive, const std::string& zipFile, const fs::path& folder,
             const ZipLimits& limits) {
  // The root is made canonical the same way as each target, so Inside compares like with like.
  const fs::path root = fs::weakly_canonical(fs::absolute(folder));
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries)
    throw ZipError(zipFile + " has too many entries");
  std::vector<Planned> plan;
  std::uint64_t declared = 0;

  // Every name is checked before the first byte is written: a hostile archive leaves nothing.
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!rawName) throw ZipError("An entry of " + zipFile + " has no readable name");
    const std::string name = rawName;
    const auto relative = RelativeTarget(name);
    if (!relative)
      throw ZipError("The entry '" + name + "' would be written outside " + folder.string());
    if (!IsPlainEntry(archive, index))
      throw ZipError("The entry '" + name + "' is a link or a special file");
    zip_stat_t entry;
    if (zip_stat_index(archive, index, 0, &entry) != 0 || !(entry.valid & ZIP_STAT_SIZE))
      throw ZipError("The entry '" + name + "' of " + zipFile + " cannot be read");
    // Each size is capped at maxTotalSize + 1 before it is added. The throw comes as soon as the
    // sum passes the limit, so declared never wraps around.
    declared += std::min<std::uint64_t>(entry.size, limits.maxTotalSize + 1);
    if (declared > limits.maxTotalSize)
      throw ZipError(zipFile + " is too large when unpacked (over " +
                     std::to_string(limits.maxTotalSize) + " bytes)");
    // A name that reduces to nothing, such as "./", counts toward the size but is not written.
    if (relative->empty()) continue;
    // A link already in the destination must not lead the entry elsewhere either.
    const fs::path target = fs::weakly_canonical(root / *relative);
    // A target that resolves to the root itself is refused, since a file cannot replace the
    // destination folder.
    if (!Inside(root, target) || target == root)
      throw ZipError("The entry '" + name + "' would be written outside " + folder.string());
    // The raw name decides folder or file, because RelativeTarget drops the trailing separator.
    const bool isFolder = name.back() == '/' || name.back() == '\\';
    plan.push_back({index, target, isFolder});
  }

  fs::create_directories(root);
  std::vector<char> buffer(1 << 16);
  std::uint64_t written = 0;
  for (const Planned& entry : plan) {
    if (entry.folder) {
      fs::create_directories(entry.target);
      continue;
    }
    fs::create_directories(entry.target.parent_path());
    std::unique_ptr<zip_file_t, EntryCloser> input(zip_fopen_index(archive, entry.index, 0));
    if (!input)
      throw ZipError("Cannot read " + entry.target.filename().string() + ": " +
                     zip_strerror(archive));
    std::ofstream output(entry.target, std::ios::binary | std::ios::trunc);
    if (!output) throw ZipError("Cannot write " + entry.target.string());
    for (;;) {
      const zip_int64_t got = zip_fread(input.get(), buffer.data(), buffer.size());
      if (got < 0)
        throw ZipError("Cannot read " + entry.target.filename().string() + ": " +
                       zip_file_strerror(input.get()));
      if (got == 0) break;
      written += static_cast<std::uint64_t>(got);
      // The count runs across all entries and is held to their declared total, not to each entry's
      // own size.
      if (written > declared) throw ZipError(zipFile + " unpacks to more than its entries declare");
      output.write(buffer.data(), got);
    }
    // Only a flush that fails reveals a write error in the bytes buffered so far.
    if (!output.flush()) throw ZipError("Cannot write " + entry.target.string());
  }
}

}  // namespace

void ExtractZip(const std::string& zipFile, const fs::path& folder, const ZipLimits& limits) {
  int code = 0;
  Archive archive(zip_open(zipFile.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    // The error code from zip_open is turned into libzip's message text before the error is
    // thrown.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError(zipFile + " is not a readable zip archive: " + text);
  }
  try {
    Extract(archive.get(), zipFile, folder, limits);
  } catch (const fs::filesystem_error& e) {
    // A name that is a file in one entry and a folder in another, a name too long, ...
    throw ZipError("Cannot unpack " + zipFile + ": " + e.what());
  }
}

}  // namespace varnel
