// An OOXML package (.docx) held in memory: the zip's raw bytes stay as read, parts are
// inflated on demand, and saving copies every untouched part's compressed bytes unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/word/Errors.h"

namespace word {

// Caps against hostile packages (zip bombs, absurd entry counts).
struct PackageLimits {
  std::uint64_t maxPartSize = 256ull << 20;
  std::uint64_t maxTotalSize = 1ull << 30;
  std::size_t maxEntries = 20000;
};

class Package {
 public:
  // Reads and checks the whole archive; throws PackageError naming the file on any fault.
  static std::unique_ptr<Package> Open(const std::filesystem::path& path,
                                       const PackageLimits& limits = {});
  // The same of a file's bytes read already (a private copy of a form that is only read): the
  // package is named `path` in its messages and saves there, but nothing is read from it.
  static std::unique_ptr<Package> FromBytes(const std::filesystem::path& path, std::string bytes,
                                            const PackageLimits& limits = {});
  // An empty package to be filled with Write and saved with SaveAs. Its parts carry the given
  // DOS date and time, so that the same parts always give the same bytes.
  static std::unique_ptr<Package> Create(std::uint32_t dosTime);
  // The DOS date-time field of a zip entry (local time, two-second steps).
  static std::uint32_t DosDateTime(int year, int month, int day, int hour = 0, int minute = 0);
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  bool Has(const std::string& name) const;
  // The uncompressed bytes of a part (a part given by Write returns what was written).
  std::string Read(const std::string& name) const;
  // The same into memory of the caller's, which must hold Size(name) bytes: a large part read
  // this way is written once, where it is used, instead of being copied there.
  std::uint64_t Size(const std::string& name) const;
  void ReadInto(const std::string& name, char* out) const;
  // Replaces or adds a part; it is compressed again at the next save.
  void Write(const std::string& name, std::string bytes);

  // A part compressed already (raw deflate, as the archive keeps it).
  struct Deflated {
    std::string bytes;
    std::uint32_t crc = 0;   // of the uncompressed bytes
    std::uint64_t size = 0;  // uncompressed
  };
  // Replaces or adds a part that is written as it stands at the next save.
  void WriteDeflated(const std::string& name, Deflated part);
  // Makes a part of two stretches and compresses it on two threads at once: `head` is made
  // and compressed on a second thread while this one makes and compresses `tail`. The result
  // is one deflate stream (the head's stretch ends on a byte boundary without finishing it).
  // Without a second thread both are made and compressed here.
  static Deflated DeflateInTwo(const std::function<std::string()>& head,
                               const std::function<std::string()>& tail);
  bool Changed() const { return changed_; }

  // Writes the package atomically: a temporary file beside the target, flushed to disk, then
  // renamed over it. Over the file it was read from, bytes for bytes what that file held, it
  // writes nothing. What would be written is first opened as a package again; a package that
  // would not open (a part over the limits, a size beyond the zip format's fields) is refused
  // with PackageError. On any failure the target is untouched and no temporary file is left.
  void SaveAs(const std::filesystem::path& path);
  // The same into another file; this package keeps its file and its changes, unsaved.
  void SaveCopyAs(const std::filesystem::path& path) const;

  // Called between the flushed temporary file and the rename (fault-injection point).
  static void SetBeforeRenameHook(std::function<void(const std::filesystem::path& temp)> hook);

 private:
  struct Entry {
    std::string name;
    std::int64_t index = -1;  // in the archive as read; -1 for a part added since
    std::uint64_t size = 0;
    std::uint64_t compSize = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint32_t dosTime = 0;
    std::optional<std::string> replaced;
    std::optional<Deflated> deflated;
  };
  struct Archive;

  Package() = default;
  void Load(std::string bytes, const PackageLimits& limits);
  std::string BuildArchive() const;
  // The archive as it would be written to `target`, or the PackageError that says why it cannot.
  std::string ArchiveFor(const std::filesystem::path& target) const;
  static PackageError Unwritable(const std::filesystem::path& target, const PackageError& why);
  // Opens the archive built as a package (refusing what would not open), and writes it to
  // `target` atomically; returns the package written.
  std::unique_ptr<Package> WriteArchive(const std::filesystem::path& target,
                                        std::string archive) const;
  // The compressed bytes of a part as the archive holds them.
  std::string RawBytes(const Entry& entry) const;
  Entry& EntryToWrite(const std::string& name);
  // Inflates (or copies) a stored or deflated part's bytes into `out`, checking its size and
  // checksum.
  void Unpack(const std::string& name, std::string_view raw, std::uint16_t method,
              std::uint64_t size, std::uint32_t crc, char* out) const;
  const Entry* Find(const std::string& name) const;

  std::filesystem::path path_;
  std::string bytes_;
  std::unique_ptr<Archive> archive_;
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> byName_;
  bool changed_ = false;
  std::optional<std::uint32_t> fixedTime_;
};

}  // namespace word
