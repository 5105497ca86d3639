#pragma once
// psychometrics.csv: for each score, over the analysed participants with its
// D, the mean D with its test against zero, the split-half, practice-test
// and permutation split-half reliabilities, the correlations with the
// explicit and behavioural indices and the flow of records; and Cronbach's
// alpha of each multi-item explicit scale. docs/data-dictionary.md gives
// every formula.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/analysis/exclusions.h"
#include "export/analysis/explicit_indices.h"
#include "export/analysis/permutation_split_half.h"
#include "export/common/file_names.h"
#include "export/record/decoded_record.h"
#include "export/text/csv.h"
#include "results/results_record.h"

// One row of psychometrics.csv; Score is empty for the scales' alpha.
struct Statistic {
  std::string Score, Name;
  bool HasValue = false;
  double Value = 0;
  bool Whole = false;  // a count, written as an integer
  uint64_t N = 0;
  bool HasInterval = false;
  double Low = 0, High = 0;
};

struct HalfPair {
  double Even, Odd;
};

class Psychometrics {
 public:
  explicit Psychometrics(const ExclusionCriteria& criteria);
  ~Psychometrics();
  Psychometrics(const Psychometrics&) = delete;
  Psychometrics& operator=(const Psychometrics&) = delete;

  void Add(const ResultsRecord& record, const DecodedRecord& decoded, const Exclusion& exclusion);
  // Every statistic, in the order of the file; once, after the last Add.
  std::vector<Statistic> Compute();
  // D of the even and the odd trials of the first `most` analysed
  // participants with both, in export order.
  std::vector<HalfPair> SplitHalves(int score, size_t most) const;

 private:
  struct Gathered;
  ExclusionCriteria criteria_;
  std::unique_ptr<Gathered> gathered_;
};

void WritePsychometrics(CsvWriter& csv, const std::vector<Statistic>& statistics);
