// SharedValue: a field of the context record that several threads read or
// write (a callback on another thread, a setter testing a flag before it
// locks).  Every read and write of the value is atomic, yet the type stays
// trivially copyable, so the record is still zero-filled at creation,
// cleared by ranges and checksummed as plain bytes; std::atomic members
// would forbid all three.
// Owning floor: core.
#pragma once

#include <stdint.h>

#include <type_traits>

template <class T>
class SharedValue {
  static_assert(std::is_integral<T>::value, "atomic access is for integers");

 public:
  T load() const { return __atomic_load_n(&value_, __ATOMIC_SEQ_CST); }
  void store(T v) { __atomic_store_n(&value_, v, __ATOMIC_SEQ_CST); }
  // Stores desired when the value is expected; says whether it did.
  bool compareExchange(T expected, T desired) {
    return __atomic_compare_exchange_n(&value_, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  }

  // The flags keep their int look at their many use sites; each use is
  // still one atomic access.
  operator T() const { return load(); }
  SharedValue &operator=(T v) {
    store(v);
    return *this;
  }
  // A whole-value copy would be a plain, non-atomic read and write.
  SharedValue &operator=(const SharedValue &) = delete;

 private:
  T value_;
};

using SharedInt = SharedValue<int>;
using SharedWord = SharedValue<uintptr_t>;  // thread tokens

static_assert(std::is_trivially_copyable<SharedInt>::value && sizeof(SharedInt) == sizeof(int),
              "a shared int is laid out as a plain int");
