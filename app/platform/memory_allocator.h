#pragma once

namespace quorvel {

// Keeps freed memory in the process instead of handing it back to the system at once. The
// allocator's defaults return every large free block and trim each thread's heap as soon as it
// shrinks, so the database thread paid for page faults and TLB flushes on every outbox write and
// walk. Once per process, before the first threads start.
void keepFreedMemoryInProcess();

} // namespace quorvel
