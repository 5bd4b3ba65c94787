#include "platform/win/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/support/AtomicFile.h"
#include "platform/support/Text.h"

namespace win {
namespace fs = std::filesystem;
namespace {

// A control character that a quoted text on one line cannot carry (a tab between the quotes
// reads back as it was).
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
  });
}

// A text between quotes, '\\' and '"' escaped.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A string value's data: between quotes, or, when it holds a line break or another control
// character that a quoted line cannot carry, as the format's hex form of a string (hex(1):
// its bytes and a closing zero), which reads back byte for byte.
std::string StringData(std::string_view text) {
  if (!HasControl(text)) return Quote(text);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "hex(1):";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
    out += ',';
  }
  return out + "00";
}

// The bytes of hex data ("hex:" or "hex(N):" then two-digit bytes separated by commas);
// nullopt when the data is not of that form.
std::optional<std::string> HexBytes(std::string_view data) {
  const std::size_t colon = data.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string out;
  std::string_view rest = data.substr(colon + 1);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.size() < 2 || !std::isxdigit(static_cast<unsigned char>(rest[0])) ||
        !std::isxdigit(static_cast<unsigned char>(rest[1])))
      return std::nullopt;
    out.push_back(static_cast<char>(std::stoi(std::string(rest.substr(0, 2)), nullptr, 16)));
    rest.remove_prefix(2);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.empty()) {
      if (rest.front() != ',') return std::nullopt;
      rest.remove_prefix(1);
    }
  }
  return out;
}

// Reads a quoted string starting at text[pos] (which is '"'); advances pos past the closing
// quote. nullopt when the string is not closed.
std::optional<std::string> Unquote(std::string_view text, std::size_t& pos) {
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\\' && pos + 1 < text.size()) {
      out.push_back(text[++pos]);
    } else {
      out.push_back(c);
    }
  }
  return std::nullopt;
}

bool IsValueData(std::string_view data) {
  if (data.size() >= 2 && data.front() == '"') {
    std::size_t pos = 0;
    return Unquote(data, pos) && pos == data.size();
  }
  if (data.starts_with("dword:")) {
    const auto digits = data.substr(6);
    return digits.size() == 8 && std::all_of(digits.begin(), digits.end(), [](char c) {
             return std::isxdigit(static_cast<unsigned char>(c));
           });
  }
  return data.starts_with("hex");
}

class FileLock {
 public:
  explicit FileLock(const fs::path& file) {
    fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
      throw RegistryError("The registry file " + file.string() + " cannot be locked for writing.");
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

Registry::Registry(fs::path file) : file_(std::move(file)) {}

fs::path Registry::DefaultPath() {
  if (const char* explicitPath = std::getenv("VARNEL_REGISTRY"); explicitPath && *explicitPath)
    return explicitPath;
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  } else {
    config = fs::temp_directory_path();
  }
  return config / "varnel" / "registry.reg";
}

std::vector<Registry::Key> Registry::Load() const {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    if (!fs::exists(file_)) return {};
    throw RegistryError("The registry file " + file_.string() + " cannot be read.");
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw RegistryError("The registry file " + file_.string() + " cannot be read.");
  return Parse(text, file_);
}

std::vector<Registry::Key> Registry::Parse(std::string_view content, const fs::path& file) {
  std::vector<Key> keys;
  std::string pending;  // a hex value continued over several lines ends them with '\'
  int lineNo = 0;
  bool headerSeen = false;
  auto damaged = [&](const std::string& why) {
    return RegistryError("The registry file " + file.string() + " is damaged (line " +
                         std::to_string(lineNo) + ": " + why + "); it was left unchanged.");
  };
  // Lines end with '\n' (a carriage return before it is trimmed); a last line may lack it.
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (lineNo == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    std::string text = support::Trim(pending + support::Trim(line));
    if (!text.empty() && text.back() == '\\' && !text.starts_with("[")) {
      text.pop_back();
      pending = text;
      continue;
    }
    pending.clear();
    if (text.empty() || text.front() == ';') continue;
    if (!headerSeen) {
      if (text != "REGEDIT4" && text != "Windows Registry Editor Version 5.00")
        throw damaged("the first line must be REGEDIT4");
      headerSeen = true;
      continue;
    }
    if (text.front() == '[') {
      if (text.back() != ']' || text.size() < 3) throw damaged("a key name is not closed by ']'");
      keys.push_back({text.substr(1, text.size() - 2), {}});
      continue;
    }
    if (keys.empty()) throw damaged("a value stands before the first key");
    std::string name;
    std::size_t pos = 0;
    if (text.front() == '@') {
      pos = 1;
    } else if (text.front() == '"') {
      auto unquoted = Unquote(text, pos);
      if (!unquoted) throw damaged("a value name is not closed by '\"'");
      name = *unquoted;
    } else {
      throw damaged("a line is neither a key nor a value");
    }
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size() || text[pos] != '=') throw damaged("'=' is missing after a value name");
    std::string data = support::Trim(std::string_view(text).substr(pos + 1));
    if (!IsValueData(data)) throw damaged("a value is neither a string, a dword nor hex data");
    keys.back().values.push_back({name, data});
  }
  if (!pending.empty()) throw damaged("the file ends inside a value");
  return keys;
}

std::string Registry::Text(const std::vector<Key>& keys) {
  std::string out = "REGEDIT4\n";
  for (const Key& key : keys) {
    out += "\n[" + key.name + "]\n";
    for (const Value& value : key.values)
      out += (value.name.empty() ? std::string("@") : Quote(value.name)) + '=' + value.data + '\n';
  }
  return out;
}

template <class Change>
void Registry::Modify(Change change) {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  FileLock lock(file_);
  std::vector<Key> keys = Load();
  if (!change(keys)) return;

  try {
    support::WriteFileAtomically(file_, Text(keys));
  } catch (const std::system_error& e) {
    throw RegistryError("The registry file " + file_.string() + " cannot be written: " + e.what());
  }
}

namespace {

// The value a read finds: a key may stand more than once in a hand-edited file, and the later
// value wins, as on import. A write changes that same value.
template <class Keys>
auto* FindValue(Keys& keys, std::string_view key, std::string_view name) {
  decltype(&keys.front().values.front()) found = nullptr;
  for (auto& k : keys) {
    if (!support::SameTextAscii(k.name, key)) continue;
    for (auto& v : k.values)
      if (support::SameTextAscii(v.name, name)) found = &v;
  }
  return found;
}

void SetValue(std::vector<Registry::Key>& keys, std::string_view key, std::string_view name,
              std::string data) {
  if (HasControl(key) || key.empty() || support::Trim(key) != key)
    throw RegistryError(
        "A registry key name cannot be empty, begin or end with a blank, or hold "
        "a line break or another control character.");
  // A line break would end the name's line; the file's format has no escape for it.
  if (HasControl(name))
    throw RegistryError(
        "A registry value name cannot hold a line break or another control "
        "character.");
  if (Registry::Value* value = FindValue(keys, key, name)) {
    value->data = std::move(data);
    return;
  }
  Registry::Key* target = nullptr;
  for (auto& k : keys)
    if (support::SameTextAscii(k.name, key)) target = &k;
  if (!target) target = &keys.emplace_back(Registry::Key{std::string(key), {}});
  target->values.push_back({std::string(name), std::move(data)});
}

}  // namespace

bool Registry::KeyExists(std::string_view key) const {
  const auto keys = Load();
  return std::any_of(keys.begin(), keys.end(),
                     [&](const Key& k) { return support::SameTextAscii(k.name, key); });
}

std::optional<std::string> Registry::ReadString(std::string_view key, std::string_view name) const {
  const auto keys = Load();
  const Value* value = FindValue(keys, key, name);
  if (!value) return std::nullopt;
  if (value->data.front() == '"') {
    std::size_t pos = 0;
    return Unquote(value->data, pos);
  }
  if (value->data.starts_with("dword:"))
    return std::to_string(std::stoul(value->data.substr(6), nullptr, 16));
  // A string in hex form: its bytes up to the closing zero.
  if (value->data.starts_with("hex(1):")) {
    std::optional<std::string> bytes = HexBytes(value->data);
    if (bytes && !bytes->empty() && bytes->back() == '\0') bytes->pop_back();
    return bytes;
  }
  return std::nullopt;
}

void Registry::WriteString(std::string_view key, std::string_view name, std::string_view value) {
  Modify([&](std::vector<Key>& keys) {
    SetValue(keys, key, name, StringData(value));
    return true;
  });
}

std::optional<std::uint32_t> Registry::ReadDword(std::string_view key,
                                                 std::string_view name) const {
  const auto keys = Load();
  const Value* value = FindValue(keys, key, name);
  if (!value || !value->data.starts_with("dword:")) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(value->data.substr(6), nullptr, 16));
}

void Registry::WriteDword(std::string_view key, std::string_view name, std::uint32_t value) {
  char data[16];
  std::snprintf(data, sizeof data, "dword:%08x", value);
  Modify([&](std::vector<Key>& keys) {
    SetValue(keys, key, name, data);
    return true;
  });
}

bool Registry::DeleteValue(std::string_view key, std::string_view name) {
  bool existed = false;
  Modify([&](std::vector<Key>& keys) {
    for (auto& k : keys) {
      if (!support::SameTextAscii(k.name, key)) continue;
      const auto removed = std::erase_if(
          k.values, [&](const Value& v) { return support::SameTextAscii(v.name, name); });
      existed = existed || removed > 0;
    }
    return existed;
  });
  return existed;
}

}  // namespace win
