#pragma once
// The program's random generator (Park-Miller minimal standard) and the
// order in which a block presents its stimuli. Pure computation on a state
// passed in, so tests can replay worked examples.
#include <bit>
#include <cstdint>
#include <utility>

inline constexpr uint32_t kParkMillerModulus = 2147483647;  // 2^31 - 1
inline constexpr uint32_t kParkMillerMultiplier = 16807;
inline constexpr uint32_t kShufflePasses = 1001;
inline constexpr uint32_t KEY_D = 0;
inline constexpr uint32_t KEY_K = 1;

constexpr uint32_t AdvanceRandom(uint32_t state) {
  return static_cast<uint32_t>(uint64_t{state} * kParkMillerMultiplier % kParkMillerModulus);
}

// Advances the state and returns a value in 0 .. n-1 (plain modulo; n >= 1).
constexpr uint32_t RandomBelowFrom(uint32_t& state, uint32_t n) {
  state = AdvanceRandom(state);
  return state % n;
}

constexpr uint32_t ByteSwap(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The seed mixes the tick count with the mouse position.
constexpr uint32_t SeedFrom(uint32_t tick, int32_t cursorX, int32_t cursorY) {
  return tick + ByteSwap(static_cast<uint32_t>(cursorX)) + std::rotl(static_cast<uint32_t>(cursorY), 12);
}

// Fills order[0..n] (entry n is the end marker n) and the right keys of the
// four quarters (entries from 4 * floor(n/4) on are left alone). Each half of
// the list is shuffled by itself, then the halves are interleaved from their
// last entry backwards, so even positions show the first half. Fewer than two
// stimuli make no draws.
constexpr void ComputeTrialOrder(uint32_t n, uint32_t& state, uint32_t* order, uint32_t* keys) {
  for (uint32_t i = 0; i <= n; ++i) order[i] = i;
  const uint32_t q = n / 4;
  for (uint32_t i = 0; i < 4 * q; ++i) keys[i] = (i / q) % 2 == 0 ? KEY_D : KEY_K;

  const uint32_t h = n / 2;
  if (h == 0) return;
  for (uint32_t half = 0; half < 2; ++half) {
    for (uint32_t pass = 0; pass < kShufflePasses; ++pass) {
      const uint32_t i = RandomBelowFrom(state, h);
      const uint32_t j = RandomBelowFrom(state, h);
      std::swap(order[half * h + i], order[half * h + j]);
    }
  }
  uint32_t first[100] = {};
  uint32_t second[100] = {};
  for (uint32_t m = 0; m < h; ++m) {
    first[m] = order[m];
    second[m] = order[h + m];
  }
  for (uint32_t m = 0; m < h; ++m) {
    order[2 * m] = first[h - 1 - m];
    order[2 * m + 1] = second[h - 1 - m];
  }
}
