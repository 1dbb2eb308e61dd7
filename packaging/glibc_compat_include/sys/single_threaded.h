/* Found before the C library's own copy when the wheel is compiled
 * (tools/build_wheel.sh). glibc 2.17 has no __libc_single_threaded, and
 * libstdc++'s headers read it whenever this header exists: they get the
 * module's own hidden one from packaging/glibc_compat.c instead. */
#ifndef VELLORAN_SYS_SINGLE_THREADED_H
#define VELLORAN_SYS_SINGLE_THREADED_H
#ifdef __cplusplus
extern "C" {
#endif
extern __attribute__((visibility("hidden"))) char __libc_single_threaded;
#ifdef __cplusplus
}
#endif
#endif
