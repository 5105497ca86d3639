#include "export/analysis/psychometrics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>

#include "export/analysis/statistics.h"

namespace {

constexpr int kBlocksPerScore = 4;  // first practice, first test, second practice, second test
constexpr size_t kPoolSize = 4096;  // random halvings kept per block size
// Random halvings of each part of a participant that the splits draw from.
constexpr size_t kHalvingsPerPart = 512;

// SplitMix64: small, fast and the same on every platform.
struct SplitMix {
  uint64_t State;
  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// One analysed participant's values for one score.
struct Sample {
  double D;
  HalfScore Even, Odd;
  bool HasPractice, HasTest;
  double Practice, Test;
  IndexValue Indices[kIndexCount];
  uint8_t Count[kBlocksPerScore];  // scored trials of each block
  uint16_t Latency[kBlocksPerScore][kMaxStimuli];
};

struct Flow {
  uint64_t Records = 0, Complete = 0, WithD = 0, NotFlagged = 0, Analysed = 0;
  uint64_t Trials = 0, Slow = 0;  // of the analysed: trials with a latency, and those over 10,000 ms
};

bool IsScale(const ExplicitIndex& index) { return index.Rule == IndexRule::Mean && index.ItemCount >= 2; }

// "semdiff_muslims_mean" -> "alpha_semdiff_muslims".
std::string AlphaName(const char* indexName) {
  std::string name(indexName);
  const std::string suffix = "_mean";
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return "alpha_" + name;
}

}  // namespace

struct Psychometrics::Gathered {
  std::vector<Sample> Samples[kScoreCount];
  Flow Flows[kScoreCount];
  // Oriented items of the scales, per scale (in ExplicitIndices order) and
  // item, over the analysed records that answered every item.
  std::vector<std::vector<double>> Items[kIndexCount];
  uint64_t AnalysedRecords = 0;
};

Psychometrics::Psychometrics(const ExclusionCriteria& criteria)
    : criteria_(criteria), gathered_(std::make_unique<Gathered>()) {
  for (size_t i = 0; i < kIndexCount; ++i) gathered_->Items[i].resize(ExplicitIndices[i].ItemCount);
}
Psychometrics::~Psychometrics() = default;

namespace {

// The scored latencies of a score's four blocks.
void KeepLatencies(const DecodedRecord& decoded, int score, Sample& sample) {
  ScoreBlocks which{};
  if (!BlocksOfScore(static_cast<ScoreKind>(score), decoded.Condition, which)) return;
  const uint32_t blocks[kBlocksPerScore] = {which.FirstPractice, which.FirstTest, which.SecondPractice,
                                            which.SecondTest};
  for (int b = 0; b < kBlocksPerScore; ++b) {
    const BlockTrials& trials = decoded.Blocks[blocks[b] - 1];
    uint8_t n = 0;
    for (uint32_t i = 0; i < trials.Count; ++i) {
      const Trial& t = trials.Trials[i];
      if (t.HasLatency && t.Latency <= kSlowLimitMs) sample.Latency[b][n++] = static_cast<uint16_t>(t.Latency);
    }
    sample.Count[b] = n;
  }
}

}  // namespace

void Psychometrics::Add(const ResultsRecord& record, const DecodedRecord& decoded, const Exclusion& exclusion) {
  Gathered& g = *gathered_;
  const bool completeOk = !criteria_.Incomplete || decoded.Complete;
  const bool fastOk = !criteria_.Fast || !decoded.FastFlag;
  IndexValue indices[kIndexCount];
  ComputeIndices(record, indices);
  for (int s = 0; s < kScoreCount; ++s) {
    const ScoreResult& score = decoded.Scores[s];
    Flow& flow = g.Flows[s];
    ++flow.Records;
    flow.Complete += completeOk;
    flow.WithD += completeOk && score.HasD;
    flow.NotFlagged += completeOk && score.HasD && fastOk;
    if (!exclusion.Analysed || !score.HasD) continue;
    ++flow.Analysed;
    flow.Trials += score.Used + score.Slow;
    flow.Slow += score.Slow;
    Sample sample{score.D, score.Even, score.Odd, score.HasPractice, score.HasTest, score.Practice, score.Test,
                  {}, {}, {}};
    std::copy(std::begin(indices), std::end(indices), sample.Indices);
    KeepLatencies(decoded, s, sample);
    g.Samples[s].push_back(sample);
  }
  if (!exclusion.Analysed) return;
  ++g.AnalysedRecords;
  for (size_t i = 0; i < kIndexCount; ++i) {
    const ExplicitIndex& index = ExplicitIndices[i];
    if (!IsScale(index)) continue;
    double values[kMaxIndexItems];
    bool all = true;
    for (uint32_t k = 0; k < index.ItemCount && all; ++k) all = OrientedItem(record, index, k, values[k]);
    if (!all) continue;
    for (uint32_t k = 0; k < index.ItemCount; ++k) g.Items[i][k].push_back(values[k]);
  }
}

namespace {

// ---- The permutation split-half --------------------------------------------

// For each block size n, kPoolSize random halvings: masks of n bits with
// n / 2 (rounded down) set. A split draws one per block, and for an odd n
// which half takes the extra trial.
class HalvingPool {
 public:
  explicit HalvingPool(SplitMix& random) : masks_((kMaxStimuli + 1) * kPoolSize) {
    uint8_t order[kMaxStimuli];
    for (uint32_t n = 1; n <= kMaxStimuli; ++n) {
      for (size_t m = 0; m < kPoolSize; ++m) {
        for (uint32_t i = 0; i < n; ++i) order[i] = static_cast<uint8_t>(i);
        uint64_t mask = 0;
        for (uint32_t i = 0; i < n / 2; ++i) {  // partial Fisher-Yates
          const uint32_t j = i + static_cast<uint32_t>(random.Next() % (n - i));
          std::swap(order[i], order[j]);
          mask |= 1ull << order[i];
        }
        masks_[n * kPoolSize + m] = mask;
      }
    }
  }
  // A halving of n trials from a random word.
  uint64_t Draw(uint32_t n, uint64_t word) const {
    uint64_t mask = masks_[n * kPoolSize + (word % kPoolSize)];
    if ((n & 1) != 0 && ((word >> 16) & 1) != 0) mask = ~mask & ((1ull << n) - 1);
    return mask;
  }

 private:
  std::vector<uint64_t> masks_;
};

struct Sums {
  double Count, Sum, Squares;
};

// A block's sums for any subset of its trials, from one table per byte of
// the subset's mask. The latencies enter less a constant of their part, so
// that single precision keeps the squares exact enough.
struct BlockTables {
  static constexpr int kBytes = (kMaxStimuli + 7) / 8;
  struct Entry {
    float Sum, Squares;
  };
  Sums Whole;
  Entry Table[kBytes][256];

  void Build(const uint16_t* latency, uint32_t n, double centre) {
    Whole = {static_cast<double>(n), 0, 0};
    for (int byte = 0; byte < kBytes; ++byte) {
      Table[byte][0] = {0, 0};
      for (uint32_t m = 1; m < 256; ++m) {
        const uint32_t trial = 8 * byte + static_cast<uint32_t>(std::countr_zero(m));
        const Entry& rest = Table[byte][m & (m - 1)];
        const float x = trial < n ? static_cast<float>(latency[trial] - centre) : 0.0f;
        Table[byte][m] = {rest.Sum + x, rest.Squares + x * x};
      }
    }
    for (uint32_t i = 0; i < n; ++i) {
      const double x = latency[i] - centre;
      Whole.Sum += x;
      Whole.Squares += x * x;
    }
  }
  Sums Of(uint64_t mask) const {
    float sum = 0, squares = 0;
    for (int byte = 0; byte < kBytes; ++byte) {
      const Entry& t = Table[byte][(mask >> (8 * byte)) & 0xFF];
      sum += t.Sum;
      squares += t.Squares;
    }
    return {static_cast<double>(std::popcount(mask)), sum, squares};
  }
};

// D of one part from the sums of its two blocks; false when the pooled SD is 0.
bool PartD(const Sums& first, const Sums& second, double& d) {
  if (first.Count < 1 || second.Count < 1) return false;
  const double n = first.Count + second.Count, sum = first.Sum + second.Sum;
  const double variance = (first.Squares + second.Squares - sum * sum / n) / (n - 1);
  if (!(variance > 1e-6)) return false;
  d = (second.Sum / second.Count - first.Sum / first.Count) / std::sqrt(variance);
  return true;
}

// The mean latency of a part's two blocks: the constant its latencies lose.
double PartCentre(const Sample& sample, int first, int second) {
  double sum = 0;
  for (int b : {first, second}) {
    for (uint32_t i = 0; i < sample.Count[b]; ++i) sum += sample.Latency[b][i];
  }
  return sum / (sample.Count[first] + sample.Count[second]);
}

// Sums of the pairs of one split over the participants.
struct SplitSums {
  double N = 0, X = 0, Y = 0, XX = 0, YY = 0, XY = 0;
  void Add(double x, double y) {
    N += 1;
    X += x;
    Y += y;
    XX += x * x;
    YY += y * y;
    XY += x * y;
  }
  bool R(double& r) const {
    if (N < 3) return false;
    const double sxx = XX - X * X / N, syy = YY - Y * Y / N, sxy = XY - X * Y / N;
    if (!(sxx > 1e-12) || !(syy > 1e-12)) return false;
    r = std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
    return true;
  }
};

struct PermutationResult {
  bool Has;
  double Mean, Low, High;
  uint64_t N;  // participants that entered
};

// The two halves' D of one part (practice: blocks 0 and 2; test: 1 and 3)
// for one random halving of each of its blocks.
struct PartHalves {
  bool Valid;
  double A, B;
};

PartHalves HalvePart(const BlockTables& first, const BlockTables& second, uint64_t firstMask, uint64_t secondMask) {
  const Sums a1 = first.Of(firstMask), a2 = second.Of(secondMask);
  const Sums b1{first.Whole.Count - a1.Count, first.Whole.Sum - a1.Sum, first.Whole.Squares - a1.Squares};
  const Sums b2{second.Whole.Count - a2.Count, second.Whole.Sum - a2.Sum, second.Whole.Squares - a2.Squares};
  PartHalves halves{};
  halves.Valid = PartD(a1, a2, halves.A) && PartD(b1, b2, halves.B);
  return halves;
}

// The mean Spearman-Brown corrected r of kPermutationSplits random splits,
// each halving every block's scored trials at random. Each participant's
// practice and test parts are halved kHalvingsPerPart times; a split pairs
// one practice halving with one test halving, both at random.
PermutationResult PermutationSplitHalf(const std::vector<Sample>& samples, int score, const HalvingPool& pool) {
  SplitMix random{kPermutationSeed + 1 + static_cast<uint64_t>(score)};
  std::vector<SplitSums> splits(kPermutationSplits);
  auto tables = std::make_unique<BlockTables[]>(kBlocksPerScore);
  std::vector<PartHalves> parts[2] = {std::vector<PartHalves>(kHalvingsPerPart),
                                      std::vector<PartHalves>(kHalvingsPerPart)};
  uint64_t entered = 0;
  for (const Sample& sample : samples) {
    // Each half needs a trial of every block.
    if (*std::min_element(std::begin(sample.Count), std::end(sample.Count)) < 2) continue;
    ++entered;
    for (int part = 0; part < 2; ++part) {
      const int first = part, second = part + 2;
      const double centre = PartCentre(sample, first, second);
      tables[first].Build(sample.Latency[first], sample.Count[first], centre);
      tables[second].Build(sample.Latency[second], sample.Count[second], centre);
      for (PartHalves& halves : parts[part]) {
        const uint64_t word = random.Next();
        halves = HalvePart(tables[first], tables[second], pool.Draw(sample.Count[first], word),
                           pool.Draw(sample.Count[second], word >> 32));
      }
    }
    for (SplitSums& split : splits) {
      const uint64_t word = random.Next();
      const PartHalves& practice = parts[0][word % kHalvingsPerPart];
      const PartHalves& test = parts[1][(word >> 32) % kHalvingsPerPart];
      if (practice.Valid && test.Valid) split.Add((practice.A + test.A) / 2, (practice.B + test.B) / 2);
    }
  }
  std::vector<double> corrected;
  for (const SplitSums& split : splits) {
    double r = 0;
    if (split.R(r) && r > -1) corrected.push_back(SpearmanBrown(r));
  }
  if (corrected.empty()) return {false, 0, 0, 0, entered};
  std::sort(corrected.begin(), corrected.end());
  return {true, Mean(corrected), QuantileOfSorted(corrected, 0.025), QuantileOfSorted(corrected, 0.975), entered};
}

// ---- The rows ---------------------------------------------------------------

class Rows {
 public:
  explicit Rows(std::vector<Statistic>& out) : out_(out) {}
  void Value(const std::string& score, const std::string& name, bool has, double value, uint64_t n,
             Interval interval = {false, 0, 0}) {
    out_.push_back({score, name, has, has ? value : 0, false, n, has && interval.Has, interval.Low, interval.High});
  }
  void Count(const std::string& score, const std::string& name, uint64_t count) {
    out_.push_back({score, name, true, static_cast<double>(count), true, count, false, 0, 0});
  }
  // r with its Fisher-z interval, then its Spearman-Brown correction with
  // the interval's ends corrected alike.
  void Reliability(const std::string& score, const std::string& name, const std::vector<double>& x,
                   const std::vector<double>& y) {
    double r = 0;
    const bool has = Pearson(x, y, r);
    const Interval fisher = has ? FisherInterval(r, x.size()) : Interval{false, 0, 0};
    Value(score, name + "_r", has, r, x.size(), fisher);
    const bool corrected = has && r > -1;
    const Interval sb{fisher.Has, SpearmanBrown(fisher.Low), SpearmanBrown(fisher.High)};
    Value(score, name + "_sb", corrected, corrected ? SpearmanBrown(r) : 0, x.size(), sb);
  }

 private:
  std::vector<Statistic>& out_;
};

void ScoreRows(Rows& rows, const std::string& name, const std::vector<Sample>& samples, const Flow& flow,
               const PermutationResult& permutation) {
  std::vector<double> d;
  for (const Sample& s : samples) d.push_back(s.D);
  const size_t n = d.size();
  const double mean = Mean(d), sd = SampleSd(d);
  const bool spread = n >= 2 && sd > 0;
  rows.Value(name, "mean_d", n > 0, mean, n, MeanInterval(mean, sd, n));
  rows.Value(name, "sd_d", n >= 2, sd, n);
  const double t = spread ? mean / (sd / std::sqrt(static_cast<double>(n))) : 0;
  rows.Value(name, "t_vs_zero", spread, t, n);
  rows.Value(name, "p_vs_zero", spread, spread ? TwoSidedP(t, n - 1.0) : 0, n);
  rows.Value(name, "dz", spread, spread ? mean / sd : 0, n);

  std::vector<double> even, odd, practice, test;
  for (const Sample& s : samples) {
    if (s.Even.Has && s.Odd.Has) {
      even.push_back(s.Even.D);
      odd.push_back(s.Odd.D);
    }
    if (s.HasPractice && s.HasTest) {
      practice.push_back(s.Practice);
      test.push_back(s.Test);
    }
  }
  rows.Reliability(name, "split_half", even, odd);
  rows.Reliability(name, "practice_test", practice, test);
  rows.Value(name, "permutation_sb", permutation.Has, permutation.Mean, permutation.N,
             {permutation.Has, permutation.Low, permutation.High});

  for (size_t i = 0; i < kIndexCount; ++i) {
    std::vector<double> x, y;
    for (const Sample& s : samples) {
      if (!s.Indices[i].Has) continue;
      x.push_back(s.D);
      y.push_back(s.Indices[i].Value);
    }
    double r = 0;
    const bool has = Pearson(x, y, r);
    rows.Value(name, std::string("r_") + ExplicitIndices[i].Name, has, r, x.size(),
               has ? FisherInterval(r, x.size()) : Interval{false, 0, 0});
  }
  rows.Count(name, "flow_records", flow.Records);
  rows.Count(name, "flow_complete", flow.Complete);
  rows.Count(name, "flow_with_d", flow.WithD);
  rows.Count(name, "flow_not_flagged", flow.NotFlagged);
  rows.Count(name, "flow_analysed", flow.Analysed);
  rows.Count(name, "trials_with_latency", flow.Trials);
  rows.Count(name, "trials_slow", flow.Slow);
}

}  // namespace

std::vector<Statistic> Psychometrics::Compute() const {
  std::vector<Statistic> out;
  Rows rows(out);
  // The permutations of the three scores are independent streams of the
  // same seed, one thread each: the result does not depend on the threads.
  SplitMix poolRandom{kPermutationSeed};
  const HalvingPool pool(poolRandom);
  PermutationResult permutation[kScoreCount];
  {
    std::thread threads[kScoreCount];
    for (int s = 0; s < kScoreCount; ++s) {
      threads[s] = std::thread([&, s] { permutation[s] = PermutationSplitHalf(gathered_->Samples[s], s, pool); });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (int s = 0; s < kScoreCount; ++s) {
    ScoreRows(rows, ScoreNames[s], gathered_->Samples[s], gathered_->Flows[s], permutation[s]);
  }
  for (size_t i = 0; i < kIndexCount; ++i) {
    if (!IsScale(ExplicitIndices[i])) continue;
    double alpha = 0;
    const std::vector<std::vector<double>>& items = gathered_->Items[i];
    const bool has = CronbachAlpha(items, alpha);
    rows.Value("", AlphaName(ExplicitIndices[i].Name), has, alpha, items[0].size());
  }
  return out;
}

std::vector<HalfPair> Psychometrics::SplitHalves(int score, size_t most) const {
  std::vector<HalfPair> pairs;
  for (const Sample& s : gathered_->Samples[score]) {
    if (pairs.size() == most) break;
    if (s.Even.Has && s.Odd.Has) pairs.push_back({s.Even.D, s.Odd.D});
  }
  return pairs;
}

void WritePsychometrics(CsvWriter& csv, const std::vector<Statistic>& statistics) {
  static constexpr const char* kColumns[] = {"score", "statistic", "value", "n", "ci_low", "ci_high"};
  csv.Names(kColumns, std::size(kColumns));
  csv.EndRow();
  for (const Statistic& s : statistics) {
    csv.Text(s.Score.c_str());
    csv.Text(s.Name.c_str());
    if (!s.HasValue) {
      csv.Empty();
    } else if (s.Whole) {
      csv.Number(static_cast<uint64_t>(s.Value));
    } else {
      csv.Decimal(s.Value);
    }
    csv.Number(s.N);
    if (s.HasInterval) {
      csv.Decimal(s.Low);
      csv.Decimal(s.High);
    } else {
      csv.Empty();
      csv.Empty();
    }
    csv.EndRow();
  }
}
