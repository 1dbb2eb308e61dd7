#include "rng/seeded_rng.h"

#include <bit>
#include <cassert>

#include "rng/chacha.h"
#include "rng/kernels.h"
#include "rng/rng_testing.h"

namespace velloran::rng {

namespace {

// The stream's ChaCha12: twelve rounds, run as six double rounds.
constexpr int kStreamDoubleRounds = 6;

constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// Held here too, so that a refill or skip calls the path without first
// calling the chooser.
const RngKernels& stream_kernels() {
  static const RngKernels& kernels = chosen_kernels();
  return kernels;
}

}  // namespace

void pcg32_key_words(uint64_t seed, uint32_t out[8]) {
  uint64_t state = seed;
  for (int i = 0; i < 8; ++i) {
    state = state * 6364136223846793005ull + 11634580027462260723ull;
    uint32_t xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    out[i] = std::rotr(xorshifted, static_cast<int>(state >> 59));
  }
}

SeededRng::SeededRng(uint64_t seed) {
  for (int i = 0; i < 4; ++i) state_[i] = kSigma[i];
  pcg32_key_words(seed, state_ + 4);
  for (int i = 12; i < 16; ++i) state_[i] = 0;
}

void SeededRng::refill() {
  stream_kernels().sixteen_blocks(state_, kStreamDoubleRounds, buffer_);
  advance_block_counter(state_, 16);
  pos_ = 0;
}

void SeededRng::skip_below64(std::span<const uint64_t> bounds, uint64_t times) {
  stream_kernels().skip_below64(*this, bounds, times);
}

uint32_t SeededRng::below8(uint32_t n) {
  assert(n <= 256);
  if (n == 0) return draw32();
  uint32_t zone = UINT32_MAX - static_cast<uint32_t>((uint64_t{1} << 32) % n);
  for (;;) {
    uint64_t m = uint64_t{draw32()} * n;
    if (static_cast<uint32_t>(m) <= zone) return static_cast<uint32_t>(m >> 32);
  }
}

bool SeededRng::chance(double p) {
  uint64_t v = draw64();
  double bound = p * 18446744073709551616.0;
  if (!(bound > 0)) return false;  // also NaN
  if (bound >= 18446744073709551616.0) return true;
  return v < static_cast<uint64_t>(bound);
}

}  // namespace velloran::rng
