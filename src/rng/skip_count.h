// The counting behind SeededRng::skip_below64, shared by its instruction
// sets (skip_below64.cpp holds what differs).
//
// A skip stands for a round of below64 calls, one per bound, repeated.
// Whether a draw passes below64's test for a bound does not depend on the
// calls before it; only which bound it is tested against does (the call it
// serves moves on when a draw passes). So draws are judged against every
// bound of the round eight at a time, apart from the counting, and the calls
// are counted off with tables that take several draws a step: the only
// serial work is one table step per few draws.
//
// A group is the judgement of up to eight draws: the calls_passed bits of
// draw j (below) at bits j * M and up, for a round of M calls. A Judge type,
// one per instruction set, makes groups and reads them:
//   Judge::group<M, D>(words, n, plan)  judges the first n <= 8 draws at
//       `words` (a draw is two words, low first), nothing for draws past n;
//       D is the number of different bounds, 0 when only the plan knows it.
//   Judge::passes(group)  for a single bound: the passing draws.
//   Judge::draws_through(group, k)  for a single bound: the draws up to and
//       including the k-th passing one.
//   Judge::span<M, D>  count_span below, built for its instruction set.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace velloran::rng::skip {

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

// Bit s: draw v passes the bound of call s. D is the number of different
// bounds, 0 when only the plan knows it.
template <unsigned D = 0>
[[gnu::always_inline]] inline unsigned calls_passed(const SkipPlan& plan, uint64_t v) {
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
[[gnu::always_inline]] inline unsigned count_group(uint64_t group, unsigned& at) {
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
[[gnu::always_inline]] inline unsigned draws_to_last(uint64_t group, unsigned at, unsigned calls) {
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

// The calls that `group` accepts, from call at / 8 on.
template <size_t M, class Judge>
[[gnu::always_inline]] inline unsigned accepted_in(uint64_t group, unsigned& at) {
  if constexpr (M == 1) {
    return Judge::passes(group);
  } else {
    return count_group<M>(group, at);
  }
}

// The draws of `group` up to the one that accepts the `calls`-th call,
// which it holds.
template <size_t M, class Judge>
[[gnu::always_inline]] inline unsigned draws_through(uint64_t group, unsigned at, unsigned calls) {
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

}  // namespace velloran::rng::skip
