#include "platform/memory_allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvel {

void keepFreedMemoryInProcess() {
#if defined(__GLIBC__)
    // Up to 64 MiB of free memory stays at the top of a heap; blocks under 32 MiB (the largest
    // threshold the allocator takes) come from the heaps rather than from their own mappings.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

} // namespace quorvel
