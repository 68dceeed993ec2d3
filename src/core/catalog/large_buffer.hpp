#pragma once
// Allocation for the few large buffers that are filled at once (the texts and entries of a cached
// provider list): backed by transparent huge pages where the system offers them, since faulting
// such a buffer in page by page costs more than filling it.

#include <cstddef>
#include <new>

namespace vornex {

void* allocateLarge(std::size_t bytes);
void freeLarge(void* pointer, std::size_t bytes) noexcept;

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(allocateLarge(count * sizeof(T))); }
    void deallocate(T* pointer, std::size_t count) noexcept { freeLarge(pointer, count * sizeof(T)); }
    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

}  // namespace vornex
