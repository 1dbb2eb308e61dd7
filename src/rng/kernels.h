// The stream's instruction-set paths: one named table, one chooser.
//
// A path is everything SeededRng computes in bulk, built for one
// instruction set: the blocks of a refill and the skip of doomed draws.
// Every path gives the same words and takes the same words for a skip;
// paths differ in speed only. The stream calls through the chosen path once
// per refill or skip, never per word.
#pragma once

#include <cstdint>
#include <span>

namespace velloran::rng {

class SeededRng;

struct RngKernels {
  // "avx512", "avx2" or "portable".
  const char* name;
  // Whether this processor can run the path.
  bool (*supported)();
  // Sixteen consecutive ChaCha blocks, as chacha.h states.
  void (*sixteen_blocks)(const uint32_t state[16], int double_rounds, uint32_t out[256]);
  // SeededRng::skip_below64, as skip_below64.h states.
  void (*skip_below64)(SeededRng& rng, std::span<const uint64_t> bounds, uint64_t times);
};

// The first path of the table (fastest first, "portable" last) that the
// processor supports, chosen on the first call; every call returns the same
// path. An engine built with VELLORAN_PORTABLE_ONLY chooses "portable".
// Thread-safe; the table is never destroyed.
const RngKernels& chosen_kernels();

}  // namespace velloran::rng
