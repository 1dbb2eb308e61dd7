#include "rng/kernels.h"

#include <string_view>

#include "rng/chacha.h"
#include "rng/rng_testing.h"
#include "rng/skip_below64.h"

namespace velloran::rng {

namespace {

#if defined(__x86_64__)
bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

bool runs_anywhere() { return true; }

// The skip has no AVX2 judge: on AVX2 only the blocks are wider.
constexpr RngKernels kPaths[] = {
#if defined(__x86_64__)
    {"avx512", has_avx512, chacha_sixteen_blocks_avx512, skip_below64_avx512},
    {"avx2", has_avx2, chacha_sixteen_blocks_avx2, skip_below64_portable},
#endif
    {"portable", runs_anywhere, chacha_sixteen_blocks_portable, skip_below64_portable},
};

#if defined(VELLORAN_PORTABLE_ONLY)
constexpr bool kPortableOnly = true;
#else
constexpr bool kPortableOnly = false;
#endif

const RngKernels& choose() {
  std::span<const RngKernels> candidates = kPaths;
  // The portable path is the last.
  if (kPortableOnly) candidates = candidates.last(1);
  for (const RngKernels& path : candidates)
    if (path.supported()) return path;
  return candidates.back();
}

}  // namespace

const RngKernels& chosen_kernels() {
  static const RngKernels& chosen = choose();
  return chosen;
}

std::span<const RngKernels> kernel_paths() { return kPaths; }

const RngKernels* find_kernel_path(std::string_view name) {
  for (const RngKernels& path : kPaths)
    if (name == path.name) return &path;
  return nullptr;
}

}  // namespace velloran::rng
