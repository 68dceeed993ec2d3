#pragma once
// Allocation for the few large buffers that are filled at once (a provider list answer as it
// arrives, the texts and entries of a cached list): backed by transparent huge pages where the
// system offers them, since faulting such a buffer in page by page costs more than filling it.

#include <cstddef>
#include <new>
#include <string_view>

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

// Bytes appended once and read many times, on a large allocation.
class LargeText {
public:
    LargeText() = default;
    ~LargeText();
    LargeText(LargeText&& other) noexcept;
    LargeText& operator=(LargeText&& other) noexcept;

    void reserve(std::size_t capacity);
    void append(std::string_view text);
    void append(const char* data, std::size_t size) { append(std::string_view(data, size)); }
    std::size_t size() const { return size_; }
    const char* data() const { return data_; }
    std::string_view view() const { return std::string_view(data_, size_); }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vornex
