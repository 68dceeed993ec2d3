#pragma once
// The App's leaf locks with Clang's thread-safety annotations: a build with -Wthread-safety checks
// that every field marked GUARDED_BY is touched only with its lock held. Other compilers see plain
// mutexes.

#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define VORNEX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VORNEX_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VORNEX_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VORNEX_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VORNEX_THREAD_ANNOTATION(guarded_by(x))
#define ACQUIRE(...) VORNEX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VORNEX_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VORNEX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VORNEX_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define REQUIRES(...) VORNEX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))

namespace vornex {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mu_.lock(); }
    void unlock() RELEASE() { mu_.unlock(); }

private:
    std::mutex mu_;
};

class CAPABILITY("mutex") SharedMutex {
public:
    void lock() ACQUIRE() { mu_.lock(); }
    void unlock() RELEASE() { mu_.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { mu_.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { mu_.unlock_shared(); }

private:
    std::shared_mutex mu_;
};

// Holds `mu` until the end of the scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
    ~MutexLock() RELEASE() { mu_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mu_;
};

// Holds `mu` exclusively until the end of the scope.
class SCOPED_CAPABILITY WriteLock {
public:
    explicit WriteLock(SharedMutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
    ~WriteLock() RELEASE() { mu_.unlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    SharedMutex& mu_;
};

// Holds `mu` shared until the end of the scope.
class SCOPED_CAPABILITY ReadLock {
public:
    explicit ReadLock(SharedMutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.lock_shared(); }
    ~ReadLock() RELEASE() { mu_.unlock_shared(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    SharedMutex& mu_;
};

}  // namespace vornex
