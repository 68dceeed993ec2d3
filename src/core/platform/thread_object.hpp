#pragma once
// One object per thread, made at its first use on that thread and destroyed when the thread ends.
// On Windows not a thread_local: mingw-w64 can free a thread_local's storage before its destructor
// runs at thread exit (GCC bug 80816), so the object lives on the heap behind a fiber-local slot.

namespace vornex::platform {

#ifdef _WIN32
// A per-thread pointer whose `destroy` runs on it when its thread ends.
class ThreadSlot {
public:
    explicit ThreadSlot(void (*destroy)(void*));
    void* Get() const;
    void Set(void* value) const;

private:
    unsigned long index_;
};
#endif

template <class T>
T& ThreadObject() {
#ifdef _WIN32
    static const ThreadSlot slot([](void* object) { delete static_cast<T*>(object); });
    void* object = slot.Get();
    if (object == nullptr) {
        object = new T();
        slot.Set(object);
    }
    return *static_cast<T*>(object);
#else
    thread_local T object;
    return object;
#endif
}

}  // namespace vornex::platform
