/* Linked into the wheel's extension only (tools/build_wheel.sh): the two
 * symbols that GCC 12's libstdc++.a, built against glibc 2.36, refers to
 * and glibc 2.17 lacks. Both are hidden: they serve this module's copy of
 * libstdc++ and are seen by nothing else in the process.
 *
 * This file must not define anything glibc 2.17 has, or it would stand in
 * for glibc's own. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

#define HIDDEN __attribute__((visibility("hidden")))

/* glibc 2.32 sets this to 1 while the process has one thread, and
 * libstdc++ then skips atomic operations in reference counts. 0 means
 * "maybe more than one thread", which is always right; it only costs the
 * atomic operations, as on every glibc before 2.32. */
HIDDEN char __libc_single_threaded = 0;

/* glibc 2.36's arc4random, which std::random_device reads ("default" and
 * "arc4random" tokens). The engine never uses random_device: its rows come
 * from the seed alone. This gives the same kernel randomness: getrandom(2),
 * or /dev/urandom on kernels older than 3.17. */
static int fill_random(void *buf, size_t len) {
  unsigned char *p = buf;
  while (len > 0) {
#ifdef SYS_getrandom
    long n = syscall(SYS_getrandom, p, len, 0);
    if (n > 0) {
      p += n;
      len -= (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (!(n < 0 && errno == ENOSYS)) return -1;
#endif
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (len > 0) {
      ssize_t r = read(fd, p, len);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        close(fd);
        return -1;
      }
      p += r;
      len -= (size_t)r;
    }
    close(fd);
  }
  return 0;
}

HIDDEN uint32_t arc4random(void) {
  uint32_t v;
  /* glibc's arc4random cannot fail either: it aborts when the kernel gives
   * no randomness. */
  if (fill_random(&v, sizeof v) != 0) __builtin_trap();
  return v;
}
