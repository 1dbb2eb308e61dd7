#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rng/chacha.h"
#include "rng/rng_testing.h"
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

// The stream, word after word across several refills, and draw64 at every
// offset (so also straddling each refill), against blocks made directly.
TEST(SeededRng, StreamIsTheKeystreamAcrossRefills) {
  for (uint64_t seed : {uint64_t{0}, uint64_t{42}}) {
    uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    velloran::rng::pcg32_key_words(seed, state + 4);
    std::vector<uint32_t> words(64 * 10);
    for (size_t b = 0; b < words.size() / 64; ++b) {
      state[12] = static_cast<uint32_t>(b * 4);
      // Six double rounds: ChaCha12.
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
