// NoDestructor<T>: a table made once per process and never destroyed.
//
// Every per-process table of the library (a function-local static) is held
// this way. The interpreter lets daemon threads run on while the process
// exits, and such a thread may still be generating or matching after the
// static destructors have run: a table it reads must outlive them. A
// NoDestructor has a trivial destructor, so no exit-time destructor is
// registered for it. As with any function-local static, a constructor that
// throws (std::bad_alloc) leaves it unmade, and the next use tries again.
//
//   const CharSet& digits() {
//     static const NoDestructor<CharSet> set(build_digits());
//     return *set;
//   }
#pragma once

#include <new>
#include <utility>

namespace velloran {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;

  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace velloran
