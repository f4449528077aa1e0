#pragma once

#include <cstddef>

namespace quillon::platform {

// Asks the C library's allocator to keep large buffers in the heap and reuse their pages,
// instead of mapping, faulting in and unmapping fresh ones for every file a scan reads. Does
// nothing where the allocator has no such settings (anything but glibc). Call once, early.
void tuneAllocatorForLargeBuffers();

// What the process holds now, for soak runs and benchmarks: resident pages, and the bytes its
// live allocations take as the allocator counts them (a sanitizer's own count under one), and
// its threads.
// Zero where the system does not tell.
struct MemoryUse {
    std::size_t residentBytes = 0;
    std::size_t allocatedBytes = 0;
    std::size_t threads = 0;  // the process's threads
};
MemoryUse currentMemoryUse();

}  // namespace quillon::platform
