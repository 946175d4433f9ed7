#include "AudioThreadAllocations.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_COUNT_ALLOCATIONS 0
#else
#define VELMORA_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local long threadAllocations = 0;
} // namespace

#if VELMORA_COUNT_ALLOCATIONS && defined(__GLIBC__)
// The C library's allocator is counted, so that the framework's own buffers
// (which call malloc directly) count as well as operator new (which ends in
// malloc). The loaded plug-in resolves these names to the program's.
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* p, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* p);

    void* malloc(std::size_t size)
    {
        ++threadAllocations;
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        ++threadAllocations;
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        ++threadAllocations;
        return __libc_realloc(p, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        ++threadAllocations;
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        ++threadAllocations;
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }

    void free(void* p)
    {
        __libc_free(p);
    }
}
#elif VELMORA_COUNT_ALLOCATIONS
// Elsewhere operator new is counted.
void* operator new(std::size_t size)
{
    ++threadAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace velmora::validation
{

long allocationsOnThisThread() noexcept
{
    return threadAllocations;
}

bool allocationsAreCounted() noexcept
{
    return VELMORA_COUNT_ALLOCATIONS != 0;
}

} // namespace velmora::validation
