#pragma once

namespace velmora::validation
{

// Heap allocations made so far by the calling thread, whatever allocated
// them: our code, the framework inside the plug-in or the C++ library.
long allocationsOnThisThread() noexcept;

// False in builds where the allocator belongs to a sanitizer: nothing is
// counted there.
bool allocationsAreCounted() noexcept;

} // namespace velmora::validation
