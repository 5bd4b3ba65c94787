#include "ShortJob.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace support {

namespace {

constexpr std::size_t kHeapGrowth = std::size_t{16} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void TuneForShortJob() {
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the C library accepts
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_TOP_PAD, static_cast<int>(kHeapGrowth));
  if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 1);

  // Grow the heap now, while nothing lies in the new part, and mark the huge pages within it
  // before any of them is touched. (The block is written through a volatile pointer so that
  // the compiler keeps the allocation.)
  const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  void* volatile grown = std::malloc(kHeapGrowth / 2);
  std::free(grown);
  const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = after & ~(kHugePage - 1);
  // Without transparent huge pages (or with them switched off) the advice fails and changes
  // nothing.
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace support
