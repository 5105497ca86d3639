#pragma once
// The statistics of psychometrics.csv as plain functions of numbers.
#include <cstddef>
#include <vector>

inline constexpr double kZ975 = 1.959963984540054;  // the normal distribution's 97.5th percentile

struct Interval {
  bool Has;
  double Low, High;
};

double Mean(const std::vector<double>& x);
// Sample SD (n - 1); 0 for fewer than two values.
double SampleSd(const std::vector<double>& x);
// Pearson's r; false when fewer than three pairs or a variable does not vary.
bool Pearson(const std::vector<double>& x, const std::vector<double>& y, double& r);
constexpr double SpearmanBrown(double r) { return 2 * r / (1 + r); }
// Two-sided p of Student's t with df degrees of freedom.
double TwoSidedP(double t, double df);
// The q-quantile of Student's t with df degrees of freedom (0 < q < 1).
double TQuantile(double q, double df);
// The 95 % interval of a mean from its SD and n (t distribution, n - 1 df).
Interval MeanInterval(double mean, double sd, size_t n);
// The 95 % interval of a correlation by Fisher's z; none for n < 4.
Interval FisherInterval(double r, size_t n);
// Two-sided p of r = 0 over n pairs: t = r sqrt((n - 2) / (1 - r^2)) with
// n - 2 degrees of freedom (n >= 3, |r| < 1).
double CorrelationP(double r, size_t n);
// The approximate 95 % interval of dz = mean / SD over n values: dz
// +- 1.96 sqrt(1 / n + dz^2 / (2 n)), the large-sample standard error.
Interval DzInterval(double dz, size_t n);
// The q-quantile of the F distribution with df1 and df2 degrees of freedom.
double FQuantile(double q, double df1, double df2);
// The 95 % interval of Cronbach's alpha of k items over n persons (Feldt,
// 1965): 1 - (1 - alpha) F(0.975) to 1 - (1 - alpha) F(0.025), with n - 1
// and (n - 1)(k - 1) degrees of freedom; none for n < 3.
Interval FeldtInterval(double alpha, size_t n, size_t k);
// Cronbach's alpha of items[i][p] (item i, person p, every person with
// every item); false when it is not defined.
bool CronbachAlpha(const std::vector<std::vector<double>>& items, double& alpha);
// The p-quantile of sorted values as R's default (type 7) gives it.
double QuantileOfSorted(const std::vector<double>& sorted, double p);
