// Password hashes of document protection: the 32-bit legacy key of older word processors and
// the salted, iterated hash that current ones store (the legacy key's hex text is the input).
#pragma once

#include <cstdint>
#include <future>
#include <string>

namespace word::password {

// The 32-bit legacy key of a UTF-8 password (0 for the empty password).
std::uint32_t LegacyKey(const std::string& utf8Password);

// The salted hash as the current word processor writes it: the digest of salt + the legacy
// key's text, then `spinCount` rounds of digest(previous + round number, 4 bytes little endian).
// `algorithm` is an OpenSSL digest name ("SHA512", "SHA1", ...). Raw bytes in and out. The
// last few results are kept for the process: asking again for the same hash costs nothing.
std::string SaltedHash(const std::string& input, const std::string& salt, unsigned spinCount,
                       const std::string& algorithm);

// A salted hash being worked out on a thread of its own (StartSaltedHash), which SaltedHash
// waits for when asked for the same hash. The owner's scope bounds the thread: the destructor
// waits for it, on every way out of that scope.
class PendingHash {
 public:
  PendingHash() = default;
  explicit PendingHash(std::shared_future<std::string> hash) : hash_(std::move(hash)) {}
  ~PendingHash() { Wait(); }
  PendingHash(PendingHash&&) = default;
  PendingHash& operator=(PendingHash&& other) {
    Wait();
    hash_ = std::move(other.hash_);
    return *this;
  }
  PendingHash(const PendingHash&) = delete;
  PendingHash& operator=(const PendingHash&) = delete;
  void Wait() {
    if (hash_.valid()) hash_.wait();
  }

 private:
  std::shared_future<std::string> hash_;
};

// Starts working out SaltedHash(input, salt, spinCount, algorithm) on a thread of its own, so
// that the caller can go on with other work. Only SHA-512 is worked out ahead (the form the
// component writes); for others, or without a thread, nothing starts and SaltedHash works the
// hash out when asked.
[[nodiscard]] PendingHash StartSaltedHash(const std::string& input, const std::string& salt,
                                          unsigned spinCount, const std::string& algorithm);

// Hashes remembered for this user between processes, for an input that is no secret (the
// component's own password, which every copy of it holds): a form lifted and protected again
// keeps its salt, so after its first lift none of its later ones works out the rounds again.
// Kept in $VARNEL_CACHE_DIR, else $XDG_CACHE_HOME/varnel, else ~/.cache/varnel
// (protection-hashes). A file that cannot be read or written is passed over.
//
// Recall: when the file says that `input` over this salt gives `expectedHash` (the hash the
// document holds), that hash is what SaltedHash answers in this process; true then. A
// remembered hash that differs from the document's is never used (it is worked out instead),
// so a damaged file cannot refuse the right password.
bool RecallHash(const std::string& input, const std::string& salt, unsigned spinCount,
                const std::string& algorithm, const std::string& expectedHash);
void RememberHash(const std::string& input, const std::string& salt, unsigned spinCount,
                  const std::string& algorithm, const std::string& hash);

// The input the current word processor hashes for a password: the legacy key's bytes (little
// endian) as upper-case hex text in UTF-16LE.
std::string LegacyKeyInput(const std::string& utf8Password);

// A password's UTF-16LE bytes (the input of the ISO form).
std::string Utf16Le(const std::string& utf8Password);

std::string Base64Encode(const std::string& bytes);
// Throws varnel::Error on text that is not base64.
std::string Base64Decode(const std::string& text);

// Fresh random bytes.
std::string RandomBytes(std::size_t count);

}  // namespace word::password
