#include "py/signals.h"

#include "py/recursion.h"

namespace velloran::py {

bool run_signal_handlers() {
  RecursionLevel level;
  if (!level.entered()) {
    // Deep in a recursion the handlers wait for a shallower point (the
    // interpreter's own loop, at the latest when the call returns), rather
    // than the call failing with RecursionError at a moment set by the clock.
    PyErr_Clear();
    return true;
  }
  try {
    return PyErr_CheckSignals() == 0;
  } catch (const abi::__forced_unwind&) {
    level.release();
    throw;
  }
}

bool thread_runs_signal_handlers() {
  // Without the threading module loaded the main thread cannot be named;
  // asking from whatever thread this is costs little and misses nothing.
  Ref name = Ref::steal(PyUnicode_FromString("threading"));
  Ref threading = name ? Ref::steal(PyImport_GetModule(name.get())) : Ref();
  // main_thread() and .ident are Python code.
  Ref main = threading ? run_python(
                             [&] {
                               return Ref::steal(
                                   PyObject_CallMethod(threading.get(), "main_thread", nullptr));
                             },
                             name, threading)
                       : Ref();
  Ref ident = main ? run_python([&] { return Ref::steal(PyObject_GetAttrString(main.get(), "ident")); },
                                name, threading, main)
                   : Ref();
  unsigned long main_ident = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
  if (PyErr_Occurred() || !ident) {
    PyErr_Clear();
    return true;
  }
  return main_ident == PyThread_get_thread_ident();
}

}  // namespace velloran::py
