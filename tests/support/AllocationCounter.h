#pragma once

namespace velmora::testing
{

// Counts heap allocations made on any thread while a ScopedAllocationCount
// is alive. The test binary that links AllocationCounter.cpp replaces the
// global operator new to do so.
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

// Heap allocations made so far by the calling thread (counted always).
long allocationsOnThisThread() noexcept;

} // namespace velmora::testing
