// SeededRng: the seeded random stream behind generation and private noise.
//
// A 64-bit seed becomes a 32-byte key through eight PCG32 steps; the stream
// is the keystream of ChaCha with 12 rounds under that key (block counter
// from 0 in state words 12-13, nonce 0 in words 14-15), read as
// little-endian 32-bit words. The rows of a seed depend on the exact number
// of words each operation consumes, so every operation below states it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velloran::rng {

// The stream's ChaCha12: twelve rounds, run as six double rounds.
inline constexpr int kStreamDoubleRounds = 6;

// Computes four consecutive ChaCha blocks. `state` is the 16-word input of
// the first block; the following blocks increment the 64-bit counter held in
// words 12 (low) and 13 (high). `double_rounds` is half the round count (6
// for ChaCha12, 10 for ChaCha20). Writes 64 words, block after block, each
// already added to its input state.
void chacha_four_blocks(const uint32_t state[16], int double_rounds, uint32_t out[64]);
// The same for eight blocks (128 words). Uses AVX2 where the processor has
// it; the words are the same either way.
void chacha_eight_blocks(const uint32_t state[16], int double_rounds, uint32_t out[128]);
// chacha_eight_blocks without AVX2, on any processor.
void chacha_eight_blocks_portable(const uint32_t state[16], int double_rounds,
                                  uint32_t out[128]);

// The same for sixteen blocks (256 words). Uses AVX-512 where the processor
// has it; the words are the same either way.
void chacha_sixteen_blocks(const uint32_t state[16], int double_rounds, uint32_t out[256]);
// chacha_sixteen_blocks as two runs of chacha_eight_blocks, on any processor.
void chacha_sixteen_blocks_by_eight(const uint32_t state[16], int double_rounds,
                                    uint32_t out[256]);

// The eight 32-bit outputs of PCG32 started from `seed`, the state advanced
// before each output. These words, in order, form the ChaCha key.
void pcg32_key_words(uint64_t seed, uint32_t out[8]);

class SeededRng {
 public:
  explicit SeededRng(uint64_t seed);

  // The next word of the stream. Blocks are made sixteen at a time, on demand:
  // nothing is computed before the first draw. (How many are made at once
  // changes no word of the stream.)
  uint32_t draw32() {
    if (pos_ == kBufferWords) refill();
    return buffer_[pos_++];
  }

  // Two successive words, the first as the low half.
  uint64_t draw64() {
    if (pos_ + 2 <= kBufferWords) {
      uint64_t v = buffer_[pos_] | (uint64_t{buffer_[pos_ + 1]} << 32);
      pos_ += 2;
      return v;
    }
    uint64_t lo = draw32();
    return lo | (uint64_t{draw32()} << 32);
  }

  // Uniform in [0, n), 1 <= n: the high half of draw * n, redrawn while the
  // low half exceeds (n << leading_zeros(n)) - 1. n = 0 stands for 2^32
  // (2^64 for below64): the result is one plain draw.
  uint32_t below32(uint32_t n) {
    if (n == 0) return draw32();
    uint32_t zone = (n << std::countl_zero(n)) - 1;
    for (;;) {
      uint64_t m = uint64_t{draw32()} * n;
      if (static_cast<uint32_t>(m) <= zone) return static_cast<uint32_t>(m >> 32);
    }
  }
  uint64_t below64(uint64_t n) {
    if (n == 0) return draw64();
    uint64_t zone = (n << std::countl_zero(n)) - 1;
    for (;;) {
      unsigned __int128 m = static_cast<unsigned __int128>(draw64()) * n;
      if (static_cast<uint64_t>(m) <= zone) return static_cast<uint64_t>(m >> 64);
    }
  }

  // Takes exactly the words of below64(n) for each n of `bounds` in turn,
  // the whole list `times` times over, without making the results: for a
  // caller that knows it will not use them. Much cheaper than the calls:
  // whether a draw passes a bound does not depend on the calls before it, so
  // the draws are judged many at a time (with AVX-512 where the processor
  // has it) and only the counting of accepted calls runs in order.
  void skip_below64(std::span<const uint64_t> bounds, uint64_t times);
  // skip_below64 without AVX-512, on any processor: the same words.
  void skip_below64_portable(std::span<const uint64_t> bounds, uint64_t times);

  // Uniform in [0, n) for 1 <= n <= 256 from 32-bit draws, redrawn while the
  // low half of draw * n exceeds 2^32 - 1 - (2^32 mod n). n = 0 stands for
  // 2^32, as for below32.
  uint32_t below8(uint32_t n);

  // One draw64, true when it is below p * 2^64 (computed in doubles and
  // truncated). p >= 1 is always true and p <= 0 or NaN always false; the
  // draw is taken in every case.
  bool chance(double p);

  // One draw64: a double in [0, 1) carrying its top 52 bits.
  double unit() {
    uint64_t bits = 0x3FF0000000000000ull | (draw64() >> 12);
    double d;
    __builtin_memcpy(&d, &bits, sizeof d);
    return d - 1.0;
  }

 private:
  static constexpr unsigned kBufferWords = 256;
  void refill();
  // The skipping code (seeded_rng.cpp), built once per instruction set.
  friend struct SkipBelow64;

  uint32_t state_[16];
  uint32_t buffer_[kBufferWords];
  unsigned pos_ = kBufferWords;
};

}  // namespace velloran::rng
