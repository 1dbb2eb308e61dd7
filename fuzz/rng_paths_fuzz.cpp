// libFuzzer target: every kernel path of the random stream against the
// portable one.
//
// The input picks a ChaCha state and round count, a seed, a start in the
// stream, a list of below64 bounds and a repeat count. Every path this
// processor runs must give the blocks of four runs of the reference
// kernel, and its skip must leave the stream as the below64 calls it
// stands for do.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "rng/chacha.h"
#include "rng/kernels.h"
#include "rng/rng_testing.h"
#include "rng/seeded_rng.h"

namespace {

using velloran::rng::RngKernels;
using velloran::rng::SeededRng;

[[noreturn]] void fail(const RngKernels& path, const char* what) {
  std::fprintf(stderr, "%s path: %s\n", path.name, what);
  std::abort();
}

void check_blocks(FuzzedDataProvider& input) {
  uint32_t state[16];
  for (uint32_t& w : state) w = input.ConsumeIntegral<uint32_t>();
  const int double_rounds = input.ConsumeIntegralInRange(1, 10);
  uint32_t expected[256];
  uint32_t run_state[16];
  __builtin_memcpy(run_state, state, sizeof state);
  for (int run = 0; run < 4; ++run) {
    velloran::rng::chacha_four_blocks(run_state, double_rounds, expected + 64 * run);
    velloran::rng::advance_block_counter(run_state, 4);
  }
  for (const RngKernels& path : velloran::rng::kernel_paths()) {
    if (!path.supported()) continue;
    uint32_t got[256];
    path.sixteen_blocks(state, double_rounds, got);
    if (__builtin_memcmp(got, expected, sizeof got) != 0) fail(path, "other blocks");
  }
}

// A bound of a kind the skip treats apart: 0, 1, near a power of two, near
// 2^64, or any.
uint64_t consume_bound(FuzzedDataProvider& input) {
  const uint64_t power = uint64_t{1} << input.ConsumeIntegralInRange(0, 63);
  const uint64_t near = input.ConsumeIntegralInRange<uint64_t>(0, 3);
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return near;
    case 1: return power + near;
    case 2: return UINT64_MAX - near;
    default: return input.ConsumeIntegral<uint64_t>();
  }
}

// Streams are compared byte by byte: no padding may differ.
static_assert(std::has_unique_object_representations_v<SeededRng>);

void check_skips(FuzzedDataProvider& input) {
  SeededRng start(input.ConsumeIntegral<uint64_t>());
  for (unsigned lead = input.ConsumeIntegralInRange(0u, 600u); lead > 0; --lead) start.draw32();
  const uint64_t times = input.ConsumeIntegralInRange<uint64_t>(0, 600);
  std::vector<uint64_t> bounds(input.ConsumeIntegralInRange<size_t>(1, 12));
  for (uint64_t& n : bounds) n = consume_bound(input);

  // Byte copies: before its first refill the buffer holds no words yet.
  SeededRng called(0);
  __builtin_memcpy(&called, &start, sizeof start);
  for (uint64_t t = 0; t < times; ++t)
    for (uint64_t n : bounds) called.below64(n);
  for (const RngKernels& path : velloran::rng::kernel_paths()) {
    if (!path.supported()) continue;
    SeededRng skipped(0);
    __builtin_memcpy(&skipped, &start, sizeof start);
    path.skip_below64(skipped, bounds, times);
    // Buffer, block counter and position.
    if (__builtin_memcmp(&skipped, &called, sizeof called) != 0)
      fail(path, "other state after a skip");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  check_blocks(input);
  check_skips(input);
  return 0;
}
