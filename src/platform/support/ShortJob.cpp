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
// Below this, the pages under the first huge page are too few to be worth a block of their own.
constexpr std::uintptr_t kLowStretchWorthSkipping = std::uintptr_t{64} << 10;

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
  const auto first = reinterpret_cast<std::uintptr_t>(static_cast<void*>(grown));
  std::free(grown);
  const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = after & ~(kHugePage - 1);
  // Without transparent huge pages (or with them switched off) the advice fails and changes
  // nothing.
  if (end <= start || ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) != 0)
    return;

  // The heap begins wherever the kernel put it, so up to 2 MB of it lie below the first huge
  // page, and the job's first megabytes would be faulted in there page by page, a trap each
  // (a fill: 250 of its 650 traps on average). The heap's free space begins at `first`, where
  // a large block was just cut; the stretch from there to the first huge page is set aside as
  // one block that is never touched nor given back (address space only), so that allocations
  // begin on huge pages. Where the C library places that block elsewhere, it is freed again.
  if (first >= start || start - first < kLowStretchWorthSkipping) return;
  static void* belowFirstHugePage = nullptr;  // held for the process's life
  belowFirstHugePage = std::malloc(start - first);
  if (belowFirstHugePage != reinterpret_cast<void*>(first)) {
    std::free(belowFirstHugePage);
    belowFirstHugePage = nullptr;
  }
}

}  // namespace support
