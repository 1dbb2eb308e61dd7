// Single place that includes the CPython headers for the binding layer, so
// every unit sees the same stable-ABI settings.
#pragma once

#ifndef Py_LIMITED_API
#error "the binding layer is built for the stable ABI only (Py_LIMITED_API)"
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>
