// Thread-safety annotations: say next to a member which mutex guards it, and on a function which
// mutex it needs or takes. Clang (-Wthread-safety) checks them; every other compiler sees nothing,
// so the macros cost nothing at run time.
//
//   class Table {
//     ...
//    private:
//     std::mutex mutex_;
//     std::map<std::string, Row> rows_ KORVEL_GUARDED_BY(mutex_);
//     void evictLocked() KORVEL_REQUIRES(mutex_);
//   };
//
// The analysis only follows mutex types that are annotated as capabilities: korvel::Mutex and
// korvel::SharedMutex of platform/Mutex.h, not libstdc++'s std::mutex.
#ifndef PLATFORM_THREADANNOTATIONS_H
#define PLATFORM_THREADANNOTATIONS_H

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(guarded_by)
#define KORVEL_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef KORVEL_THREAD_ANNOTATION
#define KORVEL_THREAD_ANNOTATION(x)
#endif

// A type that acts as a lock (a mutex class of our own).
#define KORVEL_CAPABILITY(name) KORVEL_THREAD_ANNOTATION(capability(name))
// An RAII class that holds a capability for its lifetime.
#define KORVEL_SCOPED_CAPABILITY KORVEL_THREAD_ANNOTATION(scoped_lockable)

// The member is read and written only with the mutex held.
#define KORVEL_GUARDED_BY(mu) KORVEL_THREAD_ANNOTATION(guarded_by(mu))
// The pointer member may be changed freely; what it points to only with the mutex held.
#define KORVEL_PT_GUARDED_BY(mu) KORVEL_THREAD_ANNOTATION(pt_guarded_by(mu))

// Lock order: this mutex is taken after / before the named ones.
#define KORVEL_ACQUIRED_AFTER(...) KORVEL_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define KORVEL_ACQUIRED_BEFORE(...) KORVEL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))

// The caller must hold (exclusively / shared) or must not hold the mutexes.
#define KORVEL_REQUIRES(...) KORVEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KORVEL_REQUIRES_SHARED(...) \
  KORVEL_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define KORVEL_EXCLUDES(...) KORVEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes / gives back the mutexes (for lock wrappers).
#define KORVEL_ACQUIRE(...) KORVEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KORVEL_ACQUIRE_SHARED(...) KORVEL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define KORVEL_RELEASE(...) KORVEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KORVEL_RELEASE_SHARED(...) KORVEL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define KORVEL_TRY_ACQUIRE(...) KORVEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// The function returns a reference to the named mutex.
#define KORVEL_RETURN_CAPABILITY(x) KORVEL_THREAD_ANNOTATION(lock_returned(x))
// The function checks at run time that the mutex is held.
#define KORVEL_ASSERT_CAPABILITY(x) KORVEL_THREAD_ANNOTATION(assert_capability(x))

// The analysis cannot follow this function (locks handed across threads, callbacks); say why
// beside it.
#define KORVEL_NO_THREAD_SAFETY_ANALYSIS KORVEL_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // PLATFORM_THREADANNOTATIONS_H
