#include "export/report/report_summary.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

bool Earlier(const ReportDateTime& a, const ReportDateTime& b) {
  const uint16_t x[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second};
  const uint16_t y[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second};
  return std::lexicographical_compare(std::begin(x), std::end(x), std::begin(y), std::end(y));
}

}  // namespace

ReportRecord ReportRecordOf(const DecodedRecord& decoded, const ReportKey& key, uint32_t copies, bool analysed) {
  return {key,           decoded.Condition, decoded.Start,    decoded.StartTick, decoded.SaveTick,
          decoded.Blocks, decoded.Scores,    decoded.FastFlag, decoded.Complete,  copies, analysed};
}

const Statistic* ReliabilitySummary::Find(const char* score, const char* name) const {
  for (const Statistic& s : Statistics) {
    if (s.Score == score && s.Name == name) return &s;
  }
  return nullptr;
}

// ---- Histogram ------------------------------------------------------------

size_t Histogram::OrderStatistic(uint64_t k) const {
  uint64_t below = 0;
  for (size_t bin = 0; bin < counts_.size(); ++bin) {
    below += counts_[bin];
    if (below > k) return bin;
  }
  return counts_.size() - 1;
}

double Histogram::Quantile(double p) const {
  const double h = static_cast<double>(total_ - 1) * p;
  const uint64_t low = static_cast<uint64_t>(std::floor(h));
  const double x = static_cast<double>(OrderStatistic(low));
  if (low + 1 >= total_) return x;
  return x + (h - static_cast<double>(low)) * (static_cast<double>(OrderStatistic(low + 1)) - x);
}

// ---- Collecting -----------------------------------------------------------

// Records of one file arrive together, so a new name starts a new file.
void ReportSummary::AddFile(const char* file) {
  if (Files == 0 || LastFile != file) {
    ++Files;
    LastFile = file;
    if (FileList.size() < kFilesListed) FileList.push_back({file, 0});
  }
  if (Files <= kFilesListed) ++FileList.back().Records;
}

void ReportSummary::SetFiles(const std::vector<FileCount>& files) {
  Files = files.size();
  FileList.assign(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), kFilesListed)));
}

void ReportSummary::AddBlocks(const ReportRecord& r) {
  if (r.Blocks == nullptr) return;
  for (int position = 0; position < kBlockPositions; ++position) {
    const BlockTrials& trials = r.Blocks[IatBlockOrder[r.Condition][position] - 1];
    BlockSummary& block = Block(r.Condition, position);
    for (uint32_t i = 0; i < trials.Count; ++i) {
      const Trial& t = trials.Trials[i];
      ++block.Presented;
      if (t.Answered()) {
        ++block.Answered;
        block.Errors += t.FirstCorrect == 0;
      }
      if (!t.HasLatency) {
        ++block.NoLatency;
      } else if (t.Latency > kSlowLimitMs) {
        ++block.Slow;
      } else {
        block.Latency.Add(t.Latency);
      }
    }
  }
}

void ReportSummary::AddScores(const ReportRecord& r) {
  if (r.Scores == nullptr) return;
  bool flagged = r.FastFlag, anyD = false;
  uint32_t fast = 0, used = 0;
  for (int k = 0; k < kScoreCount; ++k) {
    const ScoreResult& score = r.Scores[k];
    ScoreSummary& summary = Score(r.Condition, k);
    fast += score.Fast;
    used += score.Used;
    flagged = flagged || !score.HasD || score.FastFlag;
    summary.FastFlagged += score.FastFlag;
    if (!score.HasD) {
      ++summary.WithoutD;
      continue;
    }
    anyD = true;
    summary.Min = summary.WithD == 0 ? score.D : std::min(summary.Min, score.D);
    summary.Max = summary.WithD == 0 ? score.D : std::max(summary.Max, score.D);
    ++summary.WithD;
    summary.Sum += score.D;
    summary.Bins.Add(DBin(score.D));
  }
  WithoutAnyD += !anyD;
  if (!flagged) return;
  ++FlaggedTotal;
  if (Flagged.size() == kFlaggedListed) return;
  FlaggedParticipant f{r.Key.Participant, r.Key.Record, r.Key.File, r.Condition, r.FastFlag, fast, used, {}};
  for (int k = 0; k < kScoreCount; ++k) {
    const ScoreResult& s = r.Scores[k];
    f.Scores[k] = {s.HasD, s.FastFlag, s.D, s.Fast, s.Used, s.Reason};
  }
  Flagged.push_back(std::move(f));
}

void ReportSummary::Add(const ReportRecord& r) {
  if (r.Condition < 1 || r.Condition > static_cast<uint32_t>(kConditions)) return;  // the export checked it
  ++Records;
  Timing.Add(r);
  Copies += r.Copies;
  ConditionSummary& condition = Conditions[r.Condition - 1];
  ++(r.Complete ? condition.Complete : condition.Incomplete);
  condition.Copies += r.Copies;
  condition.FastFlagged += r.FastFlag;
  FastFlagged += r.FastFlag;
  Analysed += r.Analysed;
  AddFile(r.Key.File);
  if (r.Start.Year != 0) {
    if (!HasDates || Earlier(r.Start, First)) First = r.Start;
    if (!HasDates || Earlier(Last, r.Start)) Last = r.Start;
    HasDates = true;
  }
  // The tick counter wraps after 49.7 days; unsigned subtraction spans it.
  if (r.Complete) {
    const uint32_t ms = r.SaveTick - r.StartTick;
    SessionSeconds.Add(ms / 1000);
    SessionMs.push_back(ms);
  }
  AddBlocks(r);
  AddScores(r);
}

// ---- Figures --------------------------------------------------------------

size_t DBin(double d) {
  const double bin = std::floor((d - kDLowest) / kDStep);
  return bin < 0 ? 0 : bin >= kDBins ? kDBins - 1 : static_cast<size_t>(bin);
}
double DOfBin(double bin) { return kDLowest + (bin + 0.5) * kDStep; }

std::vector<int> NextConditions(const ReportSummary& s) {
  uint64_t fewest = UINT64_MAX;
  for (const ConditionSummary& c : s.Conditions) fewest = std::min(fewest, c.Total());
  std::vector<int> next;
  for (int c = 0; c < kConditions; ++c) {
    if (s.Conditions[c].Total() == fewest) next.push_back(c + 1);
  }
  return next;
}

double ErrorRate(const BlockSummary& b) {
  return b.Answered == 0 ? 0 : 100.0 * static_cast<double>(b.Errors) / static_cast<double>(b.Answered);
}

Box LatencyBox(const Histogram& latency) {
  return {latency.Quantile(0.1), latency.Quantile(0.25), latency.Quantile(0.5), latency.Quantile(0.75),
          latency.Quantile(0.9)};
}

Box DBox(const ScoreSummary& score) {
  auto at = [&](double p) { return std::clamp(DOfBin(score.Bins.Quantile(p)), score.Min, score.Max); };
  return {score.Min, at(0.25), at(0.5), at(0.75), score.Max};
}

SessionBars SessionBarsOf(const Histogram& seconds) {
  uint32_t lowest = kSessionLastMinute, highest = 0;
  uint64_t perMinute[kSessionLastMinute + 1] = {};
  for (size_t bin = 0; bin < seconds.Bins(); ++bin) {
    if (seconds.Count(bin) == 0) continue;
    const uint32_t minute = static_cast<uint32_t>(bin / 60);
    perMinute[minute] += seconds.Count(bin);
    lowest = std::min(lowest, minute);
    highest = std::max(highest, minute);
  }
  if (highest < lowest + 9) {
    lowest = lowest >= 4 ? lowest - 4 : 0;
    highest = std::min(std::max(highest, lowest + 9), kSessionLastMinute);
  }
  uint32_t width = 1;
  for (uint32_t w : {1u, 2u, 5u, 10u, 15u, 30u}) {
    width = w;
    if ((highest / w - lowest / w + 1) <= 60) break;
  }
  SessionBars bars{lowest / width * width, width, highest, {}};
  bars.Counts.assign(highest / width - lowest / width + 1, 0);
  for (uint32_t m = lowest; m <= highest; ++m) bars.Counts[(m - bars.First) / width] += perMinute[m];
  return bars;
}
