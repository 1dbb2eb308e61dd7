#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "rng/seeded_rng.h"

using velloran::rng::SeededRng;

// Known answers not produced by this code: the ChaCha20 block of RFC 7539
// section 2.3.2, and values printed by tests/reference/seeded_rng_reference.py,
// an independent big-int model of the stream whose ChaCha block is checked
// against the ChaCha20 of the `cryptography` package.

TEST(ChaCha, Rfc7539BlockVector) {
  uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574,
                        0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                        0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                        0x00000001, 0x09000000, 0x4a000000, 0x00000000};
  const uint32_t expected[16] = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                 0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  uint32_t out[64];
  velloran::rng::chacha_four_blocks(state, 10, out);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << "word " << i;
}

TEST(ChaCha, CounterCarriesIntoWordThirteen) {
  // Key 00..1f, nonce 0, counter 0xfffffffe: the third block runs at
  // counter 2^32, so word 12 wraps to 0 and word 13 becomes 1.
  uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574,
                        0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                        0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                        0xfffffffe, 0, 0, 0};
  uint32_t out[64];
  velloran::rng::chacha_four_blocks(state, 10, out);
  EXPECT_EQ(out[16], 0xb8dee01cu);
  EXPECT_EQ(out[17], 0xeacc5f92u);
  EXPECT_EQ(out[31], 0x421a3000u);
}

TEST(SeededRng, Pcg32KeyWords) {
  struct Case {
    uint64_t seed;
    uint32_t words[8];
  };
  const Case cases[] = {
      {0, {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06, 0xe3a3d0d0, 0x67e71733, 0x72ea9bf2,
           0xfe7d8ad7}},
      {42, {0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169, 0x75c88c2b, 0x54f7b418, 0xa16e448d,
            0xf220dfe4}},
  };
  for (const Case& c : cases) {
    uint32_t words[8];
    velloran::rng::pcg32_key_words(c.seed, words);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], c.words[i]) << "seed " << c.seed << " word " << i;
  }
}

struct StreamCase {
  uint64_t seed;
  uint32_t first_words[4];
  uint64_t draw64_at_63;  // words 63 and 64: the first refill in the middle
  uint64_t below64_1000001[3];
  uint32_t below32_5[6];
  unsigned below32_5_words;
  uint32_t below8_26[8];
  unsigned below8_26_words;
  uint64_t below64_3[6];
  unsigned below64_3_words;
};

const StreamCase kStreams[] = {
    {0, {0xcd2c6f7f, 0xbb2a3fb2, 0x8e27697b, 0xc6017c94}, 0x4c0bcc72fa202be2,
     {731114, 25844, 584159}, {4, 4, 0, 3, 4, 1}, 10, {20, 19, 14, 20, 21, 0, 17, 15}, 8,
     {2, 2, 0, 2, 0, 2}, 16},
    {42, {0x222724a2, 0x86cc7763, 0x3fad517d, 0x8af00a13}, 0xee66b7a9e373bd00,
     {526557, 542725, 636465}, {1, 4, 3, 2, 0, 3}, 11, {3, 13, 6, 14, 22, 16, 25, 10}, 8,
     {1, 1, 1, 0, 1, 2}, 14},
};

// Next word after `skip` words of a fresh stream.
uint32_t word_after(uint64_t seed, unsigned skip) {
  SeededRng r(seed);
  for (unsigned i = 0; i < skip; ++i) r.draw32();
  return r.draw32();
}

TEST(SeededRng, KnownStreams) {
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.seed);
    SeededRng words(c.seed);
    for (uint32_t w : c.first_words) EXPECT_EQ(words.draw32(), w);

    SeededRng across(c.seed);
    across.draw32();
    for (int i = 0; i < 31; ++i) across.draw64();
    EXPECT_EQ(across.draw64(), c.draw64_at_63);

    SeededRng ints(c.seed);
    for (uint64_t v : c.below64_1000001) EXPECT_EQ(ints.below64(1000001), v);
  }
}

// The rejection rule keeps (n << leading_zeros(n)) - 1 as its bound, which for
// small n rejects far more often than a modulo bound would: the words used
// pin it down.
TEST(SeededRng, RejectionConsumesPinnedWords) {
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.seed);
    SeededRng r32(c.seed);
    for (uint32_t v : c.below32_5) EXPECT_EQ(r32.below32(5), v);
    EXPECT_EQ(r32.draw32(), word_after(c.seed, c.below32_5_words));

    SeededRng r8(c.seed);
    for (uint32_t v : c.below8_26) EXPECT_EQ(r8.below8(26), v);
    EXPECT_EQ(r8.draw32(), word_after(c.seed, c.below8_26_words));

    SeededRng r64(c.seed);
    for (uint64_t v : c.below64_3) EXPECT_EQ(r64.below64(3), v);
    EXPECT_EQ(r64.draw32(), word_after(c.seed, c.below64_3_words));
  }
}

TEST(SeededRng, Below64OfOneWaitsForTopBitClear) {
  SeededRng a(7), b(7);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(a.below64(1), 0u);
    uint64_t v;
    do v = b.draw64(); while (v >> 63);
  }
  EXPECT_EQ(a.draw32(), b.draw32());
}

TEST(SeededRng, ZeroBoundMeansWholeWord) {
  SeededRng a(9), b(9);
  EXPECT_EQ(a.below64(0), b.draw64());
  EXPECT_EQ(a.below32(0), b.draw32());
}

TEST(SeededRng, ChanceComparesOneDrawWithBound) {
  SeededRng a(3), b(3);
  for (int i = 0; i < 100000; ++i) {
    EXPECT_EQ(a.chance(0.05), b.draw64() < 0x0CCCCCCCCCCCCD00ull);
    EXPECT_EQ(a.chance(0.5), (b.draw64() >> 63) == 0);
  }
  // Out-of-range probabilities still take their draw.
  EXPECT_TRUE(a.chance(1.0));
  EXPECT_TRUE(a.chance(2.0));
  EXPECT_FALSE(a.chance(0.0));
  EXPECT_FALSE(a.chance(-1.0));
  EXPECT_FALSE(a.chance(std::nan("")));
  for (int i = 0; i < 5; ++i) b.draw64();
  EXPECT_EQ(a.draw32(), b.draw32());
}

TEST(SeededRng, UnitCarriesTopFiftyTwoBits) {
  SeededRng a(11), b(11);
  for (int i = 0; i < 10000; ++i) {
    double u = a.unit();
    EXPECT_EQ(u, std::ldexp(static_cast<double>(b.draw64() >> 12), -52));
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(SeededRng, SameSeedSameStreamOtherSeedOther) {
  SeededRng a(5), b(5), c(6);
  bool differs = false;
  for (int i = 0; i < 300; ++i) {
    uint32_t x = a.draw32();
    EXPECT_EQ(x, b.draw32());
    differs |= x != c.draw32();
  }
  EXPECT_TRUE(differs);
}

// Eight blocks at once, with or without AVX2, are the four-block function
// twice; the counter carries into word 13 between and within the halves.
// Eight and sixteen blocks at once, by every path the processor can take,
// are the runs of four blocks one after the other, with the counter
// carrying into word 13 inside the run.
TEST(ChaCha, WideBlocksAreRunsOfFour) {
  using velloran::rng::chacha_eight_blocks;
  using velloran::rng::chacha_eight_blocks_portable;
  using velloran::rng::chacha_sixteen_blocks;
  using velloran::rng::chacha_sixteen_blocks_by_eight;
  using Blocks = void (*)(const uint32_t*, int, uint32_t*);
  struct Path {
    const char* name;
    Blocks fn;
    int blocks;
  };
  const Path paths[] = {{"eight", chacha_eight_blocks, 8},
                        {"eight portable", chacha_eight_blocks_portable, 8},
                        {"sixteen", chacha_sixteen_blocks, 16},
                        {"sixteen by eight", chacha_sixteen_blocks_by_eight, 16}};
  for (uint32_t counter : {0u, 0xfffffff2u, 0xfffffffau, 0xfffffffcu}) {
    for (int double_rounds : {6, 10}) {
      uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574,
                            0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                            0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                            counter,    7,          0x4a000000, 0};
      uint32_t expected[256];
      for (int run = 0; run < 4; ++run) {
        uint32_t later[16];
        std::copy(state, state + 16, later);
        uint64_t next = (uint64_t{state[13]} << 32 | state[12]) + 4 * run;
        later[12] = static_cast<uint32_t>(next);
        later[13] = static_cast<uint32_t>(next >> 32);
        velloran::rng::chacha_four_blocks(later, double_rounds, expected + 64 * run);
      }
      for (const Path& path : paths) {
        uint32_t got[256];
        path.fn(state, double_rounds, got);
        for (int i = 0; i < 16 * path.blocks; ++i)
          ASSERT_EQ(got[i], expected[i]) << path.name << " counter " << counter << " word " << i;
      }
    }
  }
}

// The stream, word after word across several refills, and draw64 at every
// offset (so also straddling each refill), against blocks made directly.
TEST(SeededRng, StreamIsTheKeystreamAcrossRefills) {
  for (uint64_t seed : {uint64_t{0}, uint64_t{42}}) {
    uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    velloran::rng::pcg32_key_words(seed, state + 4);
    std::vector<uint32_t> words(64 * 10);
    for (size_t b = 0; b < words.size() / 64; ++b) {
      state[12] = static_cast<uint32_t>(b * 4);
      // Six double rounds: ChaCha12, whatever the engine constant says.
      velloran::rng::chacha_four_blocks(state, 6, words.data() + b * 64);
    }
    SeededRng rng(seed);
    for (size_t i = 0; i < words.size(); ++i)
      ASSERT_EQ(rng.draw32(), words[i]) << "seed " << seed << " word " << i;
    for (size_t skip = 0; skip + 2 <= words.size(); ++skip) {
      SeededRng r(seed);
      for (size_t i = 0; i < skip; ++i) r.draw32();
      ASSERT_EQ(r.draw64(), words[skip] | uint64_t{words[skip + 1]} << 32) << "offset " << skip;
    }
  }
}

// skip_below64 against the below64 calls it stands for, by the dispatching
// path and the portable one: after the skip the two generators must be in the
// same state (buffer, block counter, position) and give the same words.
using Skip = void (SeededRng::*)(std::span<const uint64_t>, uint64_t);
struct SkipPath {
  const char* name;
  Skip skip;
};
const SkipPath kSkipPaths[] = {{"dispatch", &SeededRng::skip_below64},
                               {"portable", &SeededRng::skip_below64_portable}};

static_assert(std::has_unique_object_representations_v<SeededRng>);

::testing::AssertionResult skip_takes_the_calls_words(const SkipPath& path,
                                                      const std::vector<uint64_t>& bounds,
                                                      uint64_t times, unsigned lead) {
  SeededRng skipped(5);
  for (unsigned i = 0; i < lead; ++i) skipped.draw32();
  // A byte copy: before its first refill the buffer holds no words yet.
  SeededRng called(0);
  std::memcpy(&called, &skipped, sizeof called);
  (skipped.*path.skip)(bounds, times);
  for (uint64_t t = 0; t < times; ++t)
    for (uint64_t n : bounds) called.below64(n);
  std::string list;
  for (uint64_t n : bounds) list += std::to_string(n) + " ";
  auto failure = [&](const char* what) {
    return ::testing::AssertionFailure() << path.name << ": " << what << " after skipping {"
                                         << list << "} x" << times << " from word " << lead;
  };
  if (std::memcmp(&skipped, &called, sizeof skipped) != 0) return failure("other state");
  for (int i = 0; i < 8; ++i)
    if (skipped.draw32() != called.draw32()) return failure("other words");
  return ::testing::AssertionSuccess();
}

constexpr uint64_t kTwo63 = uint64_t{1} << 63;

// Bounds of every kind: 0 (a plain draw, always passes), 1, powers of two
// (2^63 passes even draws only), just above a power of two (about half the
// draws rejected), near 2^64, and the small ones the generator uses; lists
// of every length the counting tables cover and beyond (nine equal bounds
// count as one bound, nine others take the calls themselves).
const std::vector<std::vector<uint64_t>> kSkipBoundLists = {
    {0},
    {1},
    {kTwo63},
    {kTwo63 + 1},
    {UINT64_MAX},
    {20},
    {1000001},
    {20, 20},
    {0, 1},
    {(uint64_t{1} << 32) + 1, 3},
    {kTwo63, kTwo63 + 1},
    {20, 20, 5},
    {5, 20, 20},
    {20, 5, 20},
    {0, 0, 7},
    {UINT64_MAX, 1, 2},
    {3, 5, (uint64_t{1} << 62) + 1, 9},
    {20, 20, 20, 5},
    {1, 2, 3, 4, 5},
    {0, 17, 0, 17, (uint64_t{1} << 33) + 1},
    {6, 6, 6, 6, 6, 7},
    {kTwo63 + 1, 1, UINT64_MAX - 1, 12, (uint64_t{1} << 20) + 1, 20},
    {1, 3, 5, 7, 9, 11, 13},
    {UINT64_MAX, 2, 9, 15, 10, 5, 20, 1},
    {20, 20, 20, 20, 20, 20, 20, 5},
    {20, 20, 20, 20, 20, 20, 20, 20, 5},
    {7, 7, 7, 7, 7, 7, 7, 7, 7},
};

// Repeat counts from none to runs across many refills, and starts at word
// offsets that put the first pair, or a later one, across a refill.
TEST(SeededRng, SkipBelow64TakesTheWordsOfTheCalls) {
  for (const SkipPath& path : kSkipPaths)
    for (const std::vector<uint64_t>& bounds : kSkipBoundLists)
      for (uint64_t times : {0, 1, 2, 3, 4, 5, 13, 64, 333, 2500})
        for (unsigned lead : {0u, 1u, 2u, 3u, 127u, 128u, 200u, 253u, 254u, 255u, 256u, 257u})
          ASSERT_TRUE(skip_takes_the_calls_words(path, bounds, times, lead));
}

// Every starting offset in the buffer, for one list per way of counting.
TEST(SeededRng, SkipBelow64FromEveryOffset) {
  const std::vector<std::vector<uint64_t>> lists = {
      {20}, {20, 20, 5}, {0, 1}, {1, 2, 3, 4, 5}, {1, 3, 5, 7, 9, 11, 13}};
  for (const SkipPath& path : kSkipPaths)
    for (const std::vector<uint64_t>& bounds : lists)
      for (uint64_t times : {1, 20, 150})
        for (unsigned lead = 0; lead < 520; ++lead)
          ASSERT_TRUE(skip_takes_the_calls_words(path, bounds, times, lead));
}
