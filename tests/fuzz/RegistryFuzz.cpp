// The registry file as it is read (any text: it is a file the user may edit), and the
// promises of its writer: a file that reads is written back as one that reads the same keys and
// values, and a write keeps every other value.
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/win/Registry.h"

namespace {

namespace fs = std::filesystem;
using win::Registry;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fs::path file = fuzz::ScratchFolder() / "registry.reg";
  std::vector<Registry::Key> keys;
  try {
    keys = Registry::Parse(text, file);
  } catch (const win::RegistryError&) {
    return 0;  // reported as damaged: the file is left alone
  }
  const std::string written = Registry::Text(keys);
  fuzz::Check(Registry::Parse(written, file) == keys, "the written file reads other keys");

  // Reading values out of the file, and one write into it.
  fuzz::WriteBytes(file, data, size);
  Registry registry(file);
  std::size_t asked = 0;
  for (const Registry::Key& key : keys) {
    for (const Registry::Value& value : key.values) {
      if (++asked > 8) break;
      const auto string = registry.ReadString(key.name, value.name);
      const auto dword = registry.ReadDword(key.name, value.name);
      fuzz::Check(!dword || string == std::to_string(*dword), "a dword reads as other text");
    }
  }
  registry.WriteString("HKEY_USERS\\.DEFAULT\\Software", "editAbout", "38\"\\");
  fuzz::Check(registry.ReadString("HKEY_USERS\\.DEFAULT\\Software", "editAbout") == "38\"\\",
              "a written value reads back otherwise");
  std::size_t before = 0, after = 0;
  for (const Registry::Key& key : keys) before += key.values.size();
  const std::vector<Registry::Key> rewritten = [&] {
    std::ifstream in(file, std::ios::binary);
    return Registry::Parse(std::string(std::istreambuf_iterator<char>(in), {}), file);
  }();
  for (const Registry::Key& key : rewritten) after += key.values.size();
  fuzz::Check(after == before || after == before + 1, "a write lost or added other values");
  return 0;
}
