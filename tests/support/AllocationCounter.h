#pragma once

namespace velmora::testing
{

// Counts heap calls made on any thread while a ScopedAllocationCount is
// alive. The test binary that links AllocationCounter.cpp replaces the global
// operator new and delete to do so and, where the C library lets a program
// replace them (glibc), malloc, calloc, realloc and free as well: containers
// that take their memory from the C heap are counted too. Releasing memory
// counts as a heap call like taking it; a null pointer released does not.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

    long count() const noexcept;

private:
    long start = 0;
};

// Heap calls made so far by the calling thread (counted always).
long allocationsOnThisThread() noexcept;

// True when malloc, calloc, realloc and free are counted in this build, not
// only operator new and delete.
bool countsTheCHeap() noexcept;

} // namespace velmora::testing
