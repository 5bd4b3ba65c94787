/*
 * Turns passwords into the keys and salted hashes that form protection is checked against, and
 * keeps those hashes so they are worked out as rarely as possible. A 32-bit legacy key comes from
 * the password's UTF-16 units through two fixed tables. A salted hash digests salt plus input
 * once, then runs spinCount rounds over the digest and a little-endian round counter. Results go
 * into a per-process table of shared futures, so StartSaltedHash can run SHA-512 rounds on a
 * thread and SaltedHash later waits on that same future. RecallHash and RememberHash keep a small
 * file in the user's cache folder that seeds that table without running the rounds.
 */
#include "platform/word/PasswordHash.h"

// The compression function of SHA-512 is used on its own for the hash's rounds (one fixed
// block per round); the library marks the low-level digest interface as old, not as gone.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/support/AtomicFile.h"
#include "platform/support/Text.h"
#include "platform/support/UserFolders.h"
#include "platform/word/Errors.h"

namespace word::password {

namespace {

// Indexed by the number of bytes kept from the password minus one; gives the starting value of the
// key's high half.
constexpr std::array<std::uint16_t, 15> kInitialCode = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C,
                                                        0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139,
                                                        0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};

// Byte i of a password of `length` bytes uses row 15 - length + i, so a short password uses only
// the last rows; column b is XORed in when bit b of that byte is set, and bit 7 is never looked
// at.
constexpr std::uint16_t kMatrix[15][7] = {{0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09},
                                          {0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF},
                                          {0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0},
                                          {0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40},
                                          {0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5},
                                          {0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A},
                                          {0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9},
                                          {0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0},
                                          {0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC},
                                          {0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10},
                                          {0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168},
                                          {0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C},
                                          {0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD},
                                          {0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC},
                                          {0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4}};

// Decodes UTF-8 by the lead byte alone: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
// otherwise four. A sequence cut off at the end of the string yields whatever bits it got.
std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // Example: "é" is C3 A9, so extra = 1 and cp starts at 0x03; the loop below gives (0x03 << 6)
    // | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    ++i;
    for (; extra > 0 && i < utf8.size(); --extra, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
    out.push_back(cp);
  }
  return out;
}

}  // namespace

// Each code point becomes one or two 16-bit units, written low byte first.
std::string Utf16Le(const std::string& utf8Password) {
  std::string out;
  auto put = [&out](std::uint32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>((unit >> 8) & 0xFF));
  };
  for (char32_t cp : CodePoints(utf8Password)) {
    // Above the basic plane a surrogate pair is written. Example: U+1F600 minus 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00, so the bytes are 3D D8 00 DE.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::uint32_t LegacyKey(const std::string& utf8Password) {
  // Up to 15 UTF-16 units, each reduced to one byte: its low byte, or the high one when the
  // low byte is zero.
  const std::string units = Utf16Le(utf8Password);
  std::vector<std::uint8_t> bytes;
  // Stops after 15 bytes, so any longer password is cut to its first 15 units.
  for (std::size_t i = 0; i + 1 < units.size() && bytes.size() < 15; i += 2) {
    const auto low = static_cast<std::uint8_t>(units[i]);
    bytes.push_back(low != 0 ? low : static_cast<std::uint8_t>(units[i + 1]));
  }
  // An empty password gives key 0 without touching the tables.
  if (bytes.empty()) return 0;
  const std::size_t length = bytes.size();
  std::uint16_t high = kInitialCode[length - 1];
  for (std::size_t i = 0; i < length; ++i) {
    const auto& row = kMatrix[15 - length + i];
    for (int bit = 0; bit < 7; ++bit)
      if (bytes[i] & (1 << bit)) high ^= row[bit];
  }
  std::uint16_t low = 0;
  // The low half runs from the last byte to the first: each step rotates the value left within 15
  // bits, then XORs in the byte.
  for (std::size_t i = length; i-- > 0;)
    low = static_cast<std::uint16_t>((((low >> 14) & 1) | ((low << 1) & 0x7FFF)) ^ bytes[i]);
  // One last rotation folds in the byte count and a fixed constant.
  low = static_cast<std::uint16_t>((((low >> 14) & 1) | ((low << 1) & 0x7FFF)) ^ length ^ 0xCE4B);
  // The high half takes the upper 16 bits and the low half the lower 16.
  return (static_cast<std::uint32_t>(high) << 16) | low;
}

std::string LegacyKeyInput(const std::string& utf8Password) {
  const std::uint32_t key = LegacyKey(utf8Password);
  std::string bytes;  // little endian
  // The key's four bytes, lowest first; they then go through HexUpper and are encoded as UTF-16LE.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(key >> (8 * i)));
  return Utf16Le(support::HexUpper(bytes));
}

namespace {

// The first digest, of salt + input, through the generic interface.
std::string FirstDigest(const EVP_MD* md, const std::string& input, const std::string& salt) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestInit_ex(ctx.get(), md, nullptr);
  // The salt goes in before the input, so the two cannot be swapped without changing the digest.
  EVP_DigestUpdate(ctx.get(), salt.data(), salt.size());
  EVP_DigestUpdate(ctx.get(), input.data(), input.size());
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}

// The rounds of SHA-512, where each round hashes 68 bytes (the digest and the counter): one
// block, whose padding and length never change, given straight to the compression function.
// Nothing here takes a lock or touches the library's shared state, so a thread may run it
// while the process ends.
std::string Sha512Rounds(std::string digest, unsigned spinCount) {
  // One 128-byte block: bytes 0–63 hold the digest, 64–67 the counter, 68 the padding marker, and
  // the last two bytes the message length in bits.
  unsigned char block[SHA512_CBLOCK] = {};
  block[68] = 0x80;
  // 68 bytes is 544 bits, 0x0220, so these two bytes are 0x02 and 0x20; every other length byte
  // stays zero.
  block[SHA512_CBLOCK - 2] = (68 * 8) >> 8;
  block[SHA512_CBLOCK - 1] = (68 * 8) & 0xFF;
  // Expects the 64-byte SHA-512 first digest from FirstDigest.
  std::memcpy(block, digest.data(), SHA512_DIGEST_LENGTH);
  SHA512_CTX state;
  for (unsigned round = 0; round < spinCount; ++round) {
    // The round number, lowest byte first, as in the generic path's counter.
    block[64] = static_cast<unsigned char>(round);
    block[65] = static_cast<unsigned char>(round >> 8);
    block[66] = static_cast<unsigned char>(round >> 16);
    block[67] = static_cast<unsigned char>(round >> 24);
    // A fresh state and one transform over a block that already carries its padding give the full
    // SHA-512 of those 68 bytes.
    SHA512_Init(&state);
    SHA512_Transform(&state, block);
    // The eight state words are written back big-endian over bytes 0–63, becoming the next round's
    // digest; the counter bytes are rewritten at the start of each round.
    for (int word = 0; word < 8; ++word)
      for (int byte = 0; byte < 8; ++byte)
        block[word * 8 + byte] = static_cast<unsigned char>(state.h[word] >> (56 - 8 * byte));
  }
  digest.assign(reinterpret_cast<const char*>(block), SHA512_DIGEST_LENGTH);
  return digest;
}

// Compares ASCII text without regard to case and accepts both spellings.
bool IsSha512(const std::string& algorithm) {
  return support::SameTextAscii(algorithm, "SHA512") ||
         support::SameTextAscii(algorithm, "SHA-512");
}

std::string ComputeSaltedHash(const std::string& input, const std::string& salt, unsigned spinCount,
                              const std::string& algorithm) {
  // Fetched once for all rounds: looking a digest up by name costs as much as a round.
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(
      EVP_MD_fetch(nullptr, algorithm.c_str(), nullptr), EVP_MD_free);
  // An algorithm name the library does not know is an automation error here; StartSaltedHash
  // returns an empty result for it instead.
  if (!md) throw AutomationError("Unknown password hash algorithm " + algorithm);
  std::string digest = FirstDigest(md.get(), input, salt);
  if (IsSha512(algorithm)) return Sha512Rounds(std::move(digest), spinCount);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char buffer[EVP_MAX_MD_SIZE];
  unsigned length = static_cast<unsigned>(digest.size());
  std::memcpy(buffer, digest.data(), length);
  // With spinCount 0 the first digest is returned unchanged.
  for (unsigned round = 0; round < spinCount; ++round) {
    const unsigned char counter[4] = {
        static_cast<unsigned char>(round), static_cast<unsigned char>(round >> 8),
        static_cast<unsigned char>(round >> 16), static_cast<unsigned char>(round >> 24)};
    EVP_DigestInit_ex(ctx.get(), md.get(), nullptr);
    EVP_DigestUpdate(ctx.get(), buffer, length);
    EVP_DigestUpdate(ctx.get(), counter, 4);
    // The result overwrites the buffer it was read from, and `length` follows the digest size.
    EVP_DigestFinal_ex(ctx.get(), buffer, &length);
  }
  return std::string(reinterpret_cast<char*>(buffer), length);
}

// The component lifts and restores a form's protection many times in one session, with the
// same password against the same salt: each hash is worked out once per process, and one
// worked out ahead (StartSaltedHash) is waited for rather than worked out again.
class KnownHashes {
 public:
  // Returns an invalid future when nothing matches. A match may still be running on
  // StartSaltedHash's thread.
  std::shared_future<std::string> Find(const std::string& input, const std::string& salt,
                                       unsigned spinCount, const std::string& algorithm) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : known_)
      if (entry.spinCount == spinCount && entry.input == input && entry.salt == salt &&
          entry.algorithm == algorithm)
        return entry.hash;
    return {};
  }
  void Remember(const std::string& input, const std::string& salt, unsigned spinCount,
                const std::string& algorithm, std::shared_future<std::string> hash) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // At 16 entries the oldest, at the front, is dropped before the new one is added.
    if (known_.size() >= 16) known_.erase(known_.begin());  // a few at most; the newest last
    known_.push_back({input, salt, algorithm, spinCount, std::move(hash)});
  }

 private:
  struct Entry {
    std::string input, salt, algorithm;
    unsigned spinCount;
    std::shared_future<std::string> hash;
  };
  std::mutex mutex_;
  std::vector<Entry> known_;
};

KnownHashes& Known() {
  // A function-local static is built once, on first use, even when threads race to reach it.
  static KnownHashes known;
  return known;
}

}  // namespace

std::string SaltedHash(const std::string& input, const std::string& salt, unsigned spinCount,
                       const std::string& algorithm) {
  // get() blocks while the rounds of a hash started ahead are still running.
  if (auto hash = Known().Find(input, salt, spinCount, algorithm); hash.valid()) return hash.get();
  std::string hash = ComputeSaltedHash(input, salt, spinCount, algorithm);
  // A fulfilled promise puts the finished value into the same shared-future type as pending
  // entries, so Find has one kind of result.
  std::promise<std::string> done;
  done.set_value(hash);
  Known().Remember(input, salt, spinCount, algorithm, done.get_future().share());
  return hash;
}

PendingHash StartSaltedHash(const std::string& input, const std::string& salt, unsigned spinCount,
                            const std::string& algorithm) {
  // Only SHA-512 has a threaded path; for any other algorithm an empty PendingHash is returned.
  if (!IsSha512(algorithm)) return {};
  if (auto hash = Known().Find(input, salt, spinCount, algorithm); hash.valid())
    return PendingHash(std::move(hash));
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(
      EVP_MD_fetch(nullptr, algorithm.c_str(), nullptr), EVP_MD_free);
  if (!md) return {};
  // Only the rounds run on the thread: the generic interface stays on this one.
  std::string first = FirstDigest(md.get(), input, salt);
  std::shared_future<std::string> hash;
  try {
    // The first digest is moved into the task; launch::async makes it start on its own thread
    // rather than waiting for get().
    hash = std::async(std::launch::async, [first = std::move(first), spinCount]() mutable {
             return Sha512Rounds(std::move(first), spinCount);
           }).share();
  } catch (const std::system_error&) {  // no thread to be had: worked out when asked
    return {};
  }
  // Stored before the rounds finish, so a later SaltedHash with the same arguments waits on this
  // future instead of starting again.
  Known().Remember(input, salt, spinCount, algorithm, hash);
  return PendingHash(std::move(hash));
}

namespace {

constexpr std::size_t kRememberedHashes = 64;  // the newest; a user fills in a few forms

std::filesystem::path RememberedHashesFile() {
  const std::filesystem::path folder = support::UserCacheFolder();
  // An empty path means there is no cache folder, and both callers then do nothing.
  return folder.empty() ? folder : folder / "protection-hashes";
}

// One line per hash: the input's tag (the start of its SHA-256, so that the file holds no
// input), the algorithm, the rounds, the salt and the hash in base64.
std::string RememberedLine(const std::string& input, const std::string& salt, unsigned spinCount,
                           const std::string& algorithm) {
  // The tag is the first 8 of SHA-256's 32 bytes, given to HexUpper. The line ends in a space
  // after the salt, so a prefix match on it covers the tag, algorithm, rounds and salt as whole
  // fields.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return support::HexUpper(std::string(reinterpret_cast<const char*>(digest), 8)) + " " +
         support::UpperAscii(algorithm) + " " + std::to_string(spinCount) + " " +
         Base64Encode(salt) + " ";
}

std::vector<std::string> RememberedLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  // A missing or unreadable file reads as no lines; blank lines are dropped.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

bool RecallHash(const std::string& input, const std::string& salt, unsigned spinCount,
                const std::string& algorithm, const std::string& expectedHash) {
  const std::filesystem::path file = RememberedHashesFile();
  if (file.empty()) return false;
  // The whole line must match, the expected hash included, so a stored hash for different
  // arguments never counts.
  const std::string wanted =
      RememberedLine(input, salt, spinCount, algorithm) + Base64Encode(expectedHash);
  for (const std::string& line : RememberedLines(file)) {
    if (line != wanted) continue;
    std::promise<std::string> known;
    known.set_value(expectedHash);
    // On a match the expected hash goes into the per-process table, so SaltedHash with these
    // arguments returns it without running the rounds.
    Known().Remember(input, salt, spinCount, algorithm, known.get_future().share());
    return true;
  }
  return false;
}

void RememberHash(const std::string& input, const std::string& salt, unsigned spinCount,
                  const std::string& algorithm, const std::string& hash) {
  const std::filesystem::path file = RememberedHashesFile();
  if (file.empty()) return;
  const std::string key = RememberedLine(input, salt, spinCount, algorithm);
  const std::string entry = key + Base64Encode(hash);
  std::vector<std::string> lines;
  for (std::string& line : RememberedLines(file)) {
    if (line == entry) return;  // known already: the file is not written again
    // Lines for the same input, algorithm, rounds and salt but another hash are left out, so each
    // key keeps only its newest hash.
    if (line.rfind(key, 0) != 0) lines.push_back(std::move(line));
  }
  lines.push_back(entry);
  // Keeps the newest 64: with 65 lines, the first, oldest line is erased.
  if (lines.size() > kRememberedHashes)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kRememberedHashes));
  std::ostringstream text;
  for (const std::string& line : lines) text << line << "\n";
  try {
    std::error_code ignored;
    // A failure here is ignored; any failure to write the file is caught below.
    std::filesystem::create_directories(file.parent_path(), ignored);
    support::AtomicFile out(file);
    out.Write(text.str());
    out.Commit();
  } catch (const std::exception&) {  // a cache: a file that cannot be written is passed over
  }
}

std::string Base64Encode(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters for each 3 bytes and then a NUL, hence the extra byte.
  // Example: 5 bytes give 4 * 7 / 3 = 8, so 9 bytes are reserved and n is 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Base64Decode(const std::string& text) {
  std::string clean;
  // Whitespace anywhere in the text is skipped before decoding.
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean.push_back(c);
  // The decoder takes only whole groups of four characters.
  if (clean.size() % 4 != 0) throw varnel::Error("not base64 text: " + text);
  std::string out(clean.size() / 4 * 3, '\0');
  // Returns -1 for characters outside the alphabet. Otherwise each group counts as three bytes,
  // padding included.
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) throw varnel::Error("not base64 text: " + text);
  std::size_t size = static_cast<std::size_t>(n);
  // Each trailing '=' removes one byte from that count. Example: "YWI=" decodes to a count of 3
  // with one '=', giving 2 bytes.
  for (std::size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

std::string RandomBytes(std::size_t count) {
  std::string out(count, '\0');
  // RAND_bytes returns 1 only when it filled the whole buffer.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw varnel::Error("no random bytes available");
  return out;
}

}  // namespace word::password
