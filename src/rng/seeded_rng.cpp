#include "rng/seeded_rng.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

#define VELLORAN_INLINE inline __attribute__((always_inline))

// Vectors are rotated in place and passed by reference: a 32-byte vector
// passed or returned by value has a calling convention that depends on
// whether the code around it was built with AVX.
//
// Rotations by whole bytes are a shuffle where the target has a byte
// shuffle (the AVX2 path); plain x86-64 has a 16-bit shuffle only.
template <int R, class W>
VELLORAN_INLINE void rotate_left(W& v) {
  v = (v << R) | (v >> (32 - R));
}
VELLORAN_INLINE void rotate_left16(Words4& v) {
  auto h = reinterpret_cast<Lanes<4>::Halves>(v);
  v = reinterpret_cast<Words4>(__builtin_shufflevector(h, h, 1, 0, 3, 2, 5, 4, 7, 6));
}
VELLORAN_INLINE void rotate_left8(Words4& v) { rotate_left<8>(v); }
VELLORAN_INLINE void rotate_left16(Words8& v) {
  auto b = reinterpret_cast<Lanes<8>::Bytes>(v);
  v = reinterpret_cast<Words8>(__builtin_shufflevector(
      b, b, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 18, 19, 16, 17, 22, 23, 20,
      21, 26, 27, 24, 25, 30, 31, 28, 29));
}
VELLORAN_INLINE void rotate_left8(Words8& v) {
  auto b = reinterpret_cast<Lanes<8>::Bytes>(v);
  v = reinterpret_cast<Words8>(__builtin_shufflevector(
      b, b, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 19, 16, 17, 18, 23, 20, 21,
      22, 27, 24, 25, 26, 31, 28, 29, 30));
}

// With AVX-512 a rotation is one instruction, which the compiler finds in
// the shifts.
VELLORAN_INLINE void rotate_left16(Words16& v) { rotate_left<16>(v); }
VELLORAN_INLINE void rotate_left8(Words16& v) { rotate_left<8>(v); }

template <class W>
VELLORAN_INLINE void quarter(W& a, W& b, W& c, W& d) {
  a += b; d ^= a; rotate_left16(d);
  c += d; b ^= c; rotate_left<12>(b);
  a += b; d ^= a; rotate_left8(d);
  c += d; b ^= c; rotate_left<7>(b);
}

// Words w..w+3 of blocks 0..3, one vector per word, become the four
// blocks' runs of those words.
VELLORAN_INLINE void store_transposed(Words4 a, Words4 b, Words4 c, Words4 d, uint32_t* out,
                                      int w) {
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
VELLORAN_INLINE void store_transposed(const Words8& a, const Words8& b, const Words8& c,
                                      const Words8& d, uint32_t* out, int w) {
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
VELLORAN_INLINE void store_transposed(const Words16& a, const Words16& b, const Words16& c,
                                      const Words16& d, uint32_t* out, int w) {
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
VELLORAN_INLINE void chacha_blocks(const uint32_t state[16], int double_rounds, uint32_t* out) {
  using W = typename Lanes<N>::Words;
  W x[16];
  for (int w = 0; w < 16; ++w)
    for (int b = 0; b < N; ++b) x[w][b] = state[w];
  uint64_t counter = state[12] | (uint64_t{state[13]} << 32);
  for (int b = 0; b < N; ++b) {
    x[12][b] = static_cast<uint32_t>(counter + b);
    x[13][b] = static_cast<uint32_t>((counter + b) >> 32);
  }
  const W counter_lo = x[12], counter_hi = x[13];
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

#if defined(__x86_64__) || defined(__i386__)
// Compiled for AVX2 and called only where the processor has it, so the
// library itself still runs on any x86-64.
__attribute__((target("avx2"))) void chacha_eight_blocks_avx2(const uint32_t state[16],
                                                                int double_rounds,
                                                                uint32_t out[128]) {
  chacha_blocks<8>(state, double_rounds, out);
}

__attribute__((target("avx512f"))) void chacha_sixteen_blocks_avx512(const uint32_t state[16],
                                                                     int double_rounds,
                                                                     uint32_t out[256]) {
  chacha_blocks<16>(state, double_rounds, out);
}
#endif

using EightBlocks = void (*)(const uint32_t*, int, uint32_t*);

EightBlocks pick_eight_blocks() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return chacha_eight_blocks_avx2;
#endif
  return chacha_eight_blocks_portable;
}

void sixteen_blocks_by_eight(const uint32_t state[16], int double_rounds, uint32_t out[256]) {
  uint32_t next[16];
  __builtin_memcpy(next, state, sizeof next);
  uint64_t counter = (state[12] | (uint64_t{state[13]} << 32)) + 8;
  next[12] = static_cast<uint32_t>(counter);
  next[13] = static_cast<uint32_t>(counter >> 32);
  chacha_eight_blocks(state, double_rounds, out);
  chacha_eight_blocks(next, double_rounds, out + 128);
}

using SixteenBlocks = void (*)(const uint32_t*, int, uint32_t*);

SixteenBlocks pick_sixteen_blocks() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return chacha_sixteen_blocks_avx512;
#endif
  return sixteen_blocks_by_eight;
}

constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

}  // namespace

void chacha_four_blocks(const uint32_t state[16], int double_rounds, uint32_t out[64]) {
  chacha_blocks<4>(state, double_rounds, out);
}

void chacha_eight_blocks_portable(const uint32_t state[16], int double_rounds,
                                  uint32_t out[128]) {
  uint32_t next[16];
  __builtin_memcpy(next, state, sizeof next);
  uint64_t counter = (state[12] | (uint64_t{state[13]} << 32)) + 4;
  next[12] = static_cast<uint32_t>(counter);
  next[13] = static_cast<uint32_t>(counter >> 32);
  chacha_blocks<4>(state, double_rounds, out);
  chacha_blocks<4>(next, double_rounds, out + 64);
}

void chacha_eight_blocks(const uint32_t state[16], int double_rounds, uint32_t out[128]) {
  static const EightBlocks eight_blocks = pick_eight_blocks();
  eight_blocks(state, double_rounds, out);
}

void chacha_sixteen_blocks(const uint32_t state[16], int double_rounds, uint32_t out[256]) {
  static const SixteenBlocks sixteen_blocks = pick_sixteen_blocks();
  sixteen_blocks(state, double_rounds, out);
}

void chacha_sixteen_blocks_by_eight(const uint32_t state[16], int double_rounds,
                                    uint32_t out[256]) {
  sixteen_blocks_by_eight(state, double_rounds, out);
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
  chacha_sixteen_blocks(state_, kStreamDoubleRounds, buffer_);
  uint64_t counter = (state_[12] | (uint64_t{state_[13]} << 32)) + 16;
  state_[12] = static_cast<uint32_t>(counter);
  state_[13] = static_cast<uint32_t>(counter >> 32);
  pos_ = 0;
}

// skip_below64. Whether a draw passes below64's test for a bound does not
// depend on the calls before it; only which bound it is tested against does
// (the call it serves moves on when a draw passes). So draws are judged
// against every bound eight at a time, apart from the counting, and the
// calls are counted off with tables that take several draws a step: the
// only serial work is one table step per few draws.
namespace {

constexpr size_t kMaxSkipBounds = 8;  // the longest round the tables cover
constexpr unsigned kGroupDraws = 8;   // draws judged at once

// The round of calls as the counting sees it.
struct SkipPlan {
  unsigned calls = 0;     // calls per round, 1 when all bounds are equal
  unsigned distinct = 0;  // different bounds
  // The different bounds in order of first use, below64's acceptance zone for
  // each (every draw passes for n = 0), and the calls using each (bit s for
  // call s).
  uint64_t bound[kMaxSkipBounds];
  uint64_t zone[kMaxSkipBounds];
  uint64_t calls_of[kMaxSkipBounds];
};

// False when the round is too long for the tables.
bool make_plan(std::span<const uint64_t> bounds, SkipPlan& plan) {
  bool equal = true;
  for (uint64_t n : bounds) equal &= n == bounds[0];
  // A round of equal bounds counts like calls of one bound.
  const size_t calls = equal ? 1 : bounds.size();
  if (calls > kMaxSkipBounds) return false;
  plan.calls = static_cast<unsigned>(calls);
  plan.distinct = 0;
  for (size_t s = 0; s < calls; ++s) {
    const uint64_t n = bounds[s];
    unsigned b = 0;
    while (b < plan.distinct && plan.bound[b] != n) ++b;
    if (b == plan.distinct) {
      plan.bound[b] = n;
      plan.zone[b] = n == 0 ? UINT64_MAX : (n << std::countl_zero(n)) - 1;
      plan.calls_of[b] = 0;
      ++plan.distinct;
    }
    plan.calls_of[b] |= uint64_t{1} << s;
  }
  return true;
}

// Bit s: draw v passes the bound of call s. D is the number of different
// bounds, 0 when only the plan knows it.
template <unsigned D = 0>
VELLORAN_INLINE unsigned calls_passed(const SkipPlan& plan, uint64_t v) {
  uint64_t calls = 0;
  for (unsigned b = 0; b < (D ? D : plan.distinct); ++b)
    calls |= plan.calls_of[b] & (0 - uint64_t{v * plan.bound[b] <= plan.zone[b]});
  return static_cast<unsigned>(calls);
}

// Draws per table step for rounds of `calls` calls: a step's index holds
// `calls` bits per draw and stays within 12 bits.
constexpr unsigned block_draws(size_t calls) { return calls <= 3 ? 4 : calls <= 5 ? 2 : 1; }

// The counting tables for rounds of M calls. The state is the call the next
// draw serves. Entry r covers K draws whose calls_passed, draw j shifted left
// by j * M, make r; its byte s, for a start at call s, is (t << 3) | c: the
// call t served after the K draws and the number c of calls they accepted.
template <size_t M>
using CountRow = std::conditional_t<(M <= 4), uint32_t, uint64_t>;

template <size_t M, unsigned K>
constexpr std::array<CountRow<M>, (size_t{1} << (M * K))> count_rows() {
  std::array<CountRow<M>, (size_t{1} << (M * K))> rows{};
  for (size_t r = 0; r < rows.size(); ++r) {
    for (unsigned s = 0; s < M; ++s) {
      unsigned call = s, accepted = 0;
      for (unsigned j = 0; j < K; ++j) {
        if ((r >> (j * M + call)) & 1) {
          ++accepted;
          call = call + 1 == M ? 0 : call + 1;
        }
      }
      rows[r] |= CountRow<M>{(call << 3) | accepted} << (8 * s);
    }
  }
  return rows;
}
template <size_t M>
constexpr auto kBlockRows = count_rows<M, block_draws(M)>();
template <size_t M>
constexpr auto kDrawRows = count_rows<M, 1>();

// The calls the eight draws of `group` accept; `at` is 8 times the call the
// next draw serves.
template <size_t M>
VELLORAN_INLINE unsigned count_group(uint64_t group, unsigned& at) {
  constexpr unsigned kBits = block_draws(M) * M;
  unsigned accepted = 0;
  for (unsigned k = 0; k < kGroupDraws / block_draws(M); ++k) {
    CountRow<M> x = kBlockRows<M>[(group >> (k * kBits)) & ((1u << kBits) - 1)] >> at;
    at = x & 0x38;
    accepted += x & 7;
  }
  return accepted;
}

// The draws of `group` up to the one that accepts the `calls`-th call, which
// the group holds. Draw by draw, without branches.
template <size_t M>
VELLORAN_INLINE unsigned draws_to_last(uint64_t group, unsigned at, unsigned calls) {
  int left = static_cast<int>(calls);
  unsigned taken = 0;
  for (unsigned j = 0; j < kGroupDraws; ++j) {
    taken += left > 0;
    CountRow<M> x = kDrawRows<M>[(group >> (j * M)) & ((1u << M) - 1)] >> at;
    at = x & 0x38;
    left -= static_cast<int>(x & 7);
  }
  return taken;
}

// Where counting stands: the calls still to take and 8 times the call the
// next draw serves; and the draws a span took. Passed by value, so that
// the counting keeps it in registers.
struct SkipCount {
  uint64_t calls;
  unsigned at;
  unsigned taken = 0;
};

// The counting below is shared by the instruction sets; a Judge type holds
// what differs. Judge::group<M, D>(words, n, plan) judges the first n <= 8
// draws at `words`: the calls_passed of draw j at bits j * M and up, nothing
// for the draws past n. (D is the number of different bounds, 0 when only
// the plan knows it.) For a single bound, Judge::passes(group) counts the
// passing draws and Judge::draws_through(group, k) gives the draws up to and
// including the k-th passing one. Judge::span<M, D> is count_span built for
// its instruction set.

// The calls that `group` accepts, from call at / 8 on.
template <size_t M, class Judge>
VELLORAN_INLINE unsigned accepted_in(uint64_t group, unsigned& at) {
  if constexpr (M == 1) {
    return Judge::passes(group);
  } else {
    return count_group<M>(group, at);
  }
}

// The draws of `group` up to the one that accepts the `calls`-th call,
// which it holds.
template <size_t M, class Judge>
VELLORAN_INLINE unsigned draws_through(uint64_t group, unsigned at, unsigned calls) {
  if constexpr (M == 1) {
    return Judge::draws_through(group, calls);
  } else {
    return draws_to_last<M>(group, at, calls);
  }
}

template <size_t M, unsigned D, class Judge>
inline uint64_t judge_group_at(const uint32_t* words, unsigned draws, unsigned g,
                               const SkipPlan& plan) {
  const unsigned first = g * kGroupDraws;
  if (first >= draws) return 0;
  return Judge::template group<M, D>(words + 2 * first, std::min(draws - first, kGroupDraws),
                                     plan);
}

// Takes draws of the `draws` at `words` while calls remain, counting off the
// calls they accept. While eight calls remain no group holds the last, and
// groups are judged two ahead of the counting: nothing waits for the count
// but the count itself. When fewer remain, the two groups judged ahead
// nearly always hold the last call, found without a branch to mispredict.
template <size_t M, unsigned D, class Judge>
inline SkipCount count_span(const uint32_t* words, unsigned draws, const SkipPlan& plan,
                            SkipCount count) {
  const unsigned full = draws / kGroupDraws;
  unsigned g = 0;
  uint64_t a = judge_group_at<M, D, Judge>(words, draws, 0, plan);
  uint64_t b = judge_group_at<M, D, Judge>(words, draws, 1, plan);
  for (; count.calls >= kGroupDraws && g + 2 < full; ++g) {
    const uint64_t group = a;
    a = b;
    b = Judge::template group<M, D>(words + 2 * kGroupDraws * (g + 2), kGroupDraws, plan);
    count.calls -= accepted_in<M, Judge>(group, count.at);
  }
  // a and b are groups g and g + 1.
  while (count.calls > 0 && g * kGroupDraws < draws) {
    const unsigned at_a = count.at;
    const unsigned in_a = accepted_in<M, Judge>(a, count.at);
    const unsigned at_b = count.at;
    const unsigned in_b = accepted_in<M, Judge>(b, count.at);
    if (in_a + in_b >= count.calls) {
      const bool in_first = in_a >= count.calls;
      const auto left = static_cast<unsigned>(in_first ? count.calls : count.calls - in_a);
      count.taken = (g + !in_first) * kGroupDraws +
                    draws_through<M, Judge>(in_first ? a : b, in_first ? at_a : at_b, left);
      count.calls = 0;
      return count;
    }
    count.calls -= in_a + in_b;
    g += 2;
    a = judge_group_at<M, D, Judge>(words, draws, g, plan);
    b = judge_group_at<M, D, Judge>(words, draws, g + 1, plan);
  }
  count.taken = count.calls > 0 ? draws : g * kGroupDraws;
  return count;
}

struct PortableJudge {
  template <size_t M, unsigned D>
  static uint64_t group(const uint32_t* words, unsigned n, const SkipPlan& plan) {
    uint64_t group = 0;
    for (unsigned j = 0; j < n; ++j) {
      uint64_t v = words[2 * j] | (uint64_t{words[2 * j + 1]} << 32);
      group |= uint64_t{calls_passed<D>(plan, v)} << (j * M);
    }
    return group;
  }
  static unsigned passes(uint64_t group) {
    unsigned at = 0;  // one bound: always call 0
    return count_group<1>(group, at);
  }
  static unsigned draws_through(uint64_t group, unsigned k) {
    return draws_to_last<1>(group, 0, k);
  }
  template <size_t M, unsigned D>
  static __attribute__((flatten)) SkipCount span(const uint32_t* words, unsigned draws,
                                                 const SkipPlan& plan, SkipCount count) {
    return count_span<M, D, PortableJudge>(words, draws, plan, count);
  }
};

#if defined(__x86_64__) || defined(__i386__)
#define VELLORAN_AVX512 __attribute__((target("avx512f,avx512dq,bmi,bmi2,popcnt")))

// With AVX-512 the eight draws are one unaligned load (a draw is two words,
// low first), a multiply and compare per bound gives a bit per draw, and
// pdep spreads those bits to their places. Compiled for AVX-512 and called
// only where the processor has it, as the ChaCha blocks are.
struct Avx512Judge {
  template <size_t M, unsigned D>
  static VELLORAN_AVX512 uint64_t group(const uint32_t* words, unsigned n, const SkipPlan& plan) {
    constexpr uint64_t kSpread = [] {
      uint64_t spread = 0;
      for (unsigned j = 0; j < kGroupDraws; ++j) spread |= uint64_t{1} << (j * M);
      return spread;
    }();
    const auto lanes = static_cast<__mmask8>(n >= kGroupDraws ? 0xFF : (1u << n) - 1);
    const __m512i v = _mm512_maskz_loadu_epi64(lanes, words);
    uint64_t group = 0;
    for (unsigned b = 0; b < (D ? D : plan.distinct); ++b) {
      const __m512i product =
          _mm512_mullo_epi64(v, _mm512_set1_epi64(static_cast<long long>(plan.bound[b])));
      const __mmask8 passed = _mm512_mask_cmple_epu64_mask(
          lanes, product, _mm512_set1_epi64(static_cast<long long>(plan.zone[b])));
      group |= _pdep_u64(passed, kSpread) * plan.calls_of[b];
    }
    return group;
  }
  static VELLORAN_AVX512 unsigned passes(uint64_t group) {
    return static_cast<unsigned>(_mm_popcnt_u64(group));
  }
  static VELLORAN_AVX512 unsigned draws_through(uint64_t group, unsigned k) {
    return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(uint64_t{1} << (k - 1), group))) + 1;
  }
  template <size_t M, unsigned D>
  static VELLORAN_AVX512 __attribute__((flatten)) SkipCount span(const uint32_t* words,
                                                                unsigned draws,
                                                                const SkipPlan& plan,
                                                                SkipCount count) {
    return count_span<M, D, Avx512Judge>(words, draws, plan, count);
  }
};
#endif

}  // namespace

struct SkipBelow64 {
  static constexpr unsigned kBufferWords = SeededRng::kBufferWords;

  template <class Judge>
  static VELLORAN_INLINE void run(SeededRng& rng, std::span<const uint64_t> bounds,
                                  uint64_t times) {
    const size_t m = bounds.size();
    if (m == 0 || times == 0) return;
    SkipPlan plan;
    if (times > UINT64_MAX / m || !make_plan(bounds, plan)) {
      for (uint64_t t = 0; t < times; ++t)
        for (uint64_t n : bounds) rng.below64(n);
      return;
    }
    const uint64_t calls = m * times;
    // The short rounds, the common ones, with their number of different
    // bounds known to the compiler.
    switch (plan.calls) {
      case 1: return count_calls<1, 1, Judge>(rng, plan, calls);
      case 2: return count_calls<2, 2, Judge>(rng, plan, calls);
      case 3:
        if (plan.distinct == 2) return count_calls<3, 2, Judge>(rng, plan, calls);
        return count_calls<3, 3, Judge>(rng, plan, calls);
      case 4: return count_calls<4, 0, Judge>(rng, plan, calls);
      case 5: return count_calls<5, 0, Judge>(rng, plan, calls);
      case 6: return count_calls<6, 0, Judge>(rng, plan, calls);
      case 7: return count_calls<7, 0, Judge>(rng, plan, calls);
      default: return count_calls<8, 0, Judge>(rng, plan, calls);
    }
  }

  template <size_t M, unsigned D, class Judge>
  static VELLORAN_INLINE void count_calls(SeededRng& rng, const SkipPlan& plan, uint64_t calls) {
    SkipCount count{calls, 0};
    while (count.calls > 0) {
      if (rng.pos_ + 2 > kBufferWords) {
        if (rng.pos_ == kBufferWords) {
          rng.refill();
        } else {  // the pair straddles a refill
          CountRow<M> x = kDrawRows<M>[calls_passed<D>(plan, rng.draw64())] >> count.at;
          count.at = x & 0x38;
          count.calls -= x & 7;
        }
        continue;
      }
      const unsigned draws = (kBufferWords - rng.pos_) / 2;
      count = Judge::template span<M, D>(rng.buffer_ + rng.pos_, draws, plan, count);
      rng.pos_ += 2 * count.taken;
    }
  }
};

namespace {

using Skip = void (*)(SeededRng&, std::span<const uint64_t>, uint64_t);

void skip_portable(SeededRng& rng, std::span<const uint64_t> bounds, uint64_t times) {
  SkipBelow64::run<PortableJudge>(rng, bounds, times);
}

#if defined(__x86_64__) || defined(__i386__)
void skip_avx512(SeededRng& rng, std::span<const uint64_t> bounds, uint64_t times) {
  SkipBelow64::run<Avx512Judge>(rng, bounds, times);
}
#endif

Skip pick_skip() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
      __builtin_cpu_supports("popcnt"))
    return skip_avx512;
#endif
  return skip_portable;
}

}  // namespace

void SeededRng::skip_below64(std::span<const uint64_t> bounds, uint64_t times) {
  static const Skip skip = pick_skip();
  skip(*this, bounds, times);
}

void SeededRng::skip_below64_portable(std::span<const uint64_t> bounds, uint64_t times) {
  skip_portable(*this, bounds, times);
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
