// Per-object shared/exclusive borrow flags.
//
// Methods that change an object hold an exclusive borrow for the whole call;
// every other method holds a shared one. The flag matters when Python code
// runs inside a call (a caller's __index__, a sequence's iterator, a
// callback) and reaches the same object again. Flags are only touched with
// the interpreter lock held.
#pragma once

#include <cstdint>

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

// Releases the interpreter lock for its lifetime; reacquire() takes it back
// early (and the destructor then does nothing).
class GilRelease {
 public:
  GilRelease() : state_(PyEval_SaveThread()) {}
  ~GilRelease() { reacquire(); }
  void reacquire() {
    if (state_) PyEval_RestoreThread(state_);
    state_ = nullptr;
  }
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

 private:
  PyThreadState* state_;
};

// Takes the interpreter lock for its lifetime, from a thread that released it.
class GilAcquire {
 public:
  GilAcquire() : state_(PyGILState_Ensure()) {}
  ~GilAcquire() { PyGILState_Release(state_); }
  GilAcquire(const GilAcquire&) = delete;
  GilAcquire& operator=(const GilAcquire&) = delete;

 private:
  PyGILState_STATE state_;
};

}  // namespace velloran::py
