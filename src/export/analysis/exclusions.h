#pragma once
// Which records the statistics take: by default those the scoring algorithm
// keeps (a complete run, a D, not more than 10 % fast trials); the options
// may relax these or add an error-rate limit.
#include <cstddef>
#include <cstdint>

#include "export/record/decoded_record.h"

struct ExclusionCriteria {
  bool Incomplete = true;        // leave out runs that did not end
  bool Fast = true;              // leave out records with fast_flag 1
  bool ErrorLimit = false;       // leave out records with more errors than:
  double MaxErrorPercent = 100;  // first keys wrong, in % of the trials with a first key
};

struct Exclusion {
  bool Analysed;
  char Reason[200];  // the criteria the record fails, "; "-separated; "" when analysed
};

// First keys wrong in % of the trials with a first key, over the blocks of
// the three scores (5 to 20) that the record holds; 0 without any.
double ErrorPercent(const DecodedRecord& record);

// A record is analysed when it passes every criterion in force and has at
// least one D; each score's statistics take the analysed records with its D.
void Judge(const DecodedRecord& record, const ExclusionCriteria& criteria, Exclusion& out);

// The criteria in force as one sentence, e.g. "Left out: runs that did not
// end, records without any D, records with more than 10 % of first
// responses under 300 ms."
void DescribeCriteria(const ExclusionCriteria& criteria, char* text, size_t size);
