#pragma once
// Locking that clang checks (-Wthread-safety): a member shared between threads is declared
// `GUARDED_BY(mutex_)`, a function that needs the lock held `REQUIRES(mutex_)`, and the lock is
// taken through `base::Mutex` and `base::MutexLock`, which carry the annotations that
// std::mutex lacks. Other compilers see plain std::mutex and std::unique_lock.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define XT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define XT_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) XT_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY XT_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) XT_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) XT_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) XT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) XT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) XT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) XT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) XT_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) XT_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS XT_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace base {

// A std::mutex that clang's analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { m_.lock(); }
  void Unlock() RELEASE() { m_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex m_;
};

// Holds `mutex` from construction to destruction; Wait* release it while they wait, as a
// condition variable does, and hold it again when they return.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.m_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  template <class Predicate>
  void Wait(std::condition_variable& cv, Predicate done) {
    cv.wait(lock_, done);
  }
  // False when `timeout` passed without a notification.
  template <class Rep, class Period>
  bool WaitFor(std::condition_variable& cv, std::chrono::duration<Rep, Period> timeout) {
    return cv.wait_for(lock_, timeout) == std::cv_status::no_timeout;
  }
  // The value of `done` when the wait ends: at `deadline`, or once `done` holds.
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(std::condition_variable& cv, std::chrono::time_point<Clock, Duration> deadline,
                 Predicate done) {
    return cv.wait_until(lock_, deadline, done);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace base
