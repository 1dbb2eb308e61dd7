// Early returns for functions that return Status or Result<T>.
#pragma once

#include <utility>

#include "base/result.h"

// Evaluates `expr` (a Status) and returns it from the enclosing function
// (which may return Status or any Result<T>) when it failed.
#define VL_RETURN_IF_ERROR(expr)             \
  do {                                       \
    ::velloran::Status vl_status_ = (expr);  \
    if (!vl_status_.ok()) return vl_status_; \
  } while (0)

// Evaluates `rexpr` (a Result<T>); when it failed, returns its Error from the
// enclosing function, otherwise moves its value into `lhs`, which may
// declare a variable (`VL_ASSIGN_OR_RETURN(auto text, read(path));`) or name
// one. Expands to more than one statement: do not use it as the body of an
// unbraced if or loop.
#define VL_ASSIGN_OR_RETURN(lhs, rexpr) \
  VL_ASSIGN_OR_RETURN_IMPL_(VL_STATUS_CONCAT_(vl_result_, __LINE__), lhs, rexpr)

#define VL_ASSIGN_OR_RETURN_IMPL_(result, lhs, rexpr) \
  auto result = (rexpr);                              \
  if (!result.ok()) return std::move(result).error(); \
  lhs = std::move(result).value()

#define VL_STATUS_CONCAT_INNER_(a, b) a##b
#define VL_STATUS_CONCAT_(a, b) VL_STATUS_CONCAT_INNER_(a, b)
