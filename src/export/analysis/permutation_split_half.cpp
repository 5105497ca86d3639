#include "export/analysis/permutation_split_half.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "export/analysis/statistics.h"

namespace {

constexpr size_t kPoolSize = 4096;  // random halvings kept per block size
// Random halvings of each part of a participant that the splits draw from.
constexpr size_t kHalvingsPerPart = 512;
constexpr int kSplitsPerResample = kPermutationSplits / kBootstrapResamples;
static_assert(kSplitsPerResample * kBootstrapResamples == kPermutationSplits);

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

// A Poisson(1) count from a random word, by inversion: the thresholds are
// P(X <= k) in units of 2^-32, the same on every platform.
uint32_t PoissonOne(uint64_t word) {
  static constexpr uint32_t kAtMost[] = {1580030168u, 3160060337u, 3950075421u, 4213413783u, 4279248373u,
                                         4292415291u, 4294609777u, 4294923276u, 4294962463u, 4294966817u,
                                         4294967252u, 4294967292u};
  const uint32_t u = static_cast<uint32_t>(word >> 32);
  uint32_t k = 0;
  while (k < std::size(kAtMost) && u >= kAtMost[k]) ++k;
  return k;
}

// For each block size n, kPoolSize random halvings: masks of n bits with
// n / 2 (rounded down) set. A split draws one per block, and for an odd n
// which half takes the extra trial.
struct Halving {
  uint64_t Mask;
  uint32_t Count;  // trials in it
};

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
  Halving Draw(uint32_t n, uint64_t word) const {
    const uint64_t mask = masks_[n * kPoolSize + (word % kPoolSize)];
    if ((n & 1) != 0 && ((word >> 16) & 1) != 0) return {~mask & ((1ull << n) - 1), n - n / 2};
    return {mask, n / 2};
  }

 private:
  std::vector<uint64_t> masks_;
};

struct Sums {
  double Count, Sum, Squares;
};

// A block's sums for any subset of its trials, from one table per byte of
// the subset's mask. The latencies enter less a constant of their part, so
// that single precision keeps the squares exact enough. Only the bytes and
// entries a mask of the block's trials can reach are filled.
struct BlockTables {
  static constexpr uint32_t kBytes = (kMaxStimuli + 7) / 8;
  struct Entry {
    float Sum, Squares;
  };
  Sums Whole;
  uint32_t Bytes;  // that hold a trial
  Entry Table[kBytes][256];

  void Build(const uint16_t* latency, uint32_t n, double centre) {
    float x[kMaxStimuli];
    for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<float>(latency[i] - centre);
    Bytes = (n + 7) / 8;
    for (uint32_t byte = 0; byte < Bytes; ++byte) {
      const uint32_t entries = 1u << std::min(8u, n - 8 * byte);
      Table[byte][0] = {0, 0};
      // Each entry adds its lowest trial to the entry without it.
      for (uint32_t m = 1; m < entries; ++m) {
        const Entry& rest = Table[byte][m & (m - 1)];
        const float t = x[8 * byte + static_cast<uint32_t>(std::countr_zero(m))];
        Table[byte][m] = {rest.Sum + t, rest.Squares + t * t};
      }
    }
    Whole = {static_cast<double>(n), 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
      const double t = latency[i] - centre;
      Whole.Sum += t;
      Whole.Squares += t * t;
    }
  }
  Sums Of(const Halving& half) const {
    float sum = 0, squares = 0;
    for (uint32_t byte = 0; byte < Bytes; ++byte) {
      const Entry& t = Table[byte][(half.Mask >> (8 * byte)) & 0xFF];
      sum += t.Sum;
      squares += t.Squares;
    }
    return {static_cast<double>(half.Count), sum, squares};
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
double PartCentre(const ScoredLatencies& sample, int first, int second) {
  double sum = 0;
  for (int b : {first, second}) {
    for (uint32_t i = 0; i < sample.Count[b]; ++i) sum += sample.Latency[b][i];
  }
  return sum / (sample.Count[first] + sample.Count[second]);
}

// Sums of the pairs of one split over the participants.
struct SplitSums {
  double N = 0, X = 0, Y = 0, XX = 0, YY = 0, XY = 0;
  void Add(double x, double y, double weight = 1) {
    N += weight;
    X += weight * x;
    Y += weight * y;
    XX += weight * x * x;
    YY += weight * y * y;
    XY += weight * x * y;
  }
  // Also of weighted sums, the weights being counts of a resample.
  bool R(double& r) const {
    if (N < 3) return false;
    const double sxx = XX - X * X / N, syy = YY - Y * Y / N, sxy = XY - X * Y / N;
    if (!(sxx > 1e-12) || !(syy > 1e-12)) return false;
    r = std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
    return true;
  }
};

// The two halves' D of one part (practice: blocks 0 and 2; test: 1 and 3)
// for one random halving of each of its blocks.
struct PartHalves {
  bool Valid;
  double A, B;
};

PartHalves HalvePart(const BlockTables& first, const BlockTables& second, const Halving& firstHalf,
                     const Halving& secondHalf) {
  const Sums a1 = first.Of(firstHalf), a2 = second.Of(secondHalf);
  const Sums b1{first.Whole.Count - a1.Count, first.Whole.Sum - a1.Sum, first.Whole.Squares - a1.Squares};
  const Sums b2{second.Whole.Count - a2.Count, second.Whole.Sum - a2.Sum, second.Whole.Squares - a2.Squares};
  PartHalves halves{};
  halves.Valid = PartD(a1, a2, halves.A) && PartD(b1, b2, halves.B);
  return halves;
}

// One split's sums over the participants, as they are and as one bootstrap
// resample weights them.
struct SplitPair {
  SplitSums Plain, Resampled;
};

bool CorrectedR(const SplitSums& sums, double& sb) {
  double r = 0;
  if (!sums.R(r) || !(r > -1)) return false;
  sb = SpearmanBrown(r);
  return true;
}

// The splits of one score: each participant that enters adds the pair of
// its halves' D to every split's sums, in the order the participants come.
// A participant's practice and test parts are halved kHalvingsPerPart
// times each; a split pairs one practice halving with one test halving,
// both at random. The splits fall into kBootstrapResamples groups of
// kSplitsPerResample; each group is also a bootstrap resample of the
// participants, in which each participant counts a Poisson(1) number of
// times.
class ScoreSplits {
 public:
  ScoreSplits(uint64_t seed, int score)
      : random_{seed + 1 + static_cast<uint64_t>(score)},
        splits_(kPermutationSplits),
        tables_(std::make_unique<BlockTables[]>(kBlocksPerScore)),
        parts_{std::vector<PartHalves>(kHalvingsPerPart), std::vector<PartHalves>(kHalvingsPerPart)} {}

  void Add(const ScoredLatencies& sample, const HalvingPool& pool) {
    // Each half needs a trial of every block.
    if (*std::min_element(std::begin(sample.Count), std::end(sample.Count)) < 2) return;
    ++entered_;
    for (int part = 0; part < 2; ++part) HalveOften(sample, part, pool);
    for (size_t s = 0; s < splits_.size(); ++s) {
      if (s % kSplitsPerResample == 0) weight_ = PoissonOne(random_.Next());
      const uint64_t word = random_.Next();
      const PartHalves& practice = parts_[0][word % kHalvingsPerPart];
      const PartHalves& test = parts_[1][(word >> 32) % kHalvingsPerPart];
      if (!practice.Valid || !test.Valid) continue;
      const double x = (practice.A + test.A) / 2, y = (practice.B + test.B) / 2;
      splits_[s].Plain.Add(x, y);
      if (weight_ > 0) splits_[s].Resampled.Add(x, y, weight_);
    }
  }

  // The mean Spearman-Brown corrected r of the splits whose r exists, the
  // splits' percentiles and the bootstrap's interval. A resample's estimate
  // is that mean plus the mean, over its group's splits, of how much the
  // resample's weights move each split's value: the splits' own scatter,
  // common to both, cancels.
  PermutationResult Result() const {
    PermutationResult result{};
    result.N = entered_;
    std::vector<double> corrected, shifts;
    for (size_t g = 0; g < splits_.size(); g += kSplitsPerResample) {
      double shift = 0;
      int shifted = 0;
      for (size_t s = g; s < g + kSplitsPerResample; ++s) {
        double plain = 0, resampled = 0;
        if (!CorrectedR(splits_[s].Plain, plain)) continue;
        corrected.push_back(plain);
        if (!CorrectedR(splits_[s].Resampled, resampled)) continue;
        shift += resampled - plain;
        ++shifted;
      }
      if (shifted > 0) shifts.push_back(shift / shifted);
    }
    if (corrected.empty()) return result;
    result.Has = true;
    result.Mean = Mean(corrected);
    std::sort(corrected.begin(), corrected.end());
    result.Low = QuantileOfSorted(corrected, 0.025);
    result.High = QuantileOfSorted(corrected, 0.975);
    // A resample with fewer than three participants (or no spread) has no
    // estimate; the interval needs 99 % of them.
    if (shifts.size() * 100 < kBootstrapResamples * 99ull) return result;
    std::sort(shifts.begin(), shifts.end());
    result.HasInterval = true;
    result.CiLow = std::min(1.0, result.Mean + QuantileOfSorted(shifts, 0.025));
    result.CiHigh = std::min(1.0, result.Mean + QuantileOfSorted(shifts, 0.975));
    return result;
  }

 private:
  // The practice part is blocks 0 and 2, the test part 1 and 3.
  void HalveOften(const ScoredLatencies& sample, int part, const HalvingPool& pool) {
    const int first = part, second = part + 2;
    const double centre = PartCentre(sample, first, second);
    tables_[first].Build(sample.Latency[first], sample.Count[first], centre);
    tables_[second].Build(sample.Latency[second], sample.Count[second], centre);
    for (PartHalves& halves : parts_[part]) {
      const uint64_t word = random_.Next();
      halves = HalvePart(tables_[first], tables_[second], pool.Draw(sample.Count[first], word),
                         pool.Draw(sample.Count[second], word >> 32));
    }
  }

  SplitMix random_;
  std::vector<SplitPair> splits_;
  std::unique_ptr<BlockTables[]> tables_;
  uint32_t weight_ = 0;  // the participant's count in the current group's resample
  std::vector<PartHalves> parts_[2];
  uint64_t entered_ = 0;
};

}  // namespace

// ---- The thread ---------------------------------------------------------------

struct PermutationSplitHalves::Shared {
  struct Job {
    int Score;
    ScoredLatencies Latencies;
  };
  std::mutex Mutex;
  std::condition_variable Wake;
  std::vector<Job> Pending;  // added, not yet taken by the thread
  bool Ended = false;        // no more will be added
  std::atomic<bool> Stopped = false;
  PermutationResult Results[kScoreCount] = {};
  uint64_t Seed;

  explicit Shared(uint64_t seed) : Seed(seed) {}

  void Work();
};

void PermutationSplitHalves::Shared::Work() {
  // The pool is drawn here, so that the export does not wait for it.
  SplitMix poolRandom{Seed};
  const HalvingPool pool(poolRandom);
  std::unique_ptr<ScoreSplits> scores[kScoreCount];
  for (int s = 0; s < kScoreCount; ++s) scores[s] = std::make_unique<ScoreSplits>(Seed, s);
  std::vector<Job> taken;
  for (;;) {
    {
      std::unique_lock lock(Mutex);
      Wake.wait(lock, [&] { return Stopped || Ended || !Pending.empty(); });
      if (Stopped) return;
      if (Pending.empty()) break;  // ended, and every participant has entered
      taken.swap(Pending);
    }
    for (const Job& job : taken) {
      if (Stopped) return;
      scores[job.Score]->Add(job.Latencies, pool);
    }
    taken.clear();
  }
  for (int s = 0; s < kScoreCount; ++s) Results[s] = scores[s]->Result();
}

PermutationSplitHalves::PermutationSplitHalves(uint64_t seed)
    : shared_(std::make_unique<Shared>(seed)), thread_([shared = shared_.get()] { shared->Work(); }) {}

PermutationSplitHalves::~PermutationSplitHalves() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(shared_->Mutex);
    shared_->Stopped = true;
  }
  shared_->Wake.notify_one();
  thread_.join();
}

void PermutationSplitHalves::Add(int score, const ScoredLatencies& latencies) {
  bool wasIdle;
  {
    const std::lock_guard lock(shared_->Mutex);
    wasIdle = shared_->Pending.empty();
    shared_->Pending.push_back({score, latencies});
  }
  if (wasIdle) shared_->Wake.notify_one();
}

void PermutationSplitHalves::Finish(PermutationResult (&results)[kScoreCount]) {
  {
    const std::lock_guard lock(shared_->Mutex);
    shared_->Ended = true;
  }
  shared_->Wake.notify_one();
  thread_.join();
  std::copy(std::begin(shared_->Results), std::end(shared_->Results), std::begin(results));
}
