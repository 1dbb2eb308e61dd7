#include "rng/chacha.h"

namespace velloran::rng {

namespace {

// Word w of N blocks side by side (lane b = block b), so that every step of
// a quarter round is one SIMD operation over all N blocks.
template <int N>
struct Lanes {
  typedef uint32_t Words __attribute__((vector_size(4 * N)));
  typedef uint16_t Halves __attribute__((vector_size(4 * N)));
  typedef uint8_t Bytes __attribute__((vector_size(4 * N)));
};
using Words4 = Lanes<4>::Words;
using Words8 = Lanes<8>::Words;
using Words16 = Lanes<16>::Words;

// Vectors are rotated in place and passed by reference: a 32-byte vector
// passed or returned by value has a calling convention that depends on
// whether the code around it was built with AVX.
//
// Rotations by whole bytes are a shuffle where the target has a byte
// shuffle (the AVX2 path); plain x86-64 has a 16-bit shuffle only.
template <int R, class W>
[[gnu::always_inline]] inline void rotate_left(W& v) {
  v = (v << R) | (v >> (32 - R));
}
[[gnu::always_inline]] inline void rotate_left16(Words4& v) {
  auto h = reinterpret_cast<Lanes<4>::Halves>(v);
  v = reinterpret_cast<Words4>(__builtin_shufflevector(h, h, 1, 0, 3, 2, 5, 4, 7, 6));
}
[[gnu::always_inline]] inline void rotate_left8(Words4& v) { rotate_left<8>(v); }
[[gnu::always_inline]] inline void rotate_left16(Words8& v) {
  auto b = reinterpret_cast<Lanes<8>::Bytes>(v);
  v = reinterpret_cast<Words8>(__builtin_shufflevector(
      b, b, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 18, 19, 16, 17, 22, 23, 20,
      21, 26, 27, 24, 25, 30, 31, 28, 29));
}
[[gnu::always_inline]] inline void rotate_left8(Words8& v) {
  auto b = reinterpret_cast<Lanes<8>::Bytes>(v);
  v = reinterpret_cast<Words8>(__builtin_shufflevector(
      b, b, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 19, 16, 17, 18, 23, 20, 21,
      22, 27, 24, 25, 26, 31, 28, 29, 30));
}

// With AVX-512 a rotation is one instruction, which the compiler finds in
// the shifts.
[[gnu::always_inline]] inline void rotate_left16(Words16& v) { rotate_left<16>(v); }
[[gnu::always_inline]] inline void rotate_left8(Words16& v) { rotate_left<8>(v); }

template <class W>
[[gnu::always_inline]] inline void quarter(W& a, W& b, W& c, W& d) {
  a += b; d ^= a; rotate_left16(d);
  c += d; b ^= c; rotate_left<12>(b);
  a += b; d ^= a; rotate_left8(d);
  c += d; b ^= c; rotate_left<7>(b);
}

// Words w..w+3 of blocks 0..3, one vector per word, become the four
// blocks' runs of those words.
[[gnu::always_inline]] inline void store_transposed(Words4 a, Words4 b, Words4 c, Words4 d,
                                                    uint32_t* out, int w) {
  Words4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  Words4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  Words4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  Words4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  Words4 r[4] = {__builtin_shufflevector(t0, t2, 0, 1, 4, 5),
                 __builtin_shufflevector(t0, t2, 2, 3, 6, 7),
                 __builtin_shufflevector(t1, t3, 0, 1, 4, 5),
                 __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
  for (int k = 0; k < 4; ++k) __builtin_memcpy(out + k * 16 + w, &r[k], 16);
}
// The same for eight blocks: each 128-bit half is transposed on its own,
// the low halves giving blocks 0..3 and the high halves blocks 4..7.
[[gnu::always_inline]] inline void store_transposed(const Words8& a, const Words8& b,
                                                    const Words8& c, const Words8& d,
                                                    uint32_t* out, int w) {
  Words8 t0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
  Words8 t1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
  Words8 t2 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
  Words8 t3 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
  Words8 r[4] = {__builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13),
                 __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15),
                 __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                 __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15)};
  for (int k = 0; k < 4; ++k) {
    __builtin_memcpy(out + k * 16 + w, &r[k], 16);
    __builtin_memcpy(out + (k + 4) * 16 + w, reinterpret_cast<const char*>(&r[k]) + 16, 16);
  }
}

// The same for sixteen blocks: each 128-bit quarter q is transposed on its
// own and gives blocks 4q..4q+3.
[[gnu::always_inline]] inline void store_transposed(const Words16& a, const Words16& b,
                                                    const Words16& c, const Words16& d,
                                                    uint32_t* out, int w) {
  Words16 t0 = __builtin_shufflevector(a, b, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28,
                                       13, 29);
  Words16 t1 = __builtin_shufflevector(a, b, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30,
                                       15, 31);
  Words16 t2 = __builtin_shufflevector(c, d, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28,
                                       13, 29);
  Words16 t3 = __builtin_shufflevector(c, d, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30,
                                       15, 31);
  Words16 r[4] = {
      __builtin_shufflevector(t0, t2, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29),
      __builtin_shufflevector(t0, t2, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31),
      __builtin_shufflevector(t1, t3, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29),
      __builtin_shufflevector(t1, t3, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30,
                              31)};
  for (int k = 0; k < 4; ++k)
    for (int q = 0; q < 4; ++q)
      __builtin_memcpy(out + (4 * q + k) * 16 + w, reinterpret_cast<const char*>(&r[k]) + 16 * q,
                       16);
}

template <int N>
[[gnu::always_inline]] inline void chacha_blocks(const uint32_t state[16], int double_rounds,
                                                 uint32_t* out) {
  using W = typename Lanes<N>::Words;
  // Lane b runs block b, at the first block's counter plus b.
  uint32_t lane_lo[N], lane_hi[N];
  const uint64_t counter = block_counter(state);
  for (int b = 0; b < N; ++b) {
    lane_lo[b] = static_cast<uint32_t>(counter + b);
    lane_hi[b] = static_cast<uint32_t>((counter + b) >> 32);
  }
  W counter_lo, counter_hi;
  __builtin_memcpy(&counter_lo, lane_lo, sizeof counter_lo);
  __builtin_memcpy(&counter_hi, lane_hi, sizeof counter_hi);
  W x[16];
  for (int w = 0; w < 16; ++w) x[w] = W{} + state[w];
  x[12] = counter_lo;
  x[13] = counter_hi;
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
  // The input is rebuilt rather than kept: sixteen more live vectors
  // would not fit the registers during the rounds.
  for (int w = 0; w < 16; ++w) {
    if (w == 12) {
      x[w] += counter_lo;
    } else if (w == 13) {
      x[w] += counter_hi;
    } else {
      x[w] += state[w];
    }
  }
  for (int w = 0; w < 16; w += 4) store_transposed(x[w], x[w + 1], x[w + 2], x[w + 3], out, w);
}

}  // namespace

void chacha_four_blocks(const uint32_t state[16], int double_rounds, uint32_t out[64]) {
  chacha_blocks<4>(state, double_rounds, out);
}

void chacha_sixteen_blocks_portable(const uint32_t state[16], int double_rounds,
                                    uint32_t out[256]) {
  uint32_t next[16];
  __builtin_memcpy(next, state, sizeof next);
  for (int run = 0; run < 4; ++run) {
    chacha_blocks<4>(next, double_rounds, out + 64 * run);
    advance_block_counter(next, 4);
  }
}

#if defined(__x86_64__)
// Compiled for AVX2 and AVX-512 and called only where the processor has
// them (kernels.cpp), so the library itself still runs on any x86-64.
__attribute__((target("avx2"))) void chacha_sixteen_blocks_avx2(const uint32_t state[16],
                                                                 int double_rounds,
                                                                 uint32_t out[256]) {
  uint32_t next[16];
  __builtin_memcpy(next, state, sizeof next);
  advance_block_counter(next, 8);
  chacha_blocks<8>(state, double_rounds, out);
  chacha_blocks<8>(next, double_rounds, out + 128);
}

__attribute__((target("avx512f"))) void chacha_sixteen_blocks_avx512(const uint32_t state[16],
                                                                     int double_rounds,
                                                                     uint32_t out[256]) {
  chacha_blocks<16>(state, double_rounds, out);
}
#endif

}  // namespace velloran::rng
