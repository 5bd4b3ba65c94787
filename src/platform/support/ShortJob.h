#pragma once

namespace support {

// Tunes the C library of this process for one job of a few megabytes that ends with the
// process: a command of the host program (open a form, write it, save it), a reader of the
// receiving office's collection.
//
// Every first touch of a page of memory is a trap into the kernel, and on a virtual machine a
// trap costs microseconds: a fill of a nomination form with 200 positions touched about 1,300
// pages of heap and mapped memory one by one, a quarter of its time. So:
// - memory is taken from the heap in one growth of 16 MB, which the kernel is asked to back
//   with huge pages where it has them (one trap for 2 MB), and the job's allocations begin at
//   the first of them rather than in the heap's unaligned start;
// - the large strings of a document (its parts, their text when saved) come from that heap
//   too, instead of being mapped afresh and given back for each one;
// - what is freed stays in the process for the next allocation.
// A huge page is backed whole at its first touch, so the process may hold up to 16 MB more
// than it used; where the kernel has no huge page, memory is faulted in page by page as before. And
// the local time zone is named once (TZ), so that the C library does not look at /etc/localtime
// again for each local time it works out: the same zone as without it.
//
// Only for a process of its own: a long-lived one (a window, the macros' host) keeps the
// defaults. Call it before the job allocates.
void TuneForShortJob();

}  // namespace support
