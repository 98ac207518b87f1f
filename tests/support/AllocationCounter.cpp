/*
 * Replaces the C allocation functions with versions that forward to glibc's internal entry points
 * and count each call on a thread where a ScopedAllocationCount is alive. The counters are
 * thread_local, so a scope sees only its own thread's calls. Sanitizer builds leave the allocator
 * alone, and isAvailable then reports false.
 */
#include "support/AllocationCounter.h"
#include "support/SanitizerBuild.h"

#include <cstddef>
#include <cstdlib>

#if KADRO_SANITIZER_BUILD
 #define KADRO_COUNT_ALLOCATIONS 0 // the sanitizers own the allocator
#else
 #define KADRO_COUNT_ALLOCATIONS 1
#endif

#if KADRO_COUNT_ALLOCATIONS
// The test binary stands in front of the C library's allocator so that a
// test can see whether code allocates. Every call is passed on unchanged.
extern "C"
{
// glibc's own allocator entry points, which the replacements call so that they do not recurse into
// themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

#endif

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t releases = 0;

inline void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}

inline void noteFree (const void* pointer) noexcept
{
    // free(nullptr) is not counted as a release.
    if (counting && pointer != nullptr)
        ++releases;
}
} // namespace

#if KADRO_COUNT_ALLOCATIONS
extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size)
{
    // Each realloc call counts as one allocation, whatever the pointer or size.
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    // aligned_alloc and memalign both go to glibc's memalign.
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void free (void* pointer)
{
    noteFree (pointer);
    __libc_free (pointer);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace KadroTest
{
// Starting a scope resets both counts to zero for this thread.
ScopedAllocationCount::ScopedAllocationCount()
{
    allocations = 0;
    releases = 0;
    counting = true;
}

// Stops counting; the totals stay until the next scope starts.
ScopedAllocationCount::~ScopedAllocationCount() { counting = false; }

std::size_t ScopedAllocationCount::count() const noexcept { return allocations; }

std::size_t ScopedAllocationCount::frees() const noexcept { return releases; }

bool ScopedAllocationCount::isAvailable() noexcept { return KADRO_COUNT_ALLOCATIONS != 0; }
} // namespace KadroTest
