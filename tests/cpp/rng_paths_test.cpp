// Every kernel path of the stream against the reference blocks, the
// portable path and the plain calls: the blocks and the skip of doomed
// draws. Each
// test runs once per path the engine knows and says it skipped where this
// build or this processor lacks the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "rng/chacha.h"
#include "rng/kernels.h"
#include "rng/rng_testing.h"
#include "rng/seeded_rng.h"

namespace {

using velloran::rng::RngKernels;
using velloran::rng::SeededRng;

const char* const kPathNames[] = {"avx512", "avx2", "portable"};

TEST(RngKernels, TableHoldsKnownPathsWithPortableLast) {
  const auto paths = velloran::rng::kernel_paths();
  ASSERT_FALSE(paths.empty());
  std::set<std::string> names;
  for (const RngKernels& path : paths) {
    // A path this file does not name would go untested.
    EXPECT_TRUE(std::find_if(std::begin(kPathNames), std::end(kPathNames), [&](const char* n) {
                  return n == std::string(path.name);
                }) != std::end(kPathNames))
        << path.name;
    EXPECT_TRUE(names.insert(path.name).second) << path.name << " twice";
    EXPECT_EQ(velloran::rng::find_kernel_path(path.name), &path);
  }
  EXPECT_STREQ(paths.back().name, "portable");
  EXPECT_TRUE(paths.back().supported());
  EXPECT_EQ(velloran::rng::find_kernel_path("sse9"), nullptr);
#if defined(__x86_64__)
  EXPECT_EQ(paths.size(), 3u);
#endif
}

TEST(RngKernels, ChoiceIsTheFirstSupportedPath) {
  const RngKernels* expected = nullptr;
#if defined(VELLORAN_PORTABLE_ONLY)
  expected = velloran::rng::find_kernel_path("portable");
#else
  for (const RngKernels& path : velloran::rng::kernel_paths()) {
    if (path.supported()) {
      expected = &path;
      break;
    }
  }
#endif
  EXPECT_EQ(&velloran::rng::chosen_kernels(), expected) << velloran::rng::chosen_kernels().name;
}

class RngPath : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    path_ = velloran::rng::find_kernel_path(GetParam());
    if (path_ == nullptr) GTEST_SKIP() << GetParam() << ": not built for this architecture";
    if (!path_->supported()) GTEST_SKIP() << GetParam() << ": this processor cannot run it";
  }
  const RngKernels& path() const { return *path_; }
  static const RngKernels& portable() { return *velloran::rng::find_kernel_path("portable"); }

 private:
  const RngKernels* path_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Paths, RngPath, ::testing::ValuesIn(kPathNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Sixteen blocks are four runs of four blocks, the reference kernel: at
// counters where the low word carries inside the sixteen, where the whole
// counter wraps, and under random keys and nonces.
TEST_P(RngPath, SixteenBlocksAreRunsOfFour) {
  std::vector<std::array<uint32_t, 16>> states;
  const std::pair<uint32_t, uint32_t> counters[] = {
      {0, 0}, {0xfffffff2u, 7}, {0xfffffffau, 7}, {0xfffffffcu, 7}, {0xfffffff8u, 0xffffffffu}};
  for (auto [low, high] : counters)
    states.push_back({0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                      0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                      low, high, 0x4a000000, 0});
  std::mt19937 random(17);
  for (int i = 0; i < 20; ++i) {
    std::array<uint32_t, 16> state;
    for (uint32_t& w : state) w = random();
    states.push_back(state);
  }
  for (const auto& state : states) {
    for (int double_rounds : {6, 10}) {
      uint32_t expected[256], got[256];
      uint32_t run_state[16];
      std::copy(state.begin(), state.end(), run_state);
      for (int run = 0; run < 4; ++run) {
        velloran::rng::chacha_four_blocks(run_state, double_rounds, expected + 64 * run);
        velloran::rng::advance_block_counter(run_state, 4);
      }
      path().sixteen_blocks(state.data(), double_rounds, got);
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(got[i], expected[i]) << "counter " << state[13] << ":" << state[12]
                                       << " double rounds " << double_rounds << " word " << i;
    }
  }
}

// skip_below64 against the below64 calls it stands for, on one stream:
// after the skip the two copies must be in the same state (buffer, block
// counter, position) and give the same words.
static_assert(std::has_unique_object_representations_v<SeededRng>);

::testing::AssertionResult skip_takes_the_calls_words(const RngKernels& path,
                                                      const std::vector<uint64_t>& bounds,
                                                      uint64_t times, unsigned lead) {
  SeededRng skipped(5);
  for (unsigned i = 0; i < lead; ++i) skipped.draw32();
  // A byte copy: before its first refill the buffer holds no words yet.
  SeededRng called(0);
  std::memcpy(&called, &skipped, sizeof called);
  path.skip_below64(skipped, bounds, times);
  for (uint64_t t = 0; t < times; ++t)
    for (uint64_t n : bounds) called.below64(n);
  std::string list;
  for (uint64_t n : bounds) list += std::to_string(n) + " ";
  auto failure = [&](const char* what) {
    return ::testing::AssertionFailure() << what << " after skipping {" << list << "} x" << times
                                         << " from word " << lead;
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
TEST_P(RngPath, SkipBelow64TakesTheWordsOfTheCalls) {
  for (const std::vector<uint64_t>& bounds : kSkipBoundLists)
    for (uint64_t times : {0, 1, 2, 3, 4, 5, 13, 64, 333, 2500})
      for (unsigned lead : {0u, 1u, 2u, 3u, 127u, 128u, 200u, 253u, 254u, 255u, 256u, 257u})
        ASSERT_TRUE(skip_takes_the_calls_words(path(), bounds, times, lead));
}

// Every starting offset in the buffer, for one list per way of counting.
TEST_P(RngPath, SkipBelow64FromEveryOffset) {
  const std::vector<std::vector<uint64_t>> lists = {
      {20}, {20, 20, 5}, {0, 1}, {1, 2, 3, 4, 5}, {1, 3, 5, 7, 9, 11, 13}};
  for (const std::vector<uint64_t>& bounds : lists)
    for (uint64_t times : {1, 20, 150})
      for (unsigned lead = 0; lead < 520; ++lead)
        ASSERT_TRUE(skip_takes_the_calls_words(path(), bounds, times, lead));
}

// A bound from the kinds above, at random.
uint64_t random_bound(std::mt19937_64& random) {
  const uint64_t power = uint64_t{1} << (random() % 64);
  switch (random() % 6) {
    case 0: return random() % 4;
    case 1: return 1 + random() % 64;
    case 2: return power;
    case 3: return power + 1;
    case 4: return UINT64_MAX - random() % 4;
    default: return random();
  }
}

// Random lists, repeat counts and starts: the skip on the path against the
// portable skip and the plain calls.
TEST_P(RngPath, SkipBelow64OfRandomListsMatchesThePortableOne) {
  std::mt19937_64 random(2024);
  for (int c = 0; c < 1500; ++c) {
    std::vector<uint64_t> bounds(1 + random() % 10);
    for (uint64_t& n : bounds) n = random_bound(random);
    // One bound repeated counts as a round of one call.
    if (random() % 4 == 0) std::fill(bounds.begin(), bounds.end(), bounds[0]);
    const uint64_t times = random() % 300;
    SeededRng on_path(random());
    for (unsigned lead = random() % 600; lead > 0; --lead) on_path.draw32();
    SeededRng on_portable(0), called(0);
    std::memcpy(&on_portable, &on_path, sizeof on_path);
    std::memcpy(&called, &on_path, sizeof on_path);
    path().skip_below64(on_path, bounds, times);
    portable().skip_below64(on_portable, bounds, times);
    for (uint64_t t = 0; t < times; ++t)
      for (uint64_t n : bounds) called.below64(n);
    ASSERT_EQ(std::memcmp(&on_path, &called, sizeof called), 0) << "case " << c;
    ASSERT_EQ(std::memcmp(&on_portable, &called, sizeof called), 0) << "case " << c;
  }
}

}  // namespace
