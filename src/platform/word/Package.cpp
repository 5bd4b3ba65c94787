#include "platform/word/Package.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/support/AtomicFile.h"
#include "platform/support/Text.h"

namespace word {

namespace fs = std::filesystem;

namespace {

std::function<void(const fs::path&)>& BeforeRenameHook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

std::string Quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

std::string ZipErrorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// Entry names are part names: relative, forward slashes, no "." or ".." segments.
bool SafeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos || name.find(':') != std::string::npos)
    return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string segment = name.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

std::uint32_t DosTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  if (local.tm_year < 80) return (1 << 21) | (1 << 16);  // 1980-01-01, the earliest DOS date
  return static_cast<std::uint32_t>(((local.tm_year - 80) << 25) | ((local.tm_mon + 1) << 21) |
                                    (local.tm_mday << 16) | (local.tm_hour << 11) |
                                    (local.tm_min << 5) | (local.tm_sec / 2));
}

void Put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A size or an offset in a field of the zip format that holds `bits` bits: the package is not
// written when a value does not fit (the zip64 extension is not written, and a part that large
// would be refused when the package is read anyway).
std::uint32_t Field(std::uint64_t value, int bits, const char* what) {
  if (value >> bits)
    throw PackageError(std::string(what) + " (" + std::to_string(value) +
                       ") does not fit the zip format's " + std::to_string(bits) + "-bit field");
  return static_cast<std::uint32_t>(value);
}

// Raw deflate (as zip stores it) of a whole part, at the fastest level: markup compresses well
// at any level, and a changed part is compressed on every save while the person waits (on a
// form of 2.5 MB of markup the next levels take half as long again for 2% less).
struct Compressed {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};
Compressed Deflate(const std::string& data) {
  const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(1), libdeflate_free_compressor);
  if (!compressor) throw PackageError("cannot start the compressor");
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), data.size());
  Compressed out{std::make_unique_for_overwrite<char[]>(bound), 0};
  out.size = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                         out.bytes.get(), bound);
  if (out.size == 0) throw PackageError("cannot compress a part");
  return out;
}

std::uint32_t Crc32(const char* data, std::size_t size, std::uint32_t crc = 0) {
  return libdeflate_crc32(crc, data, size);
}

// The head of a part compressed in two: a raw deflate stream that ends on a byte boundary
// without a final block (a sync flush), so that another stream can follow it. zlib, because it
// can leave a stream unfinished; the tail goes through Deflate.
std::string DeflateUnfinished(const std::string& data) {
  if (data.size() > std::numeric_limits<uInt>::max()) throw PackageError("a part is too large");
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw PackageError("cannot start the compressor");
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_SYNC_FLUSH);
  const bool complete = result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (!complete) throw PackageError("cannot compress a part");
  return out;
}

}  // namespace

struct Package::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

Package::~Package() = default;

void Package::SetBeforeRenameHook(std::function<void(const fs::path&)> hook) {
  BeforeRenameHook() = std::move(hook);
}

std::unique_ptr<Package> Package::Open(const fs::path& path, const PackageLimits& limits) {
  std::error_code error;
  if (!fs::exists(path, error))
    throw PackageError("cannot open " + Quoted(path) + ": the file does not exist");
  if (!fs::is_regular_file(path, error))
    throw PackageError("cannot open " + Quoted(path) + ": not a regular file");
  const auto fileSize = fs::file_size(path, error);
  if (error) throw PackageError("cannot open " + Quoted(path) + ": " + error.message());
  if (fileSize > limits.maxTotalSize)
    throw PackageError("cannot open " + Quoted(path) + ": the file is too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackageError("cannot open " + Quoted(path) + ": " + std::strerror(errno));
  // In one read: a character-wise copy of a large form costs as much as inflating it.
  std::string bytes(static_cast<std::size_t>(fileSize), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad() || in.gcount() != static_cast<std::streamsize>(bytes.size()) ||
      in.peek() != std::ifstream::traits_type::eof())
    throw PackageError("cannot read " + Quoted(path) + " (it changed while it was read)");
  return FromBytes(path, std::move(bytes), limits);
}

std::unique_ptr<Package> Package::FromBytes(const fs::path& path, std::string bytes,
                                            const PackageLimits& limits) {
  if (bytes.size() > limits.maxTotalSize)
    throw PackageError("cannot open " + Quoted(path) + ": the file is too large");
  std::unique_ptr<Package> package(new Package());
  package->path_ = path;
  try {
    package->Load(std::move(bytes), limits);
  } catch (const PackageError& e) {
    throw PackageError("cannot open " + Quoted(path) + ": " + e.Message());
  }
  return package;
}

std::unique_ptr<Package> Package::Create(std::uint32_t dosTime) {
  std::unique_ptr<Package> package(new Package());
  package->fixedTime_ = dosTime;
  return package;
}

std::uint32_t Package::DosDateTime(int year, int month, int day, int hour, int minute) {
  return static_cast<std::uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                                    (hour << 11) | (minute << 5));
}

void Package::Load(std::string bytes, const PackageLimits& limits) {
  // libzip takes no bytes at all for an empty archive; a form file is never empty.
  if (bytes.empty()) throw PackageError("the file is empty (0 bytes): not a .docx form");
  bytes_ = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
  if (!source) throw PackageError(ZipErrorText(&error));
  auto archive = std::make_unique<Archive>();
  archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive->zip) {
    zip_source_free(source);
    throw PackageError("not a .docx package (not a valid zip archive: " + ZipErrorText(&error) +
                       ")");
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries)
    throw PackageError("the archive has too many entries");
  std::vector<Entry> entries;
  std::map<std::string, std::size_t> byName;
  std::set<std::string> lowerNames;
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive->zip, static_cast<zip_uint64_t>(i), 0, &st) != 0)
      throw PackageError("unreadable entry " + std::to_string(i));
    const std::string name = st.name ? st.name : "";
    if (!SafeName(name)) throw PackageError("the entry name \"" + name + "\" escapes the package");
    if (!lowerNames.insert(support::LowerAscii(name)).second)
      throw PackageError("the entry \"" + name + "\" appears twice");
    if (st.encryption_method != ZIP_EM_NONE)
      throw PackageError("the entry \"" + name + "\" is encrypted");
    if (st.size > limits.maxPartSize)
      throw PackageError("the entry \"" + name + "\" is too large (" + std::to_string(st.size) +
                         " bytes uncompressed)");
    total += st.size;
    if (total > limits.maxTotalSize)
      throw PackageError("the entries are too large together (zip bomb?)");
    Entry entry;
    entry.name = name;
    entry.index = i;
    entry.size = st.size;
    entry.compSize = st.comp_size;
    entry.crc = st.crc;
    entry.method = st.comp_method;
    entry.dosTime = DosTime(st.mtime);
    if (name.back() == '/') continue;  // folder entries carry nothing
    byName[name] = entries.size();
    entries.push_back(std::move(entry));
  }
  archive_ = std::move(archive);
  entries_ = std::move(entries);
  byName_ = std::move(byName);
  changed_ = false;
}

const Package::Entry* Package::Find(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

bool Package::Has(const std::string& name) const {
  return Find(name) != nullptr;
}

std::uint64_t Package::Size(const std::string& name) const {
  const Entry* entry = Find(name);
  if (!entry) throw PackageError(Quoted(path_) + " has no part \"" + name + "\"");
  return entry->replaced   ? entry->replaced->size()
         : entry->deflated ? entry->deflated->size
                           : entry->size;
}

std::string Package::Read(const std::string& name) const {
  std::string data(Size(name), '\0');
  ReadInto(name, data.data());
  return data;
}

std::string Package::RawBytes(const Entry& entry) const {
  zip_file_t* file =
      zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(entry.index), ZIP_FL_COMPRESSED);
  if (!file) throw PackageError(Quoted(path_) + ": cannot read the part \"" + entry.name + "\"");
  std::string data(entry.compSize, '\0');
  std::uint64_t done = 0;
  while (done < entry.compSize) {
    const zip_int64_t got = zip_fread(file, data.data() + done, entry.compSize - done);
    if (got <= 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  zip_fclose(file);
  if (done != entry.compSize)
    throw PackageError(Quoted(path_) + ": the part \"" + entry.name + "\" is damaged");
  return data;
}

void Package::Unpack(const std::string& name, std::string_view raw, std::uint16_t method,
                     std::uint64_t size, std::uint32_t crc, char* out) const {
  auto damaged = [&](const std::string& reason) {
    return PackageError(Quoted(path_) + ": the part \"" + name + "\" is damaged (" + reason + ")");
  };
  if (method == ZIP_CM_STORE) {
    if (raw.size() != size) throw damaged("its size is not the declared size");
    std::memcpy(out, raw.data(), raw.size());
  } else {
    // One decompressor per thread, kept: setting one up costs as much as inflating a small
    // part, and a reader of many forms inflates a few parts of each.
    thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
        decompressor(nullptr, libdeflate_free_decompressor);
    if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
    if (!decompressor) throw PackageError("cannot start the decompressor");
    std::size_t got = 0;
    switch (libdeflate_deflate_decompress(decompressor.get(), raw.data(), raw.size(), out, size,
                                          &got)) {
      case LIBDEFLATE_SUCCESS:
        if (got != size) throw damaged("it is shorter than declared");
        break;
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        throw damaged("it is longer than declared");
      default:
        throw damaged("the compressed data is invalid");
    }
  }
  if (Crc32(out, size) != crc) throw damaged("its checksum does not match");
}

void Package::ReadInto(const std::string& name, char* out) const {
  const Entry* entry = Find(name);
  if (!entry) throw PackageError(Quoted(path_) + " has no part \"" + name + "\"");
  if (entry->replaced) {
    std::memcpy(out, entry->replaced->data(), entry->replaced->size());
    return;
  }
  if (entry->deflated) {
    const Deflated& part = *entry->deflated;
    return Unpack(name, part.bytes, ZIP_CM_DEFLATE, part.size, part.crc, out);
  }
  if (entry->method == ZIP_CM_STORE || entry->method == ZIP_CM_DEFLATE) {
    // The two methods of every .docx: inflated here in one call, into exactly the declared
    // size (the size that was capped), and checked against the entry's checksum.
    return Unpack(name, RawBytes(*entry), entry->method, entry->size, entry->crc, out);
  }
  // Any other method is left to libzip.
  zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(entry->index), 0);
  if (!file)
    throw PackageError(Quoted(path_) + ": cannot read the part \"" + name + "\" (" +
                       zip_strerror(archive_->zip) + ")");
  std::uint64_t done = 0;
  bool failed = false;
  while (done < entry->size) {
    const zip_int64_t got = zip_fread(file, out + done, entry->size - done);
    if (got <= 0) {
      failed = true;
      break;
    }
    done += static_cast<std::uint64_t>(got);
  }
  char extra;
  // More data than the directory declares is refused: the declared size is what was capped.
  if (!failed && zip_fread(file, &extra, 1) != 0) failed = true;
  const std::string reason = failed ? zip_file_strerror(file) : "";
  zip_fclose(file);
  if (failed)
    throw PackageError(Quoted(path_) + ": the part \"" + name + "\" is damaged (" +
                       (reason.empty() ? "it cannot be read" : reason) + ")");
}

Package::Entry& Package::EntryToWrite(const std::string& name) {
  auto it = byName_.find(name);
  if (it == byName_.end()) {
    Entry entry;
    entry.name = name;
    entry.dosTime = fixedTime_ ? *fixedTime_ : DosTime(std::time(nullptr));
    it = byName_.emplace(name, entries_.size()).first;
    entries_.push_back(std::move(entry));
  }
  changed_ = true;
  return entries_[it->second];
}

void Package::Write(const std::string& name, std::string bytes) {
  Entry& entry = EntryToWrite(name);
  entry.deflated.reset();
  entry.replaced = std::move(bytes);
}

void Package::WriteDeflated(const std::string& name, Deflated part) {
  Entry& entry = EntryToWrite(name);
  entry.replaced.reset();
  entry.deflated = std::move(part);
}

Package::Deflated Package::DeflateInTwo(const std::function<std::string()>& head,
                                        const std::function<std::string()>& tail) {
  std::string headText, headBytes;
  std::exception_ptr failed;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        headText = head();
        headBytes = DeflateUnfinished(headText);
      } catch (...) {
        failed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {  // no thread to be had: all on this one
    const std::string whole = head() + tail();
    const Compressed packed = Deflate(whole);
    return {std::string(packed.bytes.get(), packed.size), Crc32(whole.data(), whole.size()),
            whole.size()};
  }
  std::string tailText;
  Compressed tailBytes;
  try {
    tailText = tail();
    tailBytes = Deflate(tailText);
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  if (failed) std::rethrow_exception(failed);
  Deflated part;
  part.size = headText.size() + tailText.size();
  part.crc = Crc32(tailText.data(), tailText.size(), Crc32(headText.data(), headText.size()));
  part.bytes.reserve(headBytes.size() + tailBytes.size);
  part.bytes.append(headBytes).append(tailBytes.bytes.get(), tailBytes.size);
  return part;
}

std::string Package::BuildArchive() const {
  std::string out;
  out.reserve(bytes_.size() + 4096);
  std::string central;
  for (const Entry& entry : entries_) {
    std::uint32_t crc = entry.crc;
    std::uint64_t size = entry.size;
    std::uint16_t method = entry.method;
    Compressed deflated;
    std::string raw;
    std::string_view data;
    if (entry.deflated) {
      crc = entry.deflated->crc;
      size = entry.deflated->size;
      method = ZIP_CM_DEFLATE;
      data = entry.deflated->bytes;
    } else if (entry.replaced) {
      const std::string& plain = *entry.replaced;
      crc = Crc32(plain.data(), plain.size());
      size = plain.size();
      method = ZIP_CM_DEFLATE;
      deflated = Deflate(plain);
      data = std::string_view(deflated.bytes.get(), deflated.size);
    } else {
      raw = RawBytes(entry);  // the part's compressed bytes exactly as they were read
      data = raw;
    }
    const std::uint32_t offset = Field(out.size(), 32, "the offset of a part");
    const std::uint32_t compressedSize = Field(data.size(), 32, "a compressed part's size");
    const std::uint32_t plainSize = Field(size, 32, "a part's size");
    const std::uint32_t nameSize = Field(entry.name.size(), 16, "the length of a part's name");
    // The fields from "version needed" to the extra-field length are the same in the local
    // header and in the central directory.
    auto common = [&](std::string& to) {
      Put16(to, 20);
      Put16(to, 0x0800);  // names are UTF-8
      Put16(to, method);
      Put32(to, entry.dosTime);
      Put32(to, crc);
      Put32(to, compressedSize);
      Put32(to, plainSize);
      Put16(to, nameSize);
      Put16(to, 0);
    };
    Put32(out, 0x04034b50);
    common(out);
    out += entry.name;
    out += data;

    Put32(central, 0x02014b50);
    Put16(central, 20);  // made by
    common(central);
    Put16(central, 0);  // comment length
    Put16(central, 0);  // disk number
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, offset);
    central += entry.name;
  }
  const std::uint32_t centralOffset = Field(out.size(), 32, "the offset of the central directory");
  const std::uint32_t centralSize = Field(central.size(), 32, "the central directory's size");
  const std::uint32_t count = Field(entries_.size(), 16, "the number of parts");
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count);
  Put16(out, count);
  Put32(out, centralSize);
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

// What cannot be built, or would not open again, is refused with the same words: neither
// leaves the target's file.
PackageError Package::Unwritable(const fs::path& target, const PackageError& why) {
  return PackageError("cannot save " + Quoted(target) + ": what would be written could not " +
                      "be opened again: " + why.Message() + "; the file is left as it was");
}

std::string Package::ArchiveFor(const fs::path& target) const {
  try {
    return BuildArchive();
  } catch (const PackageError& e) {
    throw Unwritable(target, e);
  }
}

void Package::SaveAs(const fs::path& path) {
  std::string archive = ArchiveFor(path);
  // The file it was read from, given the bytes it holds already, is not written again: a form
  // that a check or a closed window left as it was keeps its file (on a read-only medium too).
  if (path == path_ && archive == bytes_) {
    changed_ = false;
    return;
  }
  std::unique_ptr<Package> written = WriteArchive(path, std::move(archive));
  // What was written is now the package as read: untouched from here on. (The zip reader
  // points into the bytes, which a swap of the strings does not move.)
  bytes_.swap(written->bytes_);
  archive_.swap(written->archive_);
  entries_.swap(written->entries_);
  byName_.swap(written->byName_);
  changed_ = false;
  path_ = path;
}

void Package::SaveCopyAs(const fs::path& path) const {
  WriteArchive(path, ArchiveFor(path));
}

std::unique_ptr<Package> Package::WriteArchive(const fs::path& target, std::string archive) const {
  // A file without write permission is read-only, also for a user whom the system would let
  // replace it (the folder stays writable, and root passes every access check).
  struct stat current;
  if (stat(target.c_str(), &current) == 0 &&
      ((current.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
    throw PackageError("cannot save " + Quoted(target) + ": the file is read-only");
  // What is written must open again, within the limits any opening of it keeps: it is read
  // back before it is written, and the file is left as it was when it would not be.
  std::unique_ptr<Package> written(new Package());
  try {
    written->Load(std::move(archive), PackageLimits{});
  } catch (const PackageError& e) {
    throw Unwritable(target, e);
  }
  try {
    support::AtomicFile file(target);
    file.Write(written->bytes_);
    file.Commit(BeforeRenameHook());
  } catch (const std::system_error& e) {
    throw PackageError("cannot save " + Quoted(target) + ": " + e.what());
  }
  written->path_ = target;
  return written;
}

}  // namespace word
