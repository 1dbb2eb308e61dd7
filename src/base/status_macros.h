// Early return for functions that return Status.
#pragma once

#include "base/result.h"

// Evaluates `expr` (a Status) and returns it from the enclosing function
// when it failed.
#define VL_RETURN_IF_ERROR(expr)                 \
  do {                                           \
    ::velloran::Status vl_status_ = (expr);      \
    if (!vl_status_.ok()) return vl_status_;     \
  } while (0)
