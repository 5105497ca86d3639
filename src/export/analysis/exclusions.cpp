#include "export/analysis/exclusions.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFirstScoredBlock = 5;  // blocks 1 to 4 enter no score
constexpr const char* kFastReason = "more than 10 % fast trials";
constexpr const char* kInThisIat = " in this IAT";  // a per-IAT error rate's score reason ends so

void Append(char* text, size_t size, const char* part) {
  const size_t used = std::strlen(text);
  std::snprintf(text + used, size - used, "%s%s", used ? "; " : "", part);
}

void Sentence(char* text, size_t size, const char* sentence) {
  const size_t used = std::strlen(text);
  std::snprintf(text + used, size - used, ". %s", sentence);
}

// Wrong first keys among the trials with a first key.
struct ErrorCount {
  uint32_t Answered = 0, Errors = 0;
  void Add(const BlockTrials& b) {
    for (uint32_t i = 0; i < b.Count; ++i) {
      if (!b.Trials[i].Answered()) continue;
      ++Answered;
      Errors += b.Trials[i].FirstCorrect == 0;
    }
  }
  double Percent() const { return Answered == 0 ? 0 : 100.0 * Errors / Answered; }
};

bool AnyD(const DecodedRecord& record) {
  for (const ScoreResult& score : record.Scores) {
    if (score.HasD) return true;
  }
  return false;
}

// Every score with a D is flagged: no score keeps the record for its speed.
bool FastInEveryScore(const DecodedRecord& record, const ExclusionCriteria& criteria) {
  for (int s = 0; s < kScoreCount; ++s) {
    if (record.Scores[s].HasD && !FlaggedFast(record, s, criteria)) return false;
  }
  return AnyD(record);
}

}  // namespace

double ErrorPercent(const DecodedRecord& record) {
  ErrorCount count;
  for (uint32_t block = kFirstScoredBlock; block <= RecordLayout::IatBlockCount; ++block) {
    count.Add(record.Blocks[block - 1]);
  }
  return count.Percent();
}

double ErrorPercentOfScore(const DecodedRecord& record, int score) {
  ScoreBlocks which{};
  if (!BlocksOfScore(static_cast<ScoreKind>(score), record.Condition, which)) return 0;
  ErrorCount count;
  for (const uint32_t block : {which.FirstPractice, which.FirstTest, which.SecondPractice, which.SecondTest}) {
    count.Add(record.Blocks[block - 1]);
  }
  return count.Percent();
}

bool TooFewTrials(const ScoreResult& score, const ExclusionCriteria& criteria) {
  return score.SparsestBlock != 0 &&
         uint64_t{score.SparsestUsed} * 100 < uint64_t{criteria.MinTrialsPercent} * score.SparsestSize;
}

bool FlaggedFast(const DecodedRecord& record, int score, const ExclusionCriteria& criteria) {
  if (!criteria.Fast) return false;
  return criteria.Rule == FastRule::Pooled ? record.FastFlag : record.Scores[score].FastFlag;
}

namespace {

// Why the error-rate limit leaves the record out of a score; "" when it does not.
void ErrorReason(const DecodedRecord& record, int score, const ExclusionCriteria& criteria, char* text, size_t size) {
  text[0] = '\0';
  if (!criteria.ErrorLimit) return;
  const bool pooled = criteria.Errors == ErrorRule::Pooled;
  const double errors = pooled ? ErrorPercent(record) : ErrorPercentOfScore(record, score);
  if (errors > criteria.MaxErrorPercent) {
    std::snprintf(text, size, "error rate %.1f %% over %g %%%s", errors, criteria.MaxErrorPercent,
                  pooled ? "" : kInThisIat);
  }
}

// Why the minimum of trials leaves the record out of a score; "" when it does not.
void TrialsReason(const ScoreResult& score, const ExclusionCriteria& criteria, char* text, size_t size) {
  text[0] = '\0';
  if (!score.HasD || !TooFewTrials(score, criteria)) return;
  std::snprintf(text, size, "too few trials: block %u has %u of %u, under %u %%", score.SparsestBlock,
                score.SparsestUsed, score.SparsestSize, criteria.MinTrialsPercent);
}

}  // namespace

void Judge(const DecodedRecord& record, const ExclusionCriteria& criteria, Exclusion& out) {
  const bool cut = criteria.Incomplete && !record.Complete;
  // A criterion names the record as a whole when it leaves it out of every
  // score with a D; a pooled error rate, the same for every score, always.
  bool everyTooFew = AnyD(record), everyErrors = AnyD(record);
  char firstErrors[80] = "";  // the rate of the first score left out for it
  char pooledErrors[80] = "";
  if (criteria.Errors == ErrorRule::Pooled) ErrorReason(record, 0, criteria, pooledErrors, sizeof pooledErrors);

  out.FastFlag = false;
  out.Analysed = false;
  for (int s = 0; s < kScoreCount; ++s) {
    const ScoreResult& score = record.Scores[s];
    char* reason = out.ScoreReason[s];
    const size_t size = sizeof out.ScoreReason[s];
    char trials[96], errors[80];
    TrialsReason(score, criteria, trials, sizeof trials);
    ErrorReason(record, s, criteria, errors, sizeof errors);
    reason[0] = '\0';
    if (cut) Append(reason, size, "run did not end");
    if (!score.HasD) Append(reason, size, "no D");
    if (trials[0] != '\0') Append(reason, size, trials);
    if (FlaggedFast(record, s, criteria)) Append(reason, size, kFastReason);
    if (errors[0] != '\0') Append(reason, size, errors);
    out.ScoreAnalysed[s] = reason[0] == '\0';
    out.Analysed = out.Analysed || out.ScoreAnalysed[s];
    out.FastFlag = out.FastFlag || (criteria.Rule == FastRule::Pooled ? record.FastFlag : score.HasD && score.FastFlag);
    if (score.HasD) {
      everyTooFew = everyTooFew && trials[0] != '\0';
      everyErrors = everyErrors && errors[0] != '\0';
      if (firstErrors[0] == '\0' && errors[0] != '\0') {
        const char* ownIat = std::strstr(errors, kInThisIat);
        std::snprintf(firstErrors, sizeof firstErrors, "%.*s",
                      static_cast<int>(ownIat != nullptr ? ownIat - errors : std::strlen(errors)), errors);
      }
    }
  }

  out.Reason[0] = '\0';
  if (out.Analysed) return;
  if (cut) Append(out.Reason, sizeof out.Reason, "run did not end");
  if (!AnyD(record)) Append(out.Reason, sizeof out.Reason, "no D");
  if (everyTooFew) Append(out.Reason, sizeof out.Reason, "too few trials");
  if (FastInEveryScore(record, criteria)) Append(out.Reason, sizeof out.Reason, kFastReason);
  if (pooledErrors[0] != '\0') {
    Append(out.Reason, sizeof out.Reason, pooledErrors);
  } else if (everyErrors && criteria.ErrorLimit && criteria.Errors == ErrorRule::PerIat) {
    Append(out.Reason, sizeof out.Reason, firstErrors);  // "error rate 12.5 % over 10 %"
  }
}

void DescribeCriteria(const ExclusionCriteria& criteria, char* text, size_t size) {
  text[0] = '\0';
  if (criteria.Incomplete) Append(text, size, "runs that did not end");
  Append(text, size, "from each score, the records without that D");
  if (criteria.MinTrialsPercent > 0) {
    char minimum[200];
    std::snprintf(minimum, sizeof minimum,
                  "from each score, the records in which one of its four blocks kept fewer than %u %% of its "
                  "trials (a latency to the correct key of at most 10,000 ms)",
                  criteria.MinTrialsPercent);
    Append(text, size, minimum);
  }
  if (criteria.Fast && criteria.Rule == FastRule::PerIat) {
    Append(text, size,
           "from the statistics of each IAT, the records with more than 10 % of the first responses in that "
           "IAT under 300 ms (the criterion applied per IAT)");
  } else if (criteria.Fast) {
    Append(text, size,
           "from the statistics of every IAT, the records with more than 10 % of the first responses under 300 ms "
           "over the three IATs together (the criterion applied to the IATs pooled)");
  }
  if (criteria.ErrorLimit) {
    char limit[200];
    if (criteria.Errors == ErrorRule::PerIat) {
      std::snprintf(limit, sizeof limit,
                    "from the statistics of each IAT, the records with more than %g %% errors (first key wrong) in "
                    "the four blocks of that IAT (the limit applied per IAT)",
                    criteria.MaxErrorPercent);
    } else {
      std::snprintf(limit, sizeof limit,
                    "records with more than %g %% errors (first key wrong, blocks 5 to 20, the three IATs pooled)",
                    criteria.MaxErrorPercent);
    }
    Append(text, size, limit);
  }
  // What was not applied is said too, each as a sentence of its own.
  if (criteria.MinTrialsPercent == 0) Sentence(text, size, "No minimum of trials was applied");
  if (!criteria.Fast) Sentence(text, size, "No fast-response criterion was applied");
  if (!criteria.ErrorLimit) Sentence(text, size, "No error-rate limit was applied");
}
