// Hand-offs between threads that ThreadSanitizer cannot see by itself.
//
// libgomp synchronises its teams (the start and end of a parallel region,
// barriers, named critical sections) with futexes that the race detector
// does not intercept, so every hand-off through them would be reported as a
// race.  In a build with ONDRIX_TSAN these calls tell it what happens
// before what; otherwise they compile to nothing.
#pragma once

#include <stdint.h>

#if defined(ODX_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

// What one thread wrote before raceRelease(key) is visible to a thread
// after its raceAcquire(key).
inline void raceRelease(const void *key) {
#if defined(ODX_TSAN)
  __tsan_release(const_cast<void *>(key));
#else
  (void)key;
#endif
}
inline void raceAcquire(const void *key) {
#if defined(ODX_TSAN)
  __tsan_acquire(const_cast<void *>(key));
#else
  (void)key;
#endif
}

// One key per named critical section, found from the section's name.
constexpr int RACE_CRITICAL_KEYS = 64;
inline char raceCriticalKeys[RACE_CRITICAL_KEYS];

constexpr uint32_t raceNameHash(const char *name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (; *name != '\0'; name++) h = (h ^ (uint8_t)*name) * 16777619u;
  return h;
}

// Held for the body of a critical section: acquires the section's key on
// entry and releases it on exit.
class RaceCriticalScope {
 public:
  explicit RaceCriticalScope(const char *name) : key_(&raceCriticalKeys[raceNameHash(name) % RACE_CRITICAL_KEYS]) {
    raceAcquire(key_);
  }
  ~RaceCriticalScope() { raceRelease(key_); }
  RaceCriticalScope(const RaceCriticalScope &) = delete;
  RaceCriticalScope &operator=(const RaceCriticalScope &) = delete;

 private:
  const void *key_;
};
