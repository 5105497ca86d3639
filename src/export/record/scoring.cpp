#include "export/record/scoring.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "content/counterbalancing.h"
#include "content/iat_content.h"

namespace {

// Which pairing each combined practice block belongs to: true when it puts
// Muslim and pleasant on one key.
constexpr bool PairsMuslimWithPleasant(uint32_t block) { return block == 13 || block == 16; }

bool Scored(const Trial& t, uint32_t unitsPerMs) { return t.HasLatency && t.Latency <= kSlowLimitMs * unitsPerMs; }

// The trials of a half: those at even or odd positions of their block.
bool InHalf(const Trial& t, TrialHalf half) {
  return half == TrialHalf::All || (t.Position % 2 == 0) == (half == TrialHalf::Even);
}

struct Part {
  bool Valid;
  double D;
};

void AppendReason(char* reason, size_t size, const char* text) {
  const size_t used = std::strlen(reason);
  std::snprintf(reason + used, size - used, "%s%s", used ? "; " : "", text);
}

void NoTrialsReason(const BlockTrials& block, bool incompleteRun, char* reason, size_t size) {
  char text[120];
  std::snprintf(text, sizeof text,
                incompleteRun && !block.Started ? "block %u (%s) was not reached before the run ended"
                                                : "block %u (%s) has no scored trials",
                block.Block, iat_content::Block(block.Block).Title);
  AppendReason(reason, size, text);
}

// D of one part (practice or test): (mean of second - mean of first) / SD
// of both blocks' scored trials pooled (sample SD, n - 1).
Part ComputePart(const BlockTrials& first, const BlockTrials& second, TrialHalf half, bool incompleteRun, char* reason,
                 size_t size, uint32_t unitsPerMs = 1) {
  double sum[2] = {}, count[2] = {};
  const BlockTrials* pair[2] = {&first, &second};
  for (int side = 0; side < 2; ++side) {
    for (uint32_t i = 0; i < pair[side]->Count; ++i) {
      const Trial& t = pair[side]->Trials[i];
      if (!Scored(t, unitsPerMs) || !InHalf(t, half)) continue;
      sum[side] += t.Latency;
      count[side] += 1;
    }
  }
  bool valid = true;
  for (int side = 0; side < 2; ++side) {
    if (count[side] == 0) {
      NoTrialsReason(*pair[side], incompleteRun, reason, size);
      valid = false;
    }
  }
  if (!valid) return {false, 0};

  const double pooledMean = (sum[0] + sum[1]) / (count[0] + count[1]);
  double squares = 0;
  for (const BlockTrials* block : pair) {
    for (uint32_t i = 0; i < block->Count; ++i) {
      const Trial& t = block->Trials[i];
      if (Scored(t, unitsPerMs) && InHalf(t, half)) squares += (t.Latency - pooledMean) * (t.Latency - pooledMean);
    }
  }
  const double sd = std::sqrt(squares / (count[0] + count[1] - 1));
  if (sd == 0) {
    char text[120];
    std::snprintf(text, sizeof text, "the latencies of blocks %u and %u have an SD of 0", first.Block, second.Block);
    AppendReason(reason, size, text);
    return {false, 0};
  }
  return {true, (sum[1] / count[1] - sum[0] / count[0]) / sd};
}

}  // namespace

bool BlocksOfScore(ScoreKind kind, uint32_t condition, ScoreBlocks& out) {
  switch (kind) {
    case ScoreKind::Muslims:
      out = {5, 9, 6, 10};
      return true;
    case ScoreKind::Norwegians:
      out = {7, 11, 8, 12};
      return true;
    case ScoreKind::Combined:
      break;
  }
  if (condition < 1 || condition > static_cast<uint32_t>(kConditions)) return false;
  uint32_t first = 0, second = 0;
  for (uint8_t block : IatBlockOrder[condition]) {
    if (block < 13 || block > 16) continue;
    (PairsMuslimWithPleasant(block) ? second : first) = block;
  }
  if (first == 0 || second == 0) return false;
  out = {first, first + 4, second, second + 4};  // each test block is its practice block + 4
  return true;
}

void ComputeScore(const BlockTrials* blocks, const ScoreBlocks& which, ScoreResult& out, bool incompleteRun,
                  uint32_t unitsPerMs) {
  out = {};
  const uint32_t numbers[4] = {which.FirstPractice, which.FirstTest, which.SecondPractice, which.SecondTest};
  for (uint32_t block : numbers) {
    const BlockTrials& trials = blocks[block - 1];
    uint32_t withLatency = 0, used = 0;
    for (uint32_t i = 0; i < trials.Count; ++i) {
      const Trial& t = trials.Trials[i];
      if (!t.HasLatency) continue;
      ++withLatency;
      if (!Scored(t, unitsPerMs)) {
        ++out.Slow;
        continue;
      }
      ++used;
      if (t.FirstLatency < kFastLimitMs * unitsPerMs) ++out.Fast;
    }
    const uint32_t size = iat_content::Stimuli(block);
    out.Used += used;
    out.Missing += size - withLatency;
    // used / size below the sparsest share so far, without division
    if (out.SparsestBlock == 0 || uint64_t{used} * out.SparsestSize < uint64_t{out.SparsestUsed} * size) {
      out.SparsestBlock = block;
      out.SparsestUsed = used;
      out.SparsestSize = size;
    }
  }
  out.FastFlag = TooManyFast(out.Fast, out.Used);

  const Part practice = ComputePart(blocks[which.FirstPractice - 1], blocks[which.SecondPractice - 1],
                                    TrialHalf::All, incompleteRun, out.Reason, sizeof out.Reason, unitsPerMs);
  const Part test = ComputePart(blocks[which.FirstTest - 1], blocks[which.SecondTest - 1], TrialHalf::All,
                                incompleteRun, out.Reason, sizeof out.Reason, unitsPerMs);
  out.HasPractice = practice.Valid;
  out.Practice = practice.D;
  out.HasTest = test.Valid;
  out.Test = test.D;
  out.HasD = practice.Valid && test.Valid;
  out.D = out.HasD ? (practice.D + test.D) / 2 : 0;
  out.Even = HalfD(blocks, which, TrialHalf::Even, unitsPerMs);
  out.Odd = HalfD(blocks, which, TrialHalf::Odd, unitsPerMs);
}

HalfScore HalfD(const BlockTrials* blocks, const ScoreBlocks& which, TrialHalf half, uint32_t unitsPerMs) {
  char unused[sizeof ScoreResult::Reason] = "";  // the whole score's reason says why
  const Part practice = ComputePart(blocks[which.FirstPractice - 1], blocks[which.SecondPractice - 1], half, false,
                                    unused, sizeof unused, unitsPerMs);
  const Part test = ComputePart(blocks[which.FirstTest - 1], blocks[which.SecondTest - 1], half, false, unused,
                                sizeof unused, unitsPerMs);
  if (!practice.Valid || !test.Valid) return {false, 0};
  return {true, (practice.D + test.D) / 2};
}
