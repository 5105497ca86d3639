#include "export/analysis/exclusions.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFirstScoredBlock = 5;  // blocks 1 to 4 enter no score

void Append(char* text, size_t size, const char* part) {
  const size_t used = std::strlen(text);
  std::snprintf(text + used, size - used, "%s%s", used ? "; " : "", part);
}

bool AnyD(const DecodedRecord& record) {
  for (const ScoreResult& score : record.Scores) {
    if (score.HasD) return true;
  }
  return false;
}

}  // namespace

double ErrorPercent(const DecodedRecord& record) {
  uint32_t answered = 0, errors = 0;
  for (uint32_t block = kFirstScoredBlock; block <= RecordLayout::IatBlockCount; ++block) {
    const BlockTrials& b = record.Blocks[block - 1];
    for (uint32_t i = 0; i < b.Count; ++i) {
      if (!b.Trials[i].Answered()) continue;
      ++answered;
      errors += b.Trials[i].FirstCorrect == 0;
    }
  }
  return answered == 0 ? 0 : 100.0 * errors / answered;
}

void Judge(const DecodedRecord& record, const ExclusionCriteria& criteria, Exclusion& out) {
  out.Reason[0] = '\0';
  if (criteria.Incomplete && !record.Complete) Append(out.Reason, sizeof out.Reason, "run did not end");
  if (!AnyD(record)) Append(out.Reason, sizeof out.Reason, "no D");
  if (criteria.Fast && record.FastFlag) Append(out.Reason, sizeof out.Reason, "more than 10 % fast trials");
  const double errors = ErrorPercent(record);
  if (criteria.ErrorLimit && errors > criteria.MaxErrorPercent) {
    char text[80];
    std::snprintf(text, sizeof text, "error rate %.1f %% over %g %%", errors, criteria.MaxErrorPercent);
    Append(out.Reason, sizeof out.Reason, text);
  }
  out.Analysed = out.Reason[0] == '\0';
}

void DescribeCriteria(const ExclusionCriteria& criteria, char* text, size_t size) {
  text[0] = '\0';
  if (criteria.Incomplete) Append(text, size, "runs that did not end");
  Append(text, size, "records without any D");
  if (criteria.Fast) Append(text, size, "records with more than 10 % of first responses under 300 ms");
  if (criteria.ErrorLimit) {
    char limit[96];
    std::snprintf(limit, sizeof limit, "records with more than %g %% errors (first key wrong, blocks 5 to 20)",
                  criteria.MaxErrorPercent);
    Append(text, size, limit);
  }
}
