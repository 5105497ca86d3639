// Building a block's trial order into the record: the order and the right
// keys go to the arrays of the block it is given, nowhere else, from the
// program's random generator.
#include <gtest/gtest.h>

#include <cstring>

#include "content/iat_blocks.h"
#include "engine/state.h"
#include "iat/iat_block.h"
#include "iat/random.h"

namespace {

namespace L = RecordLayout;

uint32_t StimulusCount(const IatBlockRecord& block) {
  uint32_t n = 0;
  while (block.StimulusList[n] != nullptr) ++n;
  return n;
}

bool InArray(uint32_t offset, ResultSlot array, uint32_t n) {
  return offset >= array.Offset && offset < array.Offset + 4 * (n + 1);
}

class BuildTrialOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(Results().Bytes, 0, L::RecordSize); }
};

// Block 1 has 24 stimuli: the worked example of ComputeTrialOrder.
TEST_F(BuildTrialOrderTest, WorkedExampleGoesIntoTheGivenBlock) {
  const IatBlockRecord& block = IatBlocks[0];
  ASSERT_EQ(StimulusCount(block), 24u);
  RandomState = 123456789;
  BuildTrialOrder(block, 24);
  const uint32_t expected[25] = {7, 20, 6, 21, 9, 23, 3, 18, 11, 22, 0, 14, 2,
                                 13, 8, 16, 10, 19, 1, 12, 5, 17, 4, 15, 24};
  for (uint32_t p = 0; p <= 24; ++p) EXPECT_EQ(Results().Element(block.TrialOrder, p), expected[p]) << p;
  for (uint32_t s = 0; s < 24; ++s)
    EXPECT_EQ(Results().Element(block.CorrectKey, s), (s / 6) % 2 == 0 ? KEY_D : KEY_K) << s;
  EXPECT_EQ(RandomState, 1622264800u) << "the generator did not advance as the draws did";
}

// The block's own arrays change and every other byte of the record stays 0,
// for blocks at the start, in the middle and at the end of the record.
TEST_F(BuildTrialOrderTest, NoOtherPartOfTheRecordIsWritten) {
  for (const uint32_t k : {0u, 9u, L::IatBlockCount - 1}) {
    SCOPED_TRACE(k + 1);
    std::memset(Results().Bytes, 0, L::RecordSize);
    const IatBlockRecord& block = IatBlocks[k];
    const uint32_t n = StimulusCount(block);
    RandomState = 42;
    BuildTrialOrder(block, n);
    EXPECT_EQ(Results().Element(block.TrialOrder, n), n) << "the end marker";
    uint32_t stray = 0;
    for (uint32_t offset = 0; offset < L::RecordSize; ++offset)
      if (!InArray(offset, block.TrialOrder, n) && !InArray(offset, block.CorrectKey, n))
        stray += Results().Bytes[offset] != 0;
    EXPECT_EQ(stray, 0u);
  }
}

// Keys past the whole quarters are the record's own and stay as they were.
TEST_F(BuildTrialOrderTest, KeysPastTheQuartersAreKept) {
  const IatBlockRecord& block = IatBlocks[0];
  Results().SetElement(block.CorrectKey, 24, 77);
  RandomState = 5;
  BuildTrialOrder(block, 24);
  EXPECT_EQ(Results().Element(block.CorrectKey, 24), 77u);
}

}  // namespace
