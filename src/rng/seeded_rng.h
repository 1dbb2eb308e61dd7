// SeededRng: the seeded random stream behind generation and private noise.
//
// A 64-bit seed becomes a 32-byte key: the eight outputs of PCG32 (the
// XSH-RR output of a 64-bit LCG) started from the seed, the state advanced
// before each output. The stream is the keystream of ChaCha with 12 rounds
// under that key (block counter from 0 in state words 12-13, nonce 0 in
// words 14-15), read as little-endian 32-bit words, the same on every
// processor. The rows of a seed depend on the exact number of words each
// operation consumes, so every operation below states it.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace velloran::rng {

// The zone of below32 and below64 for a bound n: a draw passes when the low
// half of draw * n is at most this. Every draw passes for n = 0.
template <class Word>
constexpr Word acceptance_zone(Word n) {
  return n == 0 ? ~Word{0} : static_cast<Word>((n << std::countl_zero(n)) - 1);
}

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
    const uint32_t zone = acceptance_zone(n);
    for (;;) {
      uint64_t m = uint64_t{draw32()} * n;
      if (static_cast<uint32_t>(m) <= zone) return static_cast<uint32_t>(m >> 32);
    }
  }
  uint64_t below64(uint64_t n) {
    if (n == 0) return draw64();
    const uint64_t zone = acceptance_zone(n);
    for (;;) {
      unsigned __int128 m = static_cast<unsigned __int128>(draw64()) * n;
      if (static_cast<uint64_t>(m) <= zone) return static_cast<uint64_t>(m >> 64);
    }
  }

  // Takes exactly the words of below64(n) for each n of `bounds` in turn,
  // the whole list `times` times over, without making the results: for a
  // caller that knows it will not use them. Much cheaper than the calls:
  // whether a draw passes a bound does not depend on the calls before it, so
  // the draws are judged many at a time (with the widest instructions the
  // processor has) and only the counting of accepted calls runs in order.
  void skip_below64(std::span<const uint64_t> bounds, uint64_t times);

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
  // The skip's walk over the buffer (skip_below64.cpp).
  friend struct SkipBelow64;

  static constexpr unsigned kBufferWords = 256;
  // Makes the next sixteen blocks with the kernel path chosen for the
  // process (kernels.h).
  void refill();

  uint32_t state_[16];
  uint32_t buffer_[kBufferWords];
  unsigned pos_ = kBufferWords;
};

}  // namespace velloran::rng
