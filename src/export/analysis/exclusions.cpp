#include "export/analysis/exclusions.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFirstScoredBlock = 5;  // blocks 1 to 4 enter no score
constexpr const char* kFastReason = "more than 10 % fast trials";

void Append(char* text, size_t size, const char* part) {
  const size_t used = std::strlen(text);
  std::snprintf(text + used, size - used, "%s%s", used ? "; " : "", part);
}

void Sentence(char* text, size_t size, const char* sentence) {
  const size_t used = std::strlen(text);
  std::snprintf(text + used, size - used, ". %s", sentence);
}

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

bool FlaggedFast(const DecodedRecord& record, int score, const ExclusionCriteria& criteria) {
  if (!criteria.Fast) return false;
  return criteria.Rule == FastRule::Pooled ? record.FastFlag : record.Scores[score].FastFlag;
}

void Judge(const DecodedRecord& record, const ExclusionCriteria& criteria, Exclusion& out) {
  const bool cut = criteria.Incomplete && !record.Complete;
  const double errors = ErrorPercent(record);
  char errorText[80] = "";
  if (criteria.ErrorLimit && errors > criteria.MaxErrorPercent) {
    std::snprintf(errorText, sizeof errorText, "error rate %.1f %% over %g %%", errors, criteria.MaxErrorPercent);
  }

  out.Analysed = false;
  for (int s = 0; s < kScoreCount; ++s) {
    char* reason = out.ScoreReason[s];
    reason[0] = '\0';
    if (cut) Append(reason, sizeof out.ScoreReason[s], "run did not end");
    if (!record.Scores[s].HasD) Append(reason, sizeof out.ScoreReason[s], "no D");
    if (FlaggedFast(record, s, criteria)) Append(reason, sizeof out.ScoreReason[s], kFastReason);
    if (errorText[0] != '\0') Append(reason, sizeof out.ScoreReason[s], errorText);
    out.ScoreAnalysed[s] = reason[0] == '\0';
    out.Analysed = out.Analysed || out.ScoreAnalysed[s];
  }

  out.Reason[0] = '\0';
  if (out.Analysed) return;
  if (cut) Append(out.Reason, sizeof out.Reason, "run did not end");
  if (!AnyD(record)) Append(out.Reason, sizeof out.Reason, "no D");
  if (FastInEveryScore(record, criteria)) Append(out.Reason, sizeof out.Reason, kFastReason);
  if (errorText[0] != '\0') Append(out.Reason, sizeof out.Reason, errorText);
}

void DescribeCriteria(const ExclusionCriteria& criteria, char* text, size_t size) {
  text[0] = '\0';
  if (criteria.Incomplete) Append(text, size, "runs that did not end");
  Append(text, size, "records without any D");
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
    char limit[96];
    std::snprintf(limit, sizeof limit, "records with more than %g %% errors (first key wrong, blocks 5 to 20)",
                  criteria.MaxErrorPercent);
    Append(text, size, limit);
  }
  // What was not applied is said too, each as a sentence of its own.
  if (!criteria.Fast) Sentence(text, size, "No fast-response criterion was applied");
  if (!criteria.ErrorLimit) Sentence(text, size, "No error-rate limit was applied");
}
