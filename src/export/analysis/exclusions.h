#pragma once
// Which records the statistics take: by default those the scoring algorithm
// keeps (a complete run, a D, not more than 10 % fast trials in the IAT of
// the score); the options may relax these, apply the fast criterion to the
// three IATs pooled, or add an error-rate limit.
#include <cstddef>
#include <cstdint>

#include "export/record/decoded_record.h"

// How the fast-response criterion is applied.
enum class FastRule : uint8_t {
  PerIat,  // a score leaves out the records flagged in its own IAT (the score's fast_flag)
  Pooled,  // every score leaves out the records flagged over the three IATs together (fast_flag)
};

// Over which trials the error-rate limit counts wrong first keys.
enum class ErrorRule : uint8_t {
  PerIat,  // a score: over its own four blocks
  Pooled,  // every score: over blocks 5 to 20, the three IATs together
};

// The default minimum of trials: a score takes a record only when each of
// its four blocks kept at least half of its trials (a latency to the right
// key, at most 10,000 ms).
inline constexpr uint32_t kDefaultMinTrialsPercent = 50;

struct ExclusionCriteria {
  bool Incomplete = true;        // leave out runs that did not end
  bool Fast = true;              // leave out records with too many fast trials
  FastRule Rule = FastRule::PerIat;
  bool ErrorLimit = false;       // leave out records with more errors than:
  double MaxErrorPercent = 100;  // first keys wrong, in % of the trials with a first key
  ErrorRule Errors = ErrorRule::PerIat;
  uint32_t MinTrialsPercent = kDefaultMinTrialsPercent;  // 0: no minimum
};

struct Exclusion {
  bool FastFlag;     // participants.csv's fast_flag: the fast rule in force flags it for a score
  bool Analysed;     // for at least one score
  char Reason[200];  // why it is analysed for none, "; "-separated; "" when analysed
  bool ScoreAnalysed[kScoreCount];
  char ScoreReason[kScoreCount][200];  // why a score leaves it out; "" when analysed
};

// First keys wrong in % of the trials with a first key, over the blocks of
// the three scores (5 to 20) that the record holds; 0 without any.
double ErrorPercent(const DecodedRecord& record);
// The same over the four blocks of one score.
double ErrorPercentOfScore(const DecodedRecord& record, int score);

// Whether a score has fewer trials than the minimum in one of its blocks.
bool TooFewTrials(const ScoreResult& score, const ExclusionCriteria& criteria);

// Whether the fast criterion in force flags the record for a score.
bool FlaggedFast(const DecodedRecord& record, int score, const ExclusionCriteria& criteria);

// A score takes the record when it passes every criterion in force and has
// this score's D; the record is analysed when one score takes it.
void Judge(const DecodedRecord& record, const ExclusionCriteria& criteria, Exclusion& out);

// The criteria in force as one sentence, e.g. "runs that did not end;
// records without any D; ...", then what was not applied.
void DescribeCriteria(const ExclusionCriteria& criteria, char* text, size_t size);
