/*
 * Keeps a growable, move-only text in blocks from operator new below kHugePage and from the
 * platform's huge-aligned memory from there up. Nothing records which was used, so each release
 * works it out again from capacity_ + kPadding. Capacity therefore changes only together with the
 * block.
 */
#include "core/base/large_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/platform/memory.hpp"

namespace vornex {
namespace {

using platform::kHugePage;

std::size_t roundedUp(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* allocateLarge(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    void* pointer = platform::AllocateHugeAligned(roundedUp(bytes));
    if (!pointer) throw std::bad_alloc();
    return pointer;
}

// `bytes` must be the unrounded size given to allocateLarge, as it alone picks the matching
// deallocator.
void freeLarge(void* pointer, std::size_t bytes) noexcept {
    if (bytes < kHugePage)
        ::operator delete(pointer);
    else
        platform::FreeHugeAligned(pointer);
}

LargeText::~LargeText() {
    if (data_) freeLarge(data_, capacity_ + kPadding);
}

LargeText::LargeText(LargeText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

LargeText& LargeText::operator=(LargeText&& other) noexcept {
    if (this != &other) {
        if (data_) freeLarge(data_, capacity_ + kPadding);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void LargeText::reserve(std::size_t capacity) {
    // Testing data_ makes reserve(0) on an empty text still allocate a block.
    if (capacity <= capacity_ && data_) return;
    // Allocating before freeing leaves the text intact if this throws.
    char* grown = static_cast<char*>(allocateLarge(capacity + kPadding));
    if (size_) std::memcpy(grown, data_, size_);
    if (data_) freeLarge(data_, capacity_ + kPadding);
    data_ = grown;
    capacity_ = capacity;
}

void LargeText::grow(std::size_t more) {
    // Doubling keeps repeated small appends from copying each time; an empty text asked for 10
    // bytes reserves 4106.
    reserve(std::max(capacity_ * 2, size_ + more + 4096));
}

}  // namespace vornex
