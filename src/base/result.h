// Error and Result: how engine operations report failure.
//
// An Error is one message text and nothing else; no error wraps another.
// Engine functions return Result<T> (or Status for Result<void>) instead of
// throwing. The only exception that may leave an engine function is
// std::bad_alloc.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velloran {

struct Error {
  std::string message;
};

class Status;

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  // The Error of a failed Status; `failed` must not be ok.
  Result(Status failed);

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success or an Error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : failed_(true), error_(std::move(error)) {}
  static Status Ok() { return Status(); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  bool failed_ = false;
  Error error_;
};

template <class T>
Result<T>::Result(Status failed) : v_(std::in_place_index<1>, std::move(failed).error()) {
  assert(!failed.ok());
}

}  // namespace velloran
