// ChaCha block kernels: the keystream behind SeededRng, computed several
// blocks at a time.
//
// A block is the ChaCha function of a 16-word input state: four constant
// words, eight key words, a 64-bit block counter in words 12 (low) and 13
// (high), and the nonce in words 14-15. The output words of a block are its
// rounds' result added to its input, word by word. `double_rounds` is half
// the round count: 6 for the stream's ChaCha12, 10 for ChaCha20.
//
// Every kernel below computes consecutive blocks from `state`, the input of
// the first: block b runs at counter + b (modulo 2^64, the nonce untouched),
// and its 16 words follow those of block b - 1 in `out`. The kernels differ
// in the instruction set they use and in nothing they write.
#pragma once

#include <cstdint>

namespace velloran::rng {

// The 64-bit block counter of `state`.
inline uint64_t block_counter(const uint32_t state[16]) {
  return state[12] | (uint64_t{state[13]} << 32);
}

// Adds `blocks` to the 64-bit block counter of `state`.
inline void advance_block_counter(uint32_t state[16], uint64_t blocks) {
  const uint64_t counter = block_counter(state) + blocks;
  state[12] = static_cast<uint32_t>(counter);
  state[13] = static_cast<uint32_t>(counter >> 32);
}

// Four blocks (64 words) with the processor's baseline vectors: the
// reference the wider kernels are checked against.
void chacha_four_blocks(const uint32_t state[16], int double_rounds, uint32_t out[64]);

// Sixteen blocks (256 words), the stream's refill, one kernel per path of
// the kernel table (kernels.h).
//
// As four runs of chacha_four_blocks, on any processor.
void chacha_sixteen_blocks_portable(const uint32_t state[16], int double_rounds,
                                    uint32_t out[256]);
#if defined(__x86_64__)
// Eight blocks per vector; the processor must have AVX2.
void chacha_sixteen_blocks_avx2(const uint32_t state[16], int double_rounds, uint32_t out[256]);
// All sixteen blocks per vector; the processor must have AVX-512F.
void chacha_sixteen_blocks_avx512(const uint32_t state[16], int double_rounds,
                                  uint32_t out[256]);
#endif

}  // namespace velloran::rng
