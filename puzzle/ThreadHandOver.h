#pragma once

// A thread's work is handed to the window's thread once it has ended: after QThread::wait or in
// the slot its queued `finished` reaches. Qt orders the two with its own locks, which are not
// built for ThreadSanitizer; these state the same order to it, and are nothing in other builds.
// `handOver` is the thread's last step, `takeOver` the first one after it has ended.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PICTAVIA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define PICTAVIA_THREAD_SANITIZER 1
#endif

#ifdef PICTAVIA_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);

inline void handOver(void *work)
{
    __tsan_release(work);
}
inline void takeOver(void *work)
{
    __tsan_acquire(work);
}
#else
inline void handOver(void *) { }
inline void takeOver(void *) { }
#endif
