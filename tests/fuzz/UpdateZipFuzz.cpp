// The update's downloaded archive (any bytes: it comes from the network), unpacked as the
// update unpacks it: nothing may land outside the folder, and nothing but plain files and
// folders may appear in it.
#include <string>
#include <system_error>

#include "FuzzSupport.h"
#include "platform/Error.h"
#include "platform/word/UnzipArchive.h"

namespace {
namespace fs = std::filesystem;

// Far below the product's cap: an input must not cost the fuzzer a gigabyte of writing.
constexpr varnel::ZipLimits kLimits{1 << 22, 512};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path scratch = fuzz::ScratchFolder();
  const fs::path zip = scratch / "update.zip";
  const fs::path folder = scratch / "unpacked";
  fuzz::WriteBytes(zip, data, size);
  try {
    varnel::ExtractZip(zip.string(), folder, kLimits);
  } catch (const varnel::Error&) {
    // Refused or failed: reported to the user, the update does not go on.
  }
  std::error_code ec;
  std::uintmax_t bytes = 0;
  for (auto it = fs::recursive_directory_iterator(scratch, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const fs::file_status status = fs::symlink_status(path, ec);
    fuzz::Check(path == zip || path == folder || path.string().starts_with(folder.string() + "/"),
                "an entry was written outside the folder");
    fuzz::Check(fs::is_regular_file(status) || fs::is_directory(status),
                "an entry is neither a plain file nor a folder");
    if (fs::is_regular_file(status) && path != zip) bytes += fs::file_size(path, ec);
  }
  fuzz::Check(!ec, "the unpacked folder cannot be listed");
  fuzz::Check(bytes <= kLimits.maxTotalSize, "the archive unpacked beyond its limit");
  fs::remove_all(folder, ec);
  return 0;
}
