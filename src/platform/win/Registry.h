// The registry, kept as one text file in the registry editor's export format:
//
//   REGEDIT4
//
//   [HKEY_USERS\.DEFAULT\Software]
//   "editAbout"="38"
//
// Key and value names compare without regard to case. Every read sees the file as it is now;
// every write takes a lock against other processes, re-reads the file, and replaces it
// atomically. A damaged file is reported, never silently overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace win {

class RegistryError : public varnel::Error {
 public:
  using varnel::Error::Error;
};

class Registry {
 public:
  explicit Registry(std::filesystem::path file);

  // $VARNEL_REGISTRY, else $XDG_CONFIG_HOME/varnel/registry.reg (~/.config when unset).
  static std::filesystem::path DefaultPath();
  // The registry of this process, at DefaultPath() as it is at the time of the call.
  static Registry Open() { return Registry(DefaultPath()); }

  const std::filesystem::path& Path() const { return file_; }

  // A string value; nullopt when the key or the value does not exist. A value stored as a
  // dword reads as its decimal text.
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
  // True when the key stands in the file (with or without values).
  bool KeyExists(std::string_view key) const;
  void WriteString(std::string_view key, std::string_view name, std::string_view value);
  std::optional<std::uint32_t> ReadDword(std::string_view key, std::string_view name) const;
  void WriteDword(std::string_view key, std::string_view name, std::uint32_t value);
  // True when the value existed.
  bool DeleteValue(std::string_view key, std::string_view name);

  struct Value {
    std::string name;  // empty for the key's default value ("@")
    std::string data;  // as written after '=': "\"text\"", "dword:0000002a", "hex:…"
    bool operator==(const Value&) const = default;
  };
  struct Key {
    std::string name;
    std::vector<Value> values;
    bool operator==(const Key&) const = default;
  };

  // The keys of a registry file's text, in the file's order. A damaged text throws
  // RegistryError naming `file` and the line.
  static std::vector<Key> Parse(std::string_view text, const std::filesystem::path& file);
  // The text of a registry file holding the keys, as every write leaves it.
  static std::string Text(const std::vector<Key>& keys);

 private:
  std::vector<Key> Load() const;
  template <class Change>
  void Modify(Change change);

  std::filesystem::path file_;
};

}  // namespace win
