#pragma once
// The rows of participants.csv, trials.csv and scores.csv: one header row
// each, then per record its row of participants.csv and scores.csv and a
// row per trial presented. docs/data-dictionary.md describes the columns.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "export/analysis/exclusions.h"
#include "export/common/file_names.h"
#include "export/inputs/inputs.h"
#include "export/inputs/session_logs.h"
#include "export/record/decoded_record.h"
#include "export/text/csv.h"
#include "results/results_record.h"


// Where a record comes from.
struct RecordSource {
  uint64_t Participant;  // running number in this export
  const Input* File;
  uint64_t Index;        // position in its file
  uint32_t Copies;       // byte-identical records left out
};

class RowWriter {
 public:
  RowWriter();
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  void WriteHeaders(CsvWriter* const (&csv)[kCsvFiles]);
  // Writes the rows of one record; returns the trial rows written.
  // `log`: the figures of its session log (none when it has no log).
  uint64_t WriteRecord(CsvWriter* const (&csv)[kCsvFiles], const RecordSource& source, const ResultsRecord& record,
                       const DecodedRecord& decoded, const Exclusion& exclusion, const RecordLog& log);

 private:
  uint64_t WriteTrials(CsvWriter& csv, const RecordSource& source, const DecodedRecord& decoded, const RecordLog& log);
  void WriteTrial(CsvWriter& csv, uint32_t block, const Trial& t) const;

  // The word and category columns of every stimulus of every block,
  // formatted once: millions of trial rows repeat these 20 x 48 pairs.
  struct StimulusFields {
    char Text[64];
    size_t Size;
  };
  StimulusFields stimuli_[RecordLayout::IatBlockCount][kMaxStimuli] = {};
  // The key columns of the record being written, and the block columns of
  // the block, formatted once for all their trial rows.
  CsvWriter shared_, block_;
};
