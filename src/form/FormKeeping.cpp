#include "form/FormKeeping.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/support/AtomicFile.h"
#include "platform/support/FileNames.h"

namespace varnel {
namespace {

constexpr const char* kMagic = "varnel recovery 1";

std::filesystem::path DataHome() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return data;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share";
  return std::filesystem::temp_directory_path();
}

// FNV-1a: the same path names the same file in every build.
std::uint64_t Checksum(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

FormKeeping& KeptForm() {
  static FormKeeping keeping;
  return keeping;
}

std::filesystem::path RecoveryFileFor(const std::filesystem::path& form) {
  const std::filesystem::path full = std::filesystem::absolute(form).lexically_normal();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(Checksum(full.string())));
  // The checksum tells forms apart; the name, cut short where the folder's names end, is for
  // the person who looks into the folder.
  const std::filesystem::path folder = DataHome() / "varnel";
  return folder / support::FitFileName(full.stem().string(), "-" + std::string(hex) + ".recovery",
                                       support::FileNameLimit(folder));
}

void WriteRecovery(const std::filesystem::path& file, const Recovery& recovery) {
  std::filesystem::create_directories(file.parent_path());
  std::string written = recovery.written;
  if (written.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    written = text;
  }
  support::WriteFileAtomically(file, std::string(kMagic) + "\n" + recovery.form.string() + "\n" +
                                         written + "\n" + recovery.block);
}

std::optional<Recovery> ReadRecovery(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string magic, form, written;
  if (!std::getline(in, magic) || magic != kMagic || !std::getline(in, form) ||
      !std::getline(in, written))
    return std::nullopt;
  std::ostringstream block;
  block << in.rdbuf();
  return Recovery{form, written, block.str()};
}

}  // namespace varnel
