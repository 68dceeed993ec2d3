#pragma once
// Allocation for the few large buffers that are filled at once (a provider list answer as it
// arrives, the texts and entries of a cached list): backed by transparent huge pages where the
// system offers them, since faulting such a buffer in page by page costs more than filling it.

#include <cstddef>
#include <cstring>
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

// Bytes appended once and read many times, on a large allocation. At least kPadding allocated
// bytes always follow the text, so that a JSON answer can be parsed where it lies (simdjson reads
// up to 64 bytes past the end, whatever they hold). They are left untouched: writing them would
// fault in the last page of a reservation that is never filled.
class LargeText {
public:
    static constexpr std::size_t kPadding = 64;

    LargeText() = default;
    ~LargeText();
    LargeText(LargeText&& other) noexcept;
    LargeText& operator=(LargeText&& other) noexcept;

    void reserve(std::size_t capacity);
    void append(std::string_view text) {
        if (text.size() > capacity_ - size_) grow(text.size());
        copySmall(data_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    void append(const char* data, std::size_t size) { append(std::string_view(data, size)); }
    // For a writer filling the text in place: room for `bytes` more after it, then `extend` by
    // what was written there.
    char* room(std::size_t bytes) {
        if (bytes > capacity_ - size_) grow(bytes);
        return data_ + size_;
    }
    void extend(std::size_t bytes) { size_ += bytes; }
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }
    const char* data() const { return data_; }
    std::string_view view() const { return std::string_view(data_, size_); }
    operator std::string_view() const { return view(); }

private:
    void grow(std::size_t more);
    // Catalogue texts are mostly short: fixed-size copies inline, where a call would cost more.
    static void copySmall(char* to, const char* from, std::size_t size) {
        if (size >= 8 && size <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + size - 8, from + size - 8, 8);
        } else if (size >= 4 && size < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + size - 4, from + size - 4, 4);
        } else if (size > 16 && size <= 32) {
            std::memcpy(to, from, 16);
            std::memcpy(to + size - 16, from + size - 16, 16);
        } else if (size != 0) {
            std::memcpy(to, from, size);
        }
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vornex
