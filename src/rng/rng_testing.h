// Pieces of the stream's definition on their own, and its kernel paths named
// and run one by one, whatever the chooser would take: for tests, fuzz
// targets and benchmarks. The engine's other units use seeded_rng.h alone.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "rng/kernels.h"
#include "rng/seeded_rng.h"

namespace velloran::rng {

// The eight PCG32 outputs that key the stream of `seed` (seeded_rng.h), in
// order.
void pcg32_key_words(uint64_t seed, uint32_t out[8]);

// Every path this build has, in the chooser's order: "portable" last, and
// no path of another processor architecture. A path listed here may still be
// one this processor cannot run: ask path.supported().
std::span<const RngKernels> kernel_paths();

// The path of kernel_paths() called `name`, or null. Its functions may be
// called directly (path.skip_below64(rng, ...) for a stream's skip); the
// processor must support the path. A stream's own refills keep to the
// chosen path.
const RngKernels* find_kernel_path(std::string_view name);

}  // namespace velloran::rng
