/*
 * Tunes glibc's allocator for large buffers and samples the process's resident memory, live
 * allocations and thread count, each through whatever interface the build's platform offers; a
 * field with no source stays zero.
 */
#include "platform/Allocator.h"

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif
#if defined(__APPLE__)
#include <mach/mach.h>
#include <malloc/malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the address sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__;
// either sets the same flag.
#define QUILLON_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_ASAN 1
#endif
#if defined(QUILLON_ASAN)
// The sanitizer runtime's own count; its header does not ship with every compiler.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quillon::platform {

void tuneAllocatorForLargeBuffers() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
    // Blocks under 256 << 20 = 268,435,456 bytes come from the heap rather than a fresh mapping,
    // and free memory at the heap's top goes back to the system only past 512 MiB, so freed
    // buffers are reused.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

MemoryUse currentMemoryUse() {
    MemoryUse use;
#if defined(__APPLE__)
    mach_task_basic_info_data_t info{};
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info),
                  &count) == KERN_SUCCESS) {
        use.residentBytes = info.resident_size;
    }
    thread_act_array_t threads = nullptr;
    mach_msg_type_number_t threadCount = 0;
    // task_threads hands back a port right for each thread and an array allocated in this task;
    // both are released so that sampling does not leak them.
    if (task_threads(mach_task_self(), &threads, &threadCount) == KERN_SUCCESS) {
        use.threads = threadCount;
        for (mach_msg_type_number_t i = 0; i < threadCount; ++i) {
            mach_port_deallocate(mach_task_self(), threads[i]);
        }
        vm_deallocate(mach_task_self(), reinterpret_cast<vm_address_t>(threads),
                      threadCount * sizeof(thread_act_t));
    }
#elif defined(__linux__)
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long size = 0;
        unsigned long resident = 0;
        if (std::fscanf(statm, "%lu %lu", &size, &resident) == 2) {
            // statm's second field counts resident pages: 1000 pages of 4096 bytes give 4,096,000
            // bytes.
            use.residentBytes = resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        }
        std::fclose(statm);
    }
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned long threads = 0;
            if (std::sscanf(line, "Threads: %lu", &threads) == 1) {
                use.threads = threads;
                break;
            }
        }
        std::fclose(status);
    }
#endif
#if defined(QUILLON_ASAN)
    use.allocatedBytes = __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    // In-use heap chunks plus mmapped blocks, so buffers above the mapping threshold count too.
    use.allocatedBytes = info.uordblks + info.hblkhd;
#elif defined(__APPLE__)
    malloc_statistics_t stats{};
    // A null zone asks for the totals of all zones together.
    malloc_zone_statistics(nullptr, &stats);
    use.allocatedBytes = stats.size_in_use;
#endif
    return use;
}

}  // namespace quillon::platform
