#include "rng/seeded_rng.h"

#include <bit>

namespace velloran::rng {

namespace {

// One word position of the four blocks side by side, so that every step of
// a quarter round is a single SIMD operation over the four blocks.
typedef uint32_t Lanes __attribute__((vector_size(16)));

template <int N>
inline Lanes rotl(Lanes v) {
  return (v << N) | (v >> (32 - N));
}

inline void quarter(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
  a += b; d = rotl<16>(d ^ a);
  c += d; b = rotl<12>(b ^ c);
  a += b; d = rotl<8>(d ^ a);
  c += d; b = rotl<7>(b ^ c);
}

constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

}  // namespace

void chacha_four_blocks(const uint32_t state[16], int double_rounds, uint32_t out[64]) {
  Lanes in[16];
  for (int w = 0; w < 16; ++w) in[w] = Lanes{state[w], state[w], state[w], state[w]};
  uint64_t counter = state[12] | (uint64_t{state[13]} << 32);
  for (int b = 0; b < 4; ++b) {
    in[12][b] = static_cast<uint32_t>(counter + b);
    in[13][b] = static_cast<uint32_t>((counter + b) >> 32);
  }
  Lanes x[16];
  for (int w = 0; w < 16; ++w) x[w] = in[w];
  for (int r = 0; r < double_rounds; ++r) {
    quarter(x[0], x[4], x[8], x[12]);
    quarter(x[1], x[5], x[9], x[13]);
    quarter(x[2], x[6], x[10], x[14]);
    quarter(x[3], x[7], x[11], x[15]);
    quarter(x[0], x[5], x[10], x[15]);
    quarter(x[1], x[6], x[11], x[12]);
    quarter(x[2], x[7], x[8], x[13]);
    quarter(x[3], x[4], x[9], x[14]);
  }
  for (int w = 0; w < 16; ++w) {
    Lanes sum = x[w] + in[w];
    for (int b = 0; b < 4; ++b) out[b * 16 + w] = sum[b];
  }
}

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
  chacha_four_blocks(state_, 6, buffer_);
  uint64_t counter = (state_[12] | (uint64_t{state_[13]} << 32)) + 4;
  state_[12] = static_cast<uint32_t>(counter);
  state_[13] = static_cast<uint32_t>(counter >> 32);
  pos_ = 0;
}

uint32_t SeededRng::below8(uint32_t n) {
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
