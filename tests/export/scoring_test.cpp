// Presented trials of a block and the D scores computed from them.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "content/iat_content.h"
#include "export/record/scoring.h"
#include "export/record/trials.h"
#include "support.h"

namespace {

TEST(BlockContent, WordsCategoriesAndKeysFollowTheQuarters) {
  struct Case {
    uint32_t Block, Stimulus;
    const char* Word;
    iat_content::Category Category;
    uint32_t Key;
  };
  using enum iat_content::Category;
  const Case cases[] = {
      {17, 37, "Evil", Unpleasant, 1},     // second entry of quarter 4
      {1, 13, "Hussein", Muslim, 0},       // second entry of quarter 3
      {1, 6, "Are", Norwegian, 1},
      {4, 0, "Cancer", Unpleasant, 0},
      {12, 6, "Are", Norwegian, 0},        // the list again, in quarter 1
      {12, 12, "Ahmed", Muslim, 1},
      {12, 29, "Tragedy", Unpleasant, 0},  // quarter 3 of NORWEGIAN or UNPLEASANT
      {14, 47, "Paradise", Pleasant, 1},
      {19, 24, "Family", Pleasant, 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(iat_content::WordOf(c.Block, c.Stimulus), c.Word) << c.Block << "/" << c.Stimulus;
    EXPECT_EQ(iat_content::CategoryOf(c.Block, c.Stimulus), c.Category) << c.Block << "/" << c.Stimulus;
    EXPECT_EQ(iat_content::KeyOf(c.Block, c.Stimulus), c.Key) << c.Block << "/" << c.Stimulus;
  }
}

TEST(BlockTrials, PresentedTrialsInOrderWithTheLatencyToTheRightKey) {
  RecordBuilder r(1);
  // Block 17: stimulus 37 ("Evil", K), then 0 ("Ahmed", D), then 13 (K).
  r.StartBlock(17, {37, 0, 13});
  r.Present(17, 0, 20000, {{'d', 450}, {'d', 600}, {'k', 900}});  // two errors, corrected at 900
  r.Present(17, 1, 22000, {{'d', 700}});                            // right at once
  r.Present(17, 2, 24000, {{'d', 500}});                            // wrong, block skipped before the fix
  r.Present(17, 3, 26000, {});                                      // shown, skipped before any key
  BlockTrials b;
  ReadBlockTrials(r.Record(), 17, b);
  ASSERT_EQ(b.Count, 4u);

  struct Expected {
    uint32_t Stimulus, FirstKey, FirstLatency, Correction;
    bool HasLatency;
    uint32_t Latency;
  };
  const Expected expected[] = {
      {37, 0, 450, 900, true, 900},
      {0, 0, 700, 0, true, 700},
      {13, 0, 500, 0, false, 0},
      {r.StimulusAt(17, 3), 0, 0, 0, false, 0},
  };
  for (uint32_t i = 0; i < 4; ++i) {
    const Trial& t = b.Trials[i];
    EXPECT_EQ(t.Position, i);
    EXPECT_EQ(t.Stimulus, expected[i].Stimulus) << i;
    EXPECT_EQ(t.FirstKey, expected[i].FirstKey) << i;
    EXPECT_EQ(t.FirstLatency, expected[i].FirstLatency) << i;
    EXPECT_EQ(t.CorrectionLatency, expected[i].Correction) << i;
    EXPECT_EQ(t.HasLatency, expected[i].HasLatency) << i;
    if (t.HasLatency) {
      EXPECT_EQ(t.Latency, expected[i].Latency) << i;
    }
  }
  EXPECT_EQ(b.Trials[0].FirstCorrect, 0u);
  EXPECT_EQ(b.Trials[1].FirstCorrect, 1u);
  EXPECT_EQ(b.Trials[0].OnsetTick, 20000u);
}

TEST(BlockTrials, BlocksNeverStartedOrStartedWithoutTrialsHaveNone) {
  RecordBuilder r(5);
  r.StartBlock(9);  // skipped during the delay before its first word
  BlockTrials b;
  for (uint32_t block : {9u, 10u, 17u}) {
    ReadBlockTrials(r.Record(), block, b);
    EXPECT_EQ(b.Count, 0u) << block;
  }
}

TEST(BlockTrials, DamagedTrialOrderNeitherRepeatsNorOverruns) {
  RecordBuilder r(1);
  r.StartBlock(1, {3, 4});
  r.Present(1, 0, 1000, {{'d', 500}});
  r.Present(1, 1, 2000, {{'k', 500}});
  const uint32_t order = RecordLayout::IatBlock(0).Array(RecordLayout::TrialOrder);
  r.SetWord(order + 4 * 2, 3);    // stimulus 3 a second time
  r.SetWord(order + 4 * 3, 999);  // no such stimulus
  BlockTrials b;
  ReadBlockTrials(r.Record(), 1, b);
  ASSERT_EQ(b.Count, 2u);
  EXPECT_EQ(b.Trials[0].Stimulus, 3u);
  EXPECT_EQ(b.Trials[1].Stimulus, 4u);
}

TEST(Scoring, CombinedBlocksFollowTheGroupOnD) {
  // Norwegian on D (conditions 1, 3, 6, 8) runs 15/19 (Norwegian with
  // pleasant) and 16/20 (Muslim with pleasant); Muslim on D runs 14/18 and 13/17.
  const ScoreBlocks norwegianOnD{15, 19, 16, 20}, muslimOnD{14, 18, 13, 17};
  const ScoreBlocks expected[9] = {{},         norwegianOnD, muslimOnD,    norwegianOnD, muslimOnD,
                                   muslimOnD, norwegianOnD, muslimOnD,    norwegianOnD};
  for (uint32_t c = 1; c <= 8; ++c) {
    ScoreBlocks b{};
    ASSERT_TRUE(BlocksOfScore(ScoreKind::Combined, c, b)) << c;
    EXPECT_EQ(b.FirstPractice, expected[c].FirstPractice) << c;
    EXPECT_EQ(b.FirstTest, expected[c].FirstTest) << c;
    EXPECT_EQ(b.SecondPractice, expected[c].SecondPractice) << c;
    EXPECT_EQ(b.SecondTest, expected[c].SecondTest) << c;
    ScoreBlocks muslims{}, norwegians{};
    ASSERT_TRUE(BlocksOfScore(ScoreKind::Muslims, c, muslims));
    ASSERT_TRUE(BlocksOfScore(ScoreKind::Norwegians, c, norwegians));
    EXPECT_EQ(muslims.FirstPractice, 5u);   // MUSLIM or PLEASANT first
    EXPECT_EQ(muslims.SecondTest, 10u);     // MUSLIM or UNPLEASANT second
    EXPECT_EQ(norwegians.FirstTest, 11u);   // NORWEGIAN or PLEASANT first
    EXPECT_EQ(norwegians.SecondPractice, 8u);
  }
  ScoreBlocks b{};
  EXPECT_FALSE(BlocksOfScore(ScoreKind::Combined, 0, b));
  EXPECT_FALSE(BlocksOfScore(ScoreKind::Combined, 9, b));
}

TEST(Scoring, MoreThanTenPercentFastTrialsFlag) {
  struct Case {
    uint32_t Fast, Used;
    bool Flag;
  };
  const Case cases[] = {{0, 0, false}, {1, 10, false}, {2, 10, true},   {10, 100, false},
                        {11, 100, true}, {1, 9, true},  {0, 192, false}, {20, 192, true}};
  for (const Case& c : cases) EXPECT_EQ(TooManyFast(c.Fast, c.Used), c.Flag) << c.Fast << "/" << c.Used;
}

// The single-target score for Muslims from trials of blocks 5, 6 (practice)
// and 9, 10 (test), each given as its presses.
struct ScoreCase {
  const char* Name;
  std::vector<std::vector<Press>> Block5, Block6, Block9, Block10;
  bool HasD, HasPractice, HasTest;
  double D, Practice, Test;
  const char* Reason;
  uint32_t Used, Slow, Missing, Fast;
  bool FastFlag;
};

// The Muslim score of a record of condition 5.
ScoreResult ScoreMuslimsOf(const RecordBuilder& r) {
  BlockTrials all[20];
  for (uint32_t k = 1; k <= 20; ++k) ReadBlockTrials(r.Record(), k, all[k - 1]);
  ScoreBlocks which{};
  EXPECT_TRUE(BlocksOfScore(ScoreKind::Muslims, 5, which));
  ScoreResult result;
  ComputeScore(all, which, result);
  return result;
}

ScoreResult ScoreMuslims(const ScoreCase& c) {
  RecordBuilder r(5);
  const std::vector<std::vector<Press>>* blocks[] = {&c.Block5, &c.Block6, &c.Block9, &c.Block10};
  const uint32_t numbers[] = {5, 6, 9, 10};
  for (int i = 0; i < 4; ++i) {
    r.StartBlock(numbers[i]);
    uint32_t position = 0;
    // The first trials of these blocks show names of quarter 1, answered with D.
    for (const std::vector<Press>& presses : *blocks[i]) {
      r.Present(numbers[i], position, 1000 + 3000 * position, presses);
      ++position;
    }
  }
  return ScoreMuslimsOf(r);
}

TEST(Scoring, SingleTargetCasesComputedByHand) {
  const std::vector<Press> d800{{'d', 800}}, d1000{{'d', 1000}}, d600{{'d', 600}}, d700{{'d', 700}};
  const std::vector<Press> slow{{'d', 12000}};
  const std::vector<Press> uncorrected{{'k', 400}};
  const std::vector<Press> fastRight{{'d', 250}}, fastWrong{{'k', 200}, {'d', 700}};
  const std::vector<Press> d10000{{'d', 10000}}, d10001{{'d', 10001}}, d300{{'d', 300}};
  const ScoreCase cases[] = {
      // Practice 5: 800, 1000; 6: 600, 800. Pooled mean 800, SD
      // sqrt((200^2 + 0 + 0 + 200^2) / 3) = 163.299316; (700 - 900) / SD =
      // -1.224745. The test blocks are the same, so D = -1.224745: faster
      // with MUSLIM or UNPLEASANT gives a negative score.
      {"faster second pairing is negative",
       {d800, d1000}, {d600, d800}, {d800, d1000}, {d600, d800},
       true, true, true, -1.224745, -1.224745, -1.224745, "", 8, 0, 4 * 48 - 8, 0, false},
      // Practice: every latency 700, so the SD is 0; test as above, reversed:
      // 9: 600, 800; 10: 800, 1000 -> +1.224745. D stays empty.
      {"SD of 0",
       {d700, d700}, {d700}, {d600, d800}, {d800, d1000},
       false, false, true, 0, 0, 1.224745, "the latencies of blocks 5 and 6 have an SD of 0", 7, 0, 4 * 48 - 7, 0,
       false},
      // Block 10's only trial is over 10 s: dropped, so block 10 has no
      // scored trials. An error never corrected has no latency at all.
      {"block without scored trials",
       {d800, d1000}, {d600, d800, uncorrected}, {d800}, {slow},
       false, true, false, 0, -1.224745, 0, "block 10 (IAT MusUpl - Other) has no scored trials", 5, 1,
       4 * 48 - 6, 0, false},
      // 10 used trials, 2 with a first key under 300 ms (one of them wrong and
      // corrected at 700): 20 % > 10 %, flagged. Latencies: 5: 250, 700, 800;
      // 6: 800, 1000; 9: 600, 800; 10: 800, 1000, 1000.
      // Practice: 250, 700, 800 | 800, 1000: mean 710, squares 211600 + 100 +
      // 8100 + 8100 + 84100 = 312000, SD = sqrt(78000) = 279.284801;
      // (900 - 583.333333) / SD = 1.133849.
      // Test: 600, 800 | 800, 1000, 1000: mean 840, squares 57600 + 1600 +
      // 1600 + 25600 + 25600 = 112000, SD = sqrt(28000) = 167.332005;
      // (933.333333 - 700) / SD = 1.394433. D = 1.264141.
      {"fast trials flag",
       {fastRight, fastWrong, d800}, {d800, d1000}, {d600, d800}, {d800, d1000, d1000},
       true, true, true, 1.264141, 1.133849, 1.394433, "", 10, 0, 4 * 48 - 10, 2, true},
      // The limits themselves: 10,000 ms stays in, 10,001 is dropped; a first
      // key at 300 ms is not fast. Two trials per part: D_practice = (600 -
      // 10000) / sqrt(2 * 4700^2) = -sqrt(2), D_test = (1000 - 300) /
      // sqrt(2 * 350^2) = +sqrt(2), D = 0.
      {"limits",
       {d10000}, {d10001, d600}, {d300}, {d1000},
       true, true, true, 0, -1.414214, 1.414214, "", 4, 1, 4 * 48 - 5, 0, false},
  };
  for (const ScoreCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ScoreResult s = ScoreMuslims(c);
    EXPECT_EQ(s.HasD, c.HasD);
    EXPECT_EQ(s.HasPractice, c.HasPractice);
    EXPECT_EQ(s.HasTest, c.HasTest);
    if (c.HasD) {
      EXPECT_NEAR(s.D, c.D, 5e-6);
    }
    if (c.HasPractice) {
      EXPECT_NEAR(s.Practice, c.Practice, 5e-6);
    }
    if (c.HasTest) {
      EXPECT_NEAR(s.Test, c.Test, 5e-6);
    }
    EXPECT_STREQ(s.Reason, c.Reason);
    EXPECT_EQ(s.Used, c.Used);
    EXPECT_EQ(s.Slow, c.Slow);
    EXPECT_EQ(s.Missing, c.Missing);
    EXPECT_EQ(s.Fast, c.Fast);
    EXPECT_EQ(s.FastFlag, c.FastFlag);
  }
}

TEST(Scoring, BothPartsMissingGiveBothReasons) {
  ScoreCase c{"nothing run", {}, {}, {}, {}, false, false, false, 0, 0, 0, "", 0, 0, 192, 0, false};
  const ScoreResult s = ScoreMuslims(c);
  EXPECT_FALSE(s.HasD);
  EXPECT_STREQ(s.Reason,
               "block 5 (IAT MusPls - Other (Practice)) has no scored trials; "
               "block 6 (IAT MusUpl - Other (Practice)) has no scored trials; "
               "block 9 (IAT MusPls - Other) has no scored trials; "
               "block 10 (IAT MusUpl - Other) has no scored trials");
  EXPECT_EQ(s.Missing, 192u);
}

// D of lists of latencies, written apart from the export's code: mean of
// the second list minus mean of the first over the sample SD of both.
double PartOfLists(const std::vector<double>& first, const std::vector<double>& second) {
  std::vector<double> both(first);
  both.insert(both.end(), second.begin(), second.end());
  const auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
  const double m = mean(both);
  double squares = 0;
  for (double x : both) squares += (x - m) * (x - m);
  return (mean(second) - mean(first)) / std::sqrt(squares / (both.size() - 1));
}

// The latencies at even or odd positions of a block's list, leaving out
// those over 10 s and trials without a latency (0 here).
std::vector<double> HalfOf(const std::vector<uint32_t>& latencies, int parity) {
  std::vector<double> half;
  for (size_t p = parity; p < latencies.size(); p += 2) {
    if (latencies[p] != 0 && latencies[p] <= 10000) half.push_back(latencies[p]);
  }
  return half;
}

TEST(Scoring, EvenAndOddHalvesAgainstASecondComputation) {
  // Blocks 5, 6, 9, 10 as latencies by position; 0 = no key, 12000 dropped.
  const std::vector<uint32_t> lists[4] = {
      {640, 910, 720, 0, 1300, 560, 830},
      {1020, 880, 12000, 1190, 970, 1460},
      {700, 650, 810, 940, 600},
      {1100, 760, 1350, 990, 1230, 12000, 870},
  };
  RecordBuilder r(5);
  const uint32_t numbers[] = {5, 6, 9, 10};
  for (int b = 0; b < 4; ++b) {
    r.StartBlock(numbers[b]);
    for (size_t p = 0; p < lists[b].size(); ++p) {
      std::vector<Press> presses;
      if (lists[b][p] != 0) presses.push_back({'d', lists[b][p]});
      r.Present(numbers[b], static_cast<uint32_t>(p), 1000 + 20000 * static_cast<uint32_t>(p), presses);
    }
  }
  const ScoreResult result = ScoreMuslimsOf(r);

  const struct {
    int Parity;
    HalfScore Got;
  } halves[] = {{0, result.Even}, {1, result.Odd}};
  for (const auto& h : halves) {
    SCOPED_TRACE(h.Parity == 0 ? "even" : "odd");
    const double expected = (PartOfLists(HalfOf(lists[0], h.Parity), HalfOf(lists[1], h.Parity)) +
                             PartOfLists(HalfOf(lists[2], h.Parity), HalfOf(lists[3], h.Parity))) /
                            2;
    ASSERT_TRUE(h.Got.Has);
    EXPECT_NEAR(h.Got.D, expected, 1e-9);
  }
  EXPECT_NE(result.Even.D, result.Odd.D);
}

TEST(Scoring, HalfWithoutTrialsInABlockIsEmpty) {
  // Block 6 has a single trial, at position 0: the odd half has none there.
  RecordBuilder r(5);
  for (uint32_t block : {5u, 9u, 10u}) {
    r.Next(block, {{'d', 700}});
    r.Next(block, {{'d', 900}});
  }
  r.Next(6, {{'d', 800}});
  const ScoreResult result = ScoreMuslimsOf(r);
  EXPECT_TRUE(result.HasD);
  EXPECT_FALSE(result.Odd.Has);
  // Even: practice 700 | 800 has an SD, test 700 | 700 has none.
  EXPECT_FALSE(result.Even.Has);
  EXPECT_STREQ(result.Reason, "");  // the whole score has its D
}

}  // namespace
