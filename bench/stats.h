#pragma once
// Summaries of timing samples and the Markdown rows the benchmark prints.
// Every row names the limit its figure is read against, so the ratio shows
// how much of that limit the program uses.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

struct Summary {
  size_t Count = 0;
  double Median = 0;
  double P95 = 0;
  double Max = 0;
  double Min = 0;
};

// Nearest-rank percentile of a sorted sample: the smallest value that at least
// p percent of the sample do not exceed.
inline double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size()) + 0.999999);
  rank = std::clamp<size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

inline Summary Summarize(std::vector<double> samples) {
  Summary s;
  s.Count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  s.Median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  s.P95 = Percentile(samples, 95);
  s.Max = samples.back();
  s.Min = samples.front();
  return s;
}

struct Limit {
  const char* Name;  // "display frame", "timer resolution", ...
  double Ms;         // 0: no limit applies
};

inline constexpr Limit kFrame{"display frame", 1000.0 / 60.0};
inline constexpr Limit kNoLimit{"", 0};

inline std::string Ms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value == static_cast<long long>(value) ? "%.0f ms" : "%.1f ms", value);
  return text;
}

// | Figure | n | Median | 95th pct. | Max | Limit | Max / limit |
inline void PrintTableHead() {
  std::printf("| Figure | n | Median | 95th pct. | Max | Limit | Max / limit |\n");
  std::printf("|---|---:|---:|---:|---:|---|---:|\n");
}

inline void PrintRow(const char* figure, const Summary& s, Limit limit, bool withP95 = true) {
  std::string limitText = "—", ratio = "—";
  if (limit.Ms > 0) {
    limitText = std::string(limit.Name) + ", " + Ms(limit.Ms);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s.Max / limit.Ms);
    ratio = text;
  }
  if (s.Count == 0) {
    std::printf("| %s | 0 | — | — | — | %s | — |\n", figure, limitText.c_str());
    return;
  }
  std::printf("| %s | %zu | %s | %s | %s | %s | %s |\n", figure, s.Count, Ms(s.Median).c_str(),
              withP95 ? Ms(s.P95).c_str() : "—", Ms(s.Max).c_str(), limitText.c_str(), ratio.c_str());
}

// A single value such as a size, without a limit.
inline void PrintValueRow(const char* figure, const std::string& value) {
  std::printf("| %s | 1 | %s | — | — | — | — |\n", figure, value.c_str());
}
