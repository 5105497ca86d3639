// The random generator and the trial order of an IAT block.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "iat/trial_order.h"

// Each call returns the next state of the generator, so the three expected values are the states
// one, two and three steps after the seed 123456789; a change to the step shows at the first of
// them.
TEST(Random, ParkMillerSteps) {
  uint32_t state = 123456789;
  const uint32_t expected[3] = {469049721, 2053676357, 1781357515};
  for (uint32_t e : expected) {
    state = AdvanceRandom(state);
    EXPECT_EQ(state, e);
  }
}

TEST(Random, SeedMixesTickAndCursor) {
  // tick + byteswap(x) + rotl(y, 12), wrapping.
  EXPECT_EQ(SeedFrom(5, 0x00000102, 0), 5u + 0x02010000u);
  // The rotation by 12 moves the top 0x001 round to the bottom and the 0x0003 up: 0x00100003
  // becomes 0x00003001.
  EXPECT_EQ(SeedFrom(0, 0, 0x00100003), 0x00003001u);
  // Only the 12 set bits at the top survive the rotation, landing as 0x00000FFF at the bottom.
  EXPECT_EQ(SeedFrom(0, 0, static_cast<int32_t>(0xFFF00000)), 0x00000FFFu);
  // The byte swap turns 0x01000000 into 1, and 0xFFFFFFFF + 1 wraps to 0.
  EXPECT_EQ(SeedFrom(0xFFFFFFFF, 0x01000000, 0), 0u);  // wraps
}

// The same seed and expected order as the trial-order build test, so this checks the computation
// alone, without the record.
TEST(TrialOrder, WorkedExampleOf24) {
  uint32_t state = 123456789;
  uint32_t order[25] = {};
  uint32_t keys[25] = {};
  keys[24] = 77;  // entries past the quarters are left alone
  ComputeTrialOrder(24, state, order, keys);
  const uint32_t expected[25] = {7, 20, 6, 21, 9, 23, 3, 18, 11, 22, 0, 14, 2,
                                 13, 8, 16, 10, 19, 1, 12, 5, 17, 4, 15, 24};
  EXPECT_TRUE(std::equal(order, order + 25, expected));
  for (uint32_t s = 0; s < 24; ++s) EXPECT_EQ(keys[s], (s / 6) % 2 == 0 ? KEY_D : KEY_K) << s;
  EXPECT_EQ(keys[24], 77u);
  // The state is advanced in place, so the caller's generator carries on after the draws.
  EXPECT_EQ(state, 1622264800u);
}

TEST(TrialOrder, HalvesInterleaveForEvenSizes) {
  for (uint32_t n : {24u, 26u, 48u}) {
    uint32_t state = 987654321;
    std::vector<uint32_t> order(n + 1), keys(n + 1, 5);
    ComputeTrialOrder(n, state, order.data(), keys.data());
    EXPECT_EQ(order[n], n);
    std::vector<uint32_t> sorted(order.begin(), order.end() - 1);
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i) << "not a permutation for n = " << n;
    // Even positions hold the first half of the stimuli (indexes below n / 2) and odd positions
    // the second half.
    for (uint32_t p = 0; p < n; ++p) EXPECT_EQ(order[p] < n / 2, p % 2 == 0) << "n = " << n << ", position " << p;
    // Only the first 4 * floor(n/4) keys are written.
    for (uint32_t s = 4 * (n / 4); s <= n; ++s) EXPECT_EQ(keys[s], 5u) << "n = " << n;
  }
}

// For 25 stimuli the odd one out, index 24, stays at the last position, before the end marker 25.
TEST(TrialOrder, OddSizeShowsTheLastStimulusLast) {
  uint32_t state = 42;
  uint32_t order[26] = {}, keys[26] = {};
  ComputeTrialOrder(25, state, order, keys);
  EXPECT_EQ(order[24], 24u);
  EXPECT_EQ(order[25], 25u);
}

// A zero state stays zero, so every draw is the same, and the halves come out reversed and
// interleaved: 3, 7, 2, 6, 1, 5, 0, 4, then the end marker 8.
TEST(TrialOrder, StateZeroGivesThePlainInterleave) {
  uint32_t state = 0;
  uint32_t order[9] = {}, keys[9] = {};
  ComputeTrialOrder(8, state, order, keys);
  const uint32_t expected[9] = {3, 7, 2, 6, 1, 5, 0, 4, 8};
  EXPECT_TRUE(std::equal(order, order + 9, expected));
  EXPECT_EQ(state, 0u);
}

// With 0 or 1 stimuli the generator is left untouched and the order is just the identity up to the
// end marker at n.
TEST(TrialOrder, FewerThanTwoStimuliMakeNoDraws) {
  for (uint32_t n : {0u, 1u}) {
    uint32_t state = 123456789;
    uint32_t order[2] = {9, 9}, keys[2] = {9, 9};
    ComputeTrialOrder(n, state, order, keys);
    EXPECT_EQ(state, 123456789u);
    for (uint32_t i = 0; i <= n; ++i) EXPECT_EQ(order[i], i);
  }
}

// Replaying 4004 steps from the same seed must reach the state left by the 48-stimulus order, so
// one draw more or fewer fails.
TEST(TrialOrder, MakesExactly4004Draws) {
  uint32_t state = 123456789;
  uint32_t order[49] = {}, keys[49] = {};
  ComputeTrialOrder(48, state, order, keys);
  uint32_t replay = 123456789;
  for (int i = 0; i < 4004; ++i) replay = AdvanceRandom(replay);
  EXPECT_EQ(state, replay);
}
