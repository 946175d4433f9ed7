#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// With glibc the C heap can be replaced by defining malloc and company in the
// program; the definitions below forward to glibc's own entry points. Under a
// sanitizer the sanitizer owns the heap, so only operator new is counted there.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VELMORA_COUNT_C_HEAP 1
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* p, std::size_t size);
    void __libc_free(void* p);
}
#else
#define VELMORA_COUNT_C_HEAP 0
#endif

namespace
{

std::atomic<long> allocations{0};
std::atomic<int> counting{0};
thread_local long threadAllocations = 0;

void countHeapCall() noexcept
{
    ++threadAllocations;
    if (counting.load(std::memory_order_relaxed) > 0)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

// The heap itself, uncounted.
void* rawAllocate(std::size_t size) noexcept
{
#if VELMORA_COUNT_C_HEAP
    return __libc_malloc(size);
#else
    return std::malloc(size);
#endif
}

void rawFree(void* p) noexcept
{
#if VELMORA_COUNT_C_HEAP
    __libc_free(p);
#else
    std::free(p);
#endif
}

void* allocate(std::size_t size)
{
    countHeapCall();
    if (void* p = rawAllocate(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    countHeapCall();
    rawFree(p);
}

} // namespace

#if VELMORA_COUNT_C_HEAP
extern "C"
{
    void* malloc(std::size_t size) noexcept
    {
        countHeapCall();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        countHeapCall();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size) noexcept
    {
        countHeapCall();
        return __libc_realloc(p, size);
    }

    void free(void* p) noexcept
    {
        if (p == nullptr)
            return;
        countHeapCall();
        __libc_free(p);
    }
}
#endif

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

namespace velmora::testing
{

ScopedAllocationCount::ScopedAllocationCount() noexcept
    : start(allocations.load())
{
    counting.fetch_add(1);
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting.fetch_sub(1);
}

long ScopedAllocationCount::count() const noexcept
{
    return allocations.load() - start;
}

long allocationsOnThisThread() noexcept
{
    return threadAllocations;
}

bool countsTheCHeap() noexcept
{
    return VELMORA_COUNT_C_HEAP != 0;
}

} // namespace velmora::testing
