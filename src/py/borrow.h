// Per-object shared/exclusive borrow flags.
//
// Methods that change an object hold an exclusive borrow for the whole call;
// every other method holds a shared one. The flag matters when Python code
// runs inside a call (a caller's __index__, a sequence's iterator, a
// callback) and reaches the same object again. Flags are only touched with
// the interpreter lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "py/errors.h"

namespace velloran::py {

struct BorrowFlag {
  int64_t state = 0;  // 0 free, n > 0 shared by n, -1 exclusive
};

class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowFlag& f) : f_(&f) {
    if (f.state < 0) raise(PyExc_RuntimeError, "Already mutably borrowed");
    ++f.state;
  }
  ~SharedBorrow() { --f_->state; }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;

 private:
  BorrowFlag* f_;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowFlag& f) : f_(&f) {
    if (f.state != 0) raise(PyExc_RuntimeError, "Already borrowed");
    f.state = -1;
  }
  ~ExclusiveBorrow() { f_->state = 0; }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

 private:
  BorrowFlag* f_;
};

// The thread state a call released the lock from (see without_gil()): the
// one way back to the lock for code that the call runs meanwhile on the same
// thread (GilAcquire).
struct ReleasedThread {
  PyThreadState* state;
};

// Runs body(ReleasedThread) with the interpreter lock released and returns
// its result once the lock is held again; when body() throws, the lock is
// taken back (outside any destructor) and the exception goes on. If the
// interpreter ends the thread meanwhile (errors.h), on_thread_exit() runs,
// without the lock, before the unwind goes on, so that the caller can let go
// of its references.
template <class F, class OnExit>
auto without_gil(F&& body, OnExit&& on_thread_exit) -> decltype(body(ReleasedThread{})) {
  PyThreadState* saved = PyEval_SaveThread();
  auto retake = [&] {
    try {
      PyEval_RestoreThread(saved);
    } catch (const abi::__forced_unwind&) {
      on_thread_exit();
      throw;
    }
  };
  std::optional<decltype(body(ReleasedThread{}))> result;
  try {
    result.emplace(body(ReleasedThread{saved}));
  } catch (const abi::__forced_unwind&) {
    on_thread_exit();
    throw;
  } catch (...) {
    retake();
    throw;
  }
  retake();
  return std::move(*result);
}

// Takes the interpreter lock back for its lifetime on a thread that released
// it (without_gil()), with the thread's own state. Not PyGILState_Ensure():
// once the interpreter has finalised, that finds no state for the thread and
// makes one for no interpreter (a crash), where taking the lock with the
// thread's state ends the thread as the interpreter ends every thread at
// exit. abandon() is for such a thread (errors.h): it does not hold the
// lock, so the destructor must not hand it back.
class GilAcquire {
 public:
  explicit GilAcquire(ReleasedThread thread) : state_(thread.state) {
    PyEval_RestoreThread(state_);
  }
  ~GilAcquire() {
    if (held_) PyEval_SaveThread();
  }
  void abandon() { held_ = false; }
  GilAcquire(const GilAcquire&) = delete;
  GilAcquire& operator=(const GilAcquire&) = delete;

 private:
  PyThreadState* state_;
  bool held_ = true;
};

}  // namespace velloran::py
