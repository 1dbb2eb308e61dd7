"""Independent model of the SeededRng stream, written with Python big ints.

Prints the known answers pinned in tests/cpp/seeded_rng_test.cpp. The ChaCha
block function here is checked against the `cryptography` package's ChaCha20
(20 rounds, same state layout) before it is trusted with 12 rounds.
"""
import struct

M32 = 0xFFFFFFFF
M64 = (1 << 64) - 1


def pcg32_outputs(seed, count=8):
    state = seed
    out = []
    for _ in range(count):
        state = (state * 6364136223846793005 + 11634580027462260723) & M64
        xorshifted = (((state >> 18) ^ state) >> 27) & M32
        rot = state >> 59
        out.append(((xorshifted >> rot) | (xorshifted << ((32 - rot) & 31))) & M32)
    return out


def rotl(v, c):
    return ((v << c) | (v >> (32 - c))) & M32


def quarter(x, a, b, c, d):
    x[a] = (x[a] + x[b]) & M32; x[d] = rotl(x[d] ^ x[a], 16)
    x[c] = (x[c] + x[d]) & M32; x[b] = rotl(x[b] ^ x[c], 12)
    x[a] = (x[a] + x[b]) & M32; x[d] = rotl(x[d] ^ x[a], 8)
    x[c] = (x[c] + x[d]) & M32; x[b] = rotl(x[b] ^ x[c], 7)


def block(state, rounds):
    x = list(state)
    for _ in range(rounds // 2):
        quarter(x, 0, 4, 8, 12); quarter(x, 1, 5, 9, 13)
        quarter(x, 2, 6, 10, 14); quarter(x, 3, 7, 11, 15)
        quarter(x, 0, 5, 10, 15); quarter(x, 1, 6, 11, 12)
        quarter(x, 2, 7, 8, 13); quarter(x, 3, 4, 9, 14)
    return [(x[i] + state[i]) & M32 for i in range(16)]


CONSTANTS = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574]


def keystream_words(key_words, nwords, rounds=12, counter=0):
    out = []
    while len(out) < nwords:
        st = CONSTANTS + key_words + [counter & M32, counter >> 32, 0, 0]
        out += block(st, rounds)
        counter += 1
    return out[:nwords]


def check_against_cryptography():
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
    key = bytes(range(32))
    counter = 0xFFFFFFFE  # two blocks cross into word 13
    nonce16 = struct.pack("<Q", counter) + bytes(8)
    enc = Cipher(algorithms.ChaCha20(key, nonce16), mode=None).encryptor()
    ks = enc.update(bytes(64 * 4))
    ours = keystream_words(list(struct.unpack("<8I", key)), 64, rounds=20, counter=counter)
    assert ks == struct.pack("<64I", *ours), "ChaCha model disagrees with cryptography"
    return ours


class Rng:
    def __init__(self, seed):
        self.key = pcg32_outputs(seed)
        self.words = keystream_words(self.key, 64 * 3)
        self.pos = 0

    def draw32(self):
        w = self.words[self.pos]; self.pos += 1; return w

    def draw64(self):
        lo = self.draw32(); hi = self.draw32(); return lo | (hi << 32)

    def below64(self, n):
        zone = ((n << (64 - n.bit_length())) - 1) & M64
        while True:
            m = self.draw64() * n
            if m & M64 <= zone:
                return m >> 64

    def below8(self, n):
        zone = M32 - ((1 << 32) % n)
        while True:
            m = self.draw32() * n
            if m & M32 <= zone:
                return m >> 32

    def below32(self, n):
        zone = ((n << (32 - n.bit_length())) - 1) & M32
        while True:
            m = self.draw32() * n
            if m & M32 <= zone:
                return m >> 32


if __name__ == "__main__":
    print("pcg32(0):", [hex(v) for v in pcg32_outputs(0)])
    print("pcg32(42):", [hex(v) for v in pcg32_outputs(42)])
    cross = check_against_cryptography()
    print("chacha20 key 00..1f counter 0xfffffffe, words 16,17,31:",
          hex(cross[16]), hex(cross[17]), hex(cross[31]))
    for seed in (0, 42):
        r = Rng(seed)
        print(f"seed {seed} words 0..3:", [hex(r.draw32()) for _ in range(4)])
        r.pos = 63
        print(f"seed {seed} draw64 across the refill:", hex(r.draw64()))
        r.pos = 0
        print(f"seed {seed} below64(1000001) x3:", [r.below64(1000001) for _ in range(3)])
        r.pos = 0
        print(f"seed {seed} below32(5) x6:", [r.below32(5) for _ in range(6)],
              "words used:", r.pos)
        r.pos = 0
        print(f"seed {seed} below8(26) x8:", [r.below8(26) for _ in range(8)],
              "words used:", r.pos)
        r.pos = 0
        print(f"seed {seed} below64(3) x6:", [r.below64(3) for _ in range(6)],
              "words used:", r.pos)
