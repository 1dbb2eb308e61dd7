#include "rng/skip_below64.h"

#include <cstddef>
#include <cstdint>

#include "rng/skip_count.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velloran::rng {

using namespace skip;

namespace {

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
      plan.zone[b] = acceptance_zone(n);
      plan.calls_of[b] = 0;
      ++plan.distinct;
    }
    plan.calls_of[b] |= uint64_t{1} << s;
  }
  return true;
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

#if defined(__x86_64__)
#define VELLORAN_AVX512 __attribute__((target("avx512f,avx512dq,bmi,bmi2,popcnt")))

// With AVX-512 the eight draws are one unaligned load (a draw is two words,
// low first), a multiply and compare per bound gives a bit per draw, and
// pdep spreads those bits to their places. Compiled for AVX-512 and called
// only where the processor has it (kernels.cpp), as the ChaCha blocks are.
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

// The walk over the stream's buffer, refilling it as the calls go on; the
// Judge decides how each buffered span is counted.
struct SkipBelow64 {
  static constexpr unsigned kBufferWords = SeededRng::kBufferWords;

  template <class Judge>
  [[gnu::always_inline]] static inline void run(SeededRng& rng, std::span<const uint64_t> bounds,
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
  [[gnu::always_inline]] static inline void count_calls(SeededRng& rng, const SkipPlan& plan,
                                                        uint64_t calls) {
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
      const auto draws = static_cast<unsigned>((kBufferWords - rng.pos_) / 2);
      count = Judge::template span<M, D>(rng.buffer_ + rng.pos_, draws, plan, count);
      rng.pos_ += 2 * count.taken;
    }
  }
};

void skip_below64_portable(SeededRng& rng, std::span<const uint64_t> bounds, uint64_t times) {
  SkipBelow64::run<PortableJudge>(rng, bounds, times);
}

#if defined(__x86_64__)
void skip_below64_avx512(SeededRng& rng, std::span<const uint64_t> bounds, uint64_t times) {
  SkipBelow64::run<Avx512Judge>(rng, bounds, times);
}
#endif

}  // namespace velloran::rng
