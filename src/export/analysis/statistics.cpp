#include "export/analysis/statistics.h"

#include <cmath>

namespace {

// The continued fraction of the regularized incomplete beta function
// (modified Lentz's method).
double BetaFraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300, kEpsilon = 1e-15;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  d = 1 / (std::fabs(d) < kTiny ? kTiny : d);
  double h = d;
  for (int m = 1; m <= 300; ++m) {
    for (int odd = 0; odd < 2; ++odd) {
      const double numerator = odd == 0 ? m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
                                        : -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
      d = 1 + numerator * d;
      d = 1 / (std::fabs(d) < kTiny ? kTiny : d);
      c = 1 + numerator / c;
      if (std::fabs(c) < kTiny) c = kTiny;
      h *= d * c;
      if (odd == 1 && std::fabs(d * c - 1) < kEpsilon) return h;
    }
  }
  return h;
}

// I_x(a, b).
double RegularizedBeta(double x, double a, double b) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
  return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

double Sum(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v;
  return sum;
}

}  // namespace

double Mean(const std::vector<double>& x) { return x.empty() ? 0 : Sum(x) / x.size(); }

double SampleSd(const std::vector<double>& x) {
  if (x.size() < 2) return 0;
  const double m = Mean(x);
  double squares = 0;
  for (double v : x) squares += (v - m) * (v - m);
  return std::sqrt(squares / (x.size() - 1));
}

bool Pearson(const std::vector<double>& x, const std::vector<double>& y, double& r) {
  if (x.size() != y.size() || x.size() < 3) return false;
  const double mx = Mean(x), my = Mean(y);
  double sxx = 0, syy = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  if (sxx <= 0 || syy <= 0) return false;
  r = sxy / std::sqrt(sxx * syy);
  return true;
}

double TwoSidedP(double t, double df) { return RegularizedBeta(df / (df + t * t), df / 2, 0.5); }

double TQuantile(double q, double df) {
  // The upper tail is 1 - q: bisect p(|T| > t) / 2 on t > 0.
  const double tail = q > 0.5 ? 1 - q : q;
  double low = 0, high = 1;
  while (TwoSidedP(high, df) / 2 > tail) high *= 2;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (TwoSidedP(mid, df) / 2 > tail ? low : high) = mid;
  }
  const double t = (low + high) / 2;
  return q > 0.5 ? t : -t;
}

double FQuantile(double q, double df1, double df2) {
  const auto below = [&](double f) { return RegularizedBeta(df1 * f / (df1 * f + df2), df1 / 2, df2 / 2); };
  double low = 0, high = 1;
  while (below(high) < q) high *= 2;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (below(mid) < q ? low : high) = mid;
  }
  return (low + high) / 2;
}

Interval FeldtInterval(double alpha, size_t n, size_t k) {
  if (n < 3 || k < 2) return {false, 0, 0};
  const double df1 = n - 1.0, df2 = (n - 1.0) * (k - 1.0);
  return {true, 1 - (1 - alpha) * FQuantile(0.975, df1, df2), 1 - (1 - alpha) * FQuantile(0.025, df1, df2)};
}

Interval MeanInterval(double mean, double sd, size_t n) {
  if (n < 2) return {false, 0, 0};
  const double half = TQuantile(0.975, n - 1.0) * sd / std::sqrt(static_cast<double>(n));
  return {true, mean - half, mean + half};
}

Interval FisherInterval(double r, size_t n) {
  if (n < 4 || std::fabs(r) >= 1) return {false, 0, 0};
  const double z = std::atanh(r), half = kZ975 / std::sqrt(n - 3.0);
  return {true, std::tanh(z - half), std::tanh(z + half)};
}

bool CronbachAlpha(const std::vector<std::vector<double>>& items, double& alpha) {
  const size_t k = items.size();
  if (k < 2 || items[0].size() < 2) return false;
  const size_t n = items[0].size();
  std::vector<double> totals(n, 0);
  double itemVariances = 0;
  for (const std::vector<double>& item : items) {
    const double sd = SampleSd(item);
    itemVariances += sd * sd;
    for (size_t p = 0; p < n; ++p) totals[p] += item[p];
  }
  const double totalSd = SampleSd(totals);
  if (totalSd <= 0) return false;
  alpha = k / (k - 1.0) * (1 - itemVariances / (totalSd * totalSd));
  return true;
}

double QuantileOfSorted(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const double h = (sorted.size() - 1) * p;
  const size_t below = static_cast<size_t>(std::floor(h));
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + (h - below) * (sorted[below + 1] - sorted[below]);
}

double CorrelationP(double r, size_t n) {
  const double df = static_cast<double>(n) - 2;
  return TwoSidedP(r * std::sqrt(df / (1 - r * r)), df);
}

Interval DzInterval(double dz, size_t n) {
  const double count = static_cast<double>(n);
  const double se = std::sqrt(1 / count + dz * dz / (2 * count));
  return {true, dz - kZ975 * se, dz + kZ975 * se};
}
