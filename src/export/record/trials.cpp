#include "export/record/trials.h"

namespace L = RecordLayout;

void ReadBlockTrials(const ResultsRecord& record, uint32_t block, BlockTrials& out) {
  out.Block = block;
  out.Count = 0;
  out.Started = false;
  const L::IatBlockPlace place = L::IatBlock(block - 1);
  const uint32_t n = place.Stimuli;
  auto element = [&](L::IatArray array, uint32_t i) { return record.Element({place.Array(array)}, i); };
  if (element(L::TrialOrder, n) != n) return;
  out.Started = true;

  bool seen[kMaxStimuli] = {};
  for (uint32_t position = 0; position < n; ++position) {
    const uint32_t s = element(L::TrialOrder, position);
    // A damaged order must not make a stimulus count twice or read past the block.
    if (s >= n || seen[s]) continue;
    seen[s] = true;
    Trial t{};
    t.Position = position;
    t.Stimulus = s;
    t.FirstKey = element(L::FirstKey, s);
    t.OnsetTick = element(L::OnsetTick, s);
    t.FirstLatency = element(L::FirstLatency, s);
    t.CorrectionLatency = element(L::CorrectionLatency, s);
    t.CorrectKey = element(L::CorrectKey, s);
    t.FirstCorrect = element(L::FirstCorrect, s);
    if (t.OnsetTick == 0 && t.FirstLatency == 0) continue;
    if (t.Answered() && t.FirstCorrect == 1) {
      t.HasLatency = true;
      t.Latency = t.FirstLatency;
    } else if (t.Answered() && t.CorrectionLatency != 0) {
      t.HasLatency = true;
      t.Latency = t.CorrectionLatency;
    }
    out.Trials[out.Count++] = t;
  }
}
