// The export's permutation split-half over many seeds, on the scored
// latencies tests/report/split_half_literal.py writes (one participant and
// score a line: the score's number, then its four blocks' latencies
// separated by "|"): the mean and SD of each score's estimate and interval
// ends over the seeds, beside the seed the export uses. A measurement, not
// a test; bench/permutation-seeds.sh builds and runs it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/analysis/permutation_split_half.h"

namespace {

struct Entry {
  int Score;
  ScoredLatencies Latencies;
};

std::vector<Entry> Read(const char* path) {
  std::vector<Entry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Entry e{};
    std::istringstream words(line);
    words >> e.Score;
    int block = 0;
    std::string word;
    while (words >> word) {
      if (word == "|") {
        ++block;
        continue;
      }
      e.Latencies.Latency[block][e.Latencies.Count[block]++] = static_cast<uint16_t>(std::stoi(word));
    }
    entries.push_back(e);
  }
  return entries;
}

void Summarise(const char* what, const std::vector<double>& values, double atDefault) {
  double mean = 0, squares = 0;
  for (double v : values) mean += v / values.size();
  for (double v : values) squares += (v - mean) * (v - mean);
  const double sd = std::sqrt(squares / (values.size() - 1));
  std::printf("  %-9s mean %.6f  SD over seeds %.6f  export's seed %.6f (%+.2f SD)\n", what, mean, sd, atDefault,
              (atDefault - mean) / sd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: permutation-seeds LATENCIES SEEDS\n");
    return 2;
  }
  const std::vector<Entry> entries = Read(argv[1]);
  const int seeds = std::atoi(argv[2]);
  std::vector<PermutationResult> runs[kScoreCount];
  PermutationResult atDefault[kScoreCount];
  for (int k = -1; k < seeds; ++k) {
    PermutationSplitHalves splits(k < 0 ? kPermutationSeed : 1000003ull * (k + 1));
    for (const Entry& e : entries) splits.Add(e.Score, e.Latencies);
    PermutationResult results[kScoreCount];
    splits.Finish(results);
    for (int s = 0; s < kScoreCount; ++s) {
      if (k < 0) {
        atDefault[s] = results[s];
      } else {
        runs[s].push_back(results[s]);
      }
    }
  }
  for (int s = 0; s < kScoreCount; ++s) {
    std::vector<double> mean, low, high;
    for (const PermutationResult& r : runs[s]) {
      mean.push_back(r.Mean);
      low.push_back(r.CiLow);
      high.push_back(r.CiHigh);
    }
    std::printf("score %d, n = %llu, %d seeds\n", s, static_cast<unsigned long long>(atDefault[s].N), seeds);
    Summarise("estimate", mean, atDefault[s].Mean);
    Summarise("CI low", low, atDefault[s].CiLow);
    Summarise("CI high", high, atDefault[s].CiHigh);
  }
  return 0;
}
