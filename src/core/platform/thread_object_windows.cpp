/*
 * Backs the per-thread slot with a Windows fiber-local index; the system hands a thread's non-null
 * value to the callback as that thread exits.
 */
#include <windows.h>

#include <new>

#include "core/platform/thread_object.hpp"

namespace vornex::platform {

ThreadSlot::ThreadSlot(void (*destroy)(void*))
    : index_(FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destroy))) {
    if (index_ == FLS_OUT_OF_INDEXES) throw std::bad_alloc();
}

void* ThreadSlot::Get() const {
    return FlsGetValue(index_);
}

void ThreadSlot::Set(void* value) const {
    FlsSetValue(index_, value);
}

}  // namespace vornex::platform
