#include "export/record/decoded_record.h"

#include <cstdio>

#include "content/counterbalancing.h"

namespace L = RecordLayout;

LocalDateTime StartOf(const ResultsRecord& record) {
  return {record.Half(L::Time::Year), record.Half(L::Time::Month),  record.Half(L::Time::Day),
          record.Half(L::Time::Hour), record.Half(L::Time::Minute), record.Half(L::Time::Second)};
}

void DecodeRecord(const ResultsRecord& record, bool complete, DecodedRecord& out) {
  const uint32_t condition = record.Word(L::ConditionNumber);
  out.Condition = condition;
  out.Complete = complete;
  out.Start = StartOf(record);
  out.StartTick = record.Word(L::StartTick);
  out.SaveTick = record.Word(L::SaveTick);

  // Only the blocks of the condition are read; the others give no rows.
  for (uint32_t block = 1; block <= L::IatBlockCount; ++block) out.Blocks[block - 1] = {block, 0, false, {}};
  for (int step = 0; step < kIatStepsPerCondition; ++step) {
    const uint32_t block = IatBlockOrder[condition][step];
    ReadBlockTrials(record, block, out.Blocks[block - 1]);
  }

  uint32_t used = 0, fast = 0;
  for (int s = 0; s < kScoreCount; ++s) {
    ScoreResult& score = out.Scores[s];
    ScoreBlocks which{};
    if (BlocksOfScore(static_cast<ScoreKind>(s), condition, which)) {
      ComputeScore(out.Blocks, which, score, !complete);
    } else {
      score = {};
      std::snprintf(score.Reason, sizeof score.Reason, "condition %u runs no blocks for this score", condition);
    }
    used += score.Used;
    fast += score.Fast;
  }
  out.FastFlag = TooManyFast(fast, used);
}
