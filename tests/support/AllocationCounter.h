#pragma once

#include <cstddef>

namespace KadroTest
{
// Counts heap allocations (malloc, calloc, realloc and the aligned forms,
// which operator new goes through) and frees (free, which operator delete
// goes through) made by the current thread while a ScopedAllocationCount is
// alive.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    std::size_t count() const noexcept;
    std::size_t frees() const noexcept;

    // False in sanitizer builds, where the sanitizer owns the allocator.
    static bool isAvailable() noexcept;
};
} // namespace KadroTest
