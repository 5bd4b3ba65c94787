// The fuzz targets without libFuzzer: every seed, then a fixed number of deterministic
// mutations of them (a fixed-seed generator; the same inputs on every run and machine), so
// that any compiler builds them and the test suite runs them in a bounded number of inputs.
//
//   fuzz_replay_NAME [--mutations N] [--seed S] FILE_OR_FOLDER...
//
// A crash, a failed check or an escaping exception ends the run; the input is written to
// "fuzz-failure-NAME" in the working folder and named on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {
namespace fs = std::filesystem;

// SplitMix64: small, and the same sequence whatever the standard library.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. bound-1 (bound > 0).
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

struct Seed {
  std::string name;
  std::string bytes;
};

// What is being run, for the crash report (read by a signal handler: plain data only).
const char* currentName = "";
std::size_t currentMutation = 0;
const std::string* currentInput = nullptr;
char failureFile[4096] = "fuzz-failure";

void WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, text, size);
    if (wrote <= 0) return;
    text += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}
void Say(const char* text) {
  WriteAll(2, text, std::strlen(text));
}

// Names the input and keeps it; async-signal-safe.
void ReportCurrent() {
  Say("varnel fuzz replay: failed on ");
  Say(currentName);
  if (currentMutation > 0) {
    char number[32];
    int at = sizeof number - 1;
    number[at] = '\0';
    for (std::size_t n = currentMutation; n > 0 && at > 0; n /= 10)
      number[--at] = static_cast<char>('0' + n % 10);
    Say(", mutation ");
    Say(number + at);
  }
  Say("; the input is in ");
  Say(failureFile);
  Say("\n");
  if (!currentInput) return;
  const int fd = ::open(failureFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  WriteAll(fd, currentInput->data(), currentInput->size());
  ::close(fd);
}

void OnFatalSignal(int signal) {
  ReportCurrent();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Run(const std::string& input) {
  currentInput = &input;
  try {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  } catch (const std::exception& e) {
    Say("varnel fuzz replay: an exception escaped: ");
    Say(e.what());
    Say("\n");
    ReportCurrent();
    std::exit(1);
  }
}

void AddSeeds(const fs::path& path, std::vector<Seed>& seeds) {
  if (fs::is_directory(path)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) AddSeeds(file, seeds);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "varnel fuzz replay: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  seeds.push_back({path.string(), std::string(std::istreambuf_iterator<char>(in), {})});
}

constexpr std::uint8_t kInterestingBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '<',  '>', '"',  '&',
                                              '=',  '/',  ';',  '#',  '\n', '\r', ' ', '\\', '['};
constexpr std::uint32_t kInterestingWords[] = {0,          1,          0x7F,       0x80,
                                               0xFF,       0xFFFF,     0x7FFFFFFF, 0x80000000,
                                               0xFFFFFFFF, 0x04034b50, 0x02014b50, 0x06054b50};

// One input made from `base` by one to four changes of the kinds a byte-level fuzzer makes.
std::string Mutate(const std::string& base, const std::vector<Seed>& seeds, Generator& random,
                   std::size_t maxSize) {
  std::string out = base;
  const std::size_t changes = 1 + random.Below(4);
  for (std::size_t n = 0; n < changes; ++n) {
    const std::size_t size = out.size();
    const std::size_t at = size ? random.Below(size) : 0;
    const std::size_t span = 1 + random.Below(std::min<std::size_t>(64, size ? size - at : 1));
    switch (random.Below(10)) {
      case 0:  // flip a bit
        if (size) out[at] = static_cast<char>(out[at] ^ (1 << random.Below(8)));
        break;
      case 1:  // any byte
        if (size) out[at] = static_cast<char>(random.Below(256));
        break;
      case 2:  // a byte that means something to a parser
        if (size)
          out[at] = static_cast<char>(kInterestingBytes[random.Below(sizeof kInterestingBytes)]);
        break;
      case 3:  // drop a stretch
        if (size) out.erase(at, span);
        break;
      case 4: {  // insert bytes
        std::string bytes(1 + random.Below(16), '\0');
        for (char& c : bytes) c = static_cast<char>(random.Below(256));
        out.insert(at, bytes);
        break;
      }
      case 5:  // repeat a stretch elsewhere
        if (size) out.insert(random.Below(size + 1), out.substr(at, span));
        break;
      case 6:  // a 16- or 32-bit field with a telling value
        if (size >= 4) {
          const std::uint32_t value = kInterestingWords[random.Below(std::size(kInterestingWords))];
          const std::size_t width = random.Below(2) ? 4 : 2;
          const std::size_t place = random.Below(size - width + 1);
          for (std::size_t i = 0; i < width; ++i)
            out[place + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        break;
      case 7: {  // a stretch of another seed
        const std::string& other = seeds[random.Below(seeds.size())].bytes;
        if (other.empty()) break;
        const std::size_t from = random.Below(other.size());
        const std::size_t length =
            1 + random.Below(std::min<std::size_t>(256, other.size() - from));
        out.replace(at, size ? span : 0, other, from, length);
        break;
      }
      case 8:  // cut off the end
        out.resize(at);
        break;
      default:  // copy a stretch over another place
        if (size) {
          const std::string piece = out.substr(at, span);
          const std::size_t place = random.Below(size);
          out.replace(place, std::min(piece.size(), size - place), piece);
        }
        break;
    }
    if (out.size() > maxSize) out.resize(maxSize);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mutations = 0;
  std::uint64_t seed = 1;
  std::vector<Seed> seeds;
  const std::string program = fs::path(argv[0]).filename().string();
  const std::string prefix = "fuzz_replay_";
  const std::string name = program.starts_with(prefix) ? program.substr(prefix.size()) : program;
  std::snprintf(failureFile, sizeof failureFile, "fuzz-failure-%s", name.c_str());
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--mutations" && i + 1 < argc) {
      mutations = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
    } else if (argument == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      AddSeeds(argument, seeds);
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "usage: %s [--mutations N] [--seed S] FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, OnFatalSignal);
  LLVMFuzzerInitialize(&argc, &argv);

  std::size_t largest = 0;
  for (const Seed& s : seeds) {
    currentName = s.name.c_str();
    largest = std::max(largest, s.bytes.size());
    Run(s.bytes);
  }
  Generator random(seed);
  for (std::size_t n = 1; n <= mutations; ++n) {
    const Seed& base = seeds[(n - 1) % seeds.size()];
    currentName = base.name.c_str();
    currentMutation = n;
    const std::string input = Mutate(base.bytes, seeds, random, 2 * largest + 1024);
    Run(input);
  }
  std::printf("%s: %zu inputs (%zu seeds, %zu mutations), no failure\n", name.c_str(),
              seeds.size() + mutations, seeds.size(), mutations);
  return 0;
}
