// The skip of doomed draws: SeededRng::skip_below64, one function per
// instruction set.
//
// Each takes from `rng` exactly the words of rng.below64(n) for each n of
// `bounds` in turn, the whole list `times` times over, and leaves `rng` as
// those calls would (buffer, block counter, position) without making their
// results. Blocks it needs come from rng's refills, on the path chosen for
// the process. The functions differ in speed only; the kernel table (kernels.h) says which one a
// processor runs. A list of more than eight bounds that are not all equal,
// and a skip of 2^64 calls or more, are taken call by call.
#pragma once

#include <cstdint>
#include <span>

#include "rng/seeded_rng.h"

namespace velloran::rng {

// On any processor.
void skip_below64_portable(SeededRng& rng, std::span<const uint64_t> bounds, uint64_t times);

#if defined(__x86_64__)
// The processor must have AVX-512F, AVX-512DQ, BMI1, BMI2 and POPCNT.
void skip_below64_avx512(SeededRng& rng, std::span<const uint64_t> bounds, uint64_t times);
#endif

}  // namespace velloran::rng
