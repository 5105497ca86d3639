#include "export/tables/rows.h"

#include "content/counterbalancing.h"
#include "content/iat_content.h"
#include "export/analysis/explicit_indices.h"
#include "export/tables/participant_columns.h"
#include "export/text/code_pages.h"

namespace L = RecordLayout;

namespace {

const char* KeyName(uint32_t key) { return key == 0 ? "D" : key == 1 ? "K" : "?"; }

void ScoreColumnName(char* name, size_t size, int score, const char* what) {
  std::snprintf(name, size, "%s_%s", ScoreNames[score], what);
}

constexpr const char* KeyColumns[] = {"participant", "file", "record", "condition"};
constexpr const char* RunColumns[] = {"complete", "copies"};
constexpr const char* ScoreDetailColumns[] = {"d",           "d_practice",     "d_test",       "reason", "trials_used",
                                              "trials_slow", "trials_missing", "trials_fast", "fast_flag"};
constexpr const char* TrialColumns[] = {
    "block",    "block_title", "block_order",  "block_kind",     "phase",       "trial",
    "stimulus", "word",        "category",     "correct_key",    "first_key",   "first_correct",
    "first_latency_ms", "correction_latency_ms", "latency_ms",  "onset_tick"};
// From the session log, after every column of the record.
constexpr const char* LogParticipantColumns[] = {"computer",     "program_version", "build",        "refresh_hz",
                                                 "timer_resolution_ms", "session_log", "focus_lost",
                                                 "focus_lost_ms", "late_timers", "text_code_page"};
constexpr const char* LogTrialColumns[] = {"first_latency_us", "latency_us", "focus_lost_during"};

void WriteKey(CsvWriter& csv, const RecordSource& source, uint32_t condition) {
  csv.Number(source.Participant);
  csv.Text(source.File->FileText.data(), source.File->FileText.size());
  csv.Number(source.Index);
  csv.Number(condition);
}

void WriteOptionalDecimal(CsvWriter& csv, bool present, double value) {
  if (present) {
    csv.Decimal(value);
  } else {
    csv.Empty();
  }
}

void WriteIndex(CsvWriter& csv, const ExplicitIndex& index, const IndexValue& value) {
  if (!value.Has) {
    csv.Empty();
  } else if (index.Whole) {
    csv.Signed(static_cast<int64_t>(value.Value));
  } else {
    csv.Decimal(value.Value);
  }
}

// The columns of a trial that belong to its block.
void WriteBlock(CsvWriter& csv, uint32_t block, int order) {
  csv.Number(block);
  csv.Text(iat_content::Block(block).Title);
  csv.Number(order);
  csv.Text(iat_content::BlockKindNames[static_cast<int>(iat_content::KindOf(block))]);
  csv.Text(iat_content::IsTestBlock(block) ? "test" : "practice");
}

void WriteOptionalNumber(CsvWriter& csv, bool present, uint64_t value) {
  if (present) {
    csv.Number(value);
  } else {
    csv.Empty();
  }
}

void WriteLogColumns(CsvWriter& p, const SessionLogData* log) {
  if (log == nullptr) {
    for (size_t i = 0; i < std::size(LogParticipantColumns); ++i) p.Empty();
    return;
  }
  p.Text(log->Computer.c_str());
  p.Text(log->Version.c_str());
  p.Text(log->Build.c_str());
  p.Number(log->RefreshHz);
  p.Text(MillisecondsText(log->TimerResolutionUs).c_str());
  p.Text(log->Name.c_str());
  p.Number(log->FocusLost);
  p.Text(MillisecondsText(log->AwayUs).c_str());
  p.Number(log->LateTimers);
  WriteOptionalNumber(p, IsReadableCodePage(log->AnsiCodePage), log->AnsiCodePage);
}

// The code page of the record's typed text: the one its session log names,
// else the study's own.
uint32_t TypedTextCodePage(const SessionLogData* log) {
  return log != nullptr && IsReadableCodePage(log->AnsiCodePage) ? log->AnsiCodePage : kStudyCodePage;
}

void WriteLogTrialColumns(CsvWriter& csv, const RecordLog& log, uint32_t block, const Trial& t) {
  const LogTrial* seen = log.TrialAt(block, t.Position);
  if (seen != nullptr && seen->Stimulus != t.Stimulus) seen = nullptr;  // not the trial the record holds
  WriteOptionalNumber(csv, seen != nullptr && seen->HasFirst, seen != nullptr ? seen->FirstUs : 0);
  WriteOptionalNumber(csv, seen != nullptr && seen->HasRight, seen != nullptr ? seen->RightUs : 0);
  WriteOptionalNumber(csv, seen != nullptr, seen != nullptr && log.FocusLostDuring(*seen));
}

void WriteParticipantRow(CsvWriter& p, const RecordSource& source, const ResultsRecord& record,
                         const DecodedRecord& decoded, const Exclusion& exclusion, const SessionLogData* log) {
  WriteKey(p, source, decoded.Condition);
  p.Number(decoded.Complete);
  p.Number(source.Copies);
  for (size_t i = 0; i < RecordColumnCount; ++i) {
    // A run that did not end has no values for the screens it never reached.
    if (!decoded.Complete && !ColumnReached(record, RecordColumns[i])) {
      p.Empty();
    } else {
      WriteRecordColumn(p, record, RecordColumns[i], TypedTextCodePage(log));
    }
  }
  for (const ScoreResult& score : decoded.Scores) {
    WriteOptionalDecimal(p, score.HasD, score.D);
    p.Text(score.Reason);
  }
  p.Number(exclusion.FastFlag);  // by the fast rule in force
  for (size_t i = 0; i < kIndexCount; ++i) WriteIndex(p, ExplicitIndices[i], ComputeIndex(record, ExplicitIndices[i]));
  p.Number(exclusion.Analysed);
  p.Text(exclusion.Reason);
  WriteLogColumns(p, log);
  p.EndRow();
}

void WriteScoreRow(CsvWriter& c, const RecordSource& source, const DecodedRecord& decoded, const Exclusion& exclusion,
                   const RecordLog& log) {
  WriteKey(c, source, decoded.Condition);
  for (const ScoreResult& score : decoded.Scores) {
    WriteOptionalDecimal(c, score.HasD, score.D);
    WriteOptionalDecimal(c, score.HasPractice, score.Practice);
    WriteOptionalDecimal(c, score.HasTest, score.Test);
    c.Text(score.Reason);
    c.Number(score.Used);
    c.Number(score.Slow);
    c.Number(score.Missing);
    c.Number(score.Fast);
    c.Number(score.FastFlag);
  }
  c.Number(decoded.FastFlag);
  for (const ScoreResult& score : decoded.Scores) {
    WriteOptionalDecimal(c, score.Even.Has, score.Even.D);
    WriteOptionalDecimal(c, score.Odd.Has, score.Odd.D);
  }
  for (int s = 0; s < kScoreCount; ++s) {
    c.Number(exclusion.ScoreAnalysed[s]);
    c.Text(exclusion.ScoreReason[s]);
  }
  for (int s = 0; s < kScoreCount; ++s) {
    const ScoreResult& counter = log.CounterScore(s);
    WriteOptionalDecimal(c, log.Log() != nullptr && counter.HasD, counter.D);
  }
  c.EndRow();
}

}  // namespace

RowWriter::RowWriter() {
  CsvWriter fields;
  for (uint32_t block = 1; block <= L::IatBlockCount; ++block) {
    for (uint32_t s = 0; s < iat_content::Stimuli(block); ++s) {
      fields.Restart();
      fields.Text(iat_content::WordOf(block, s));
      fields.Text(iat_content::CategoryNames[static_cast<int>(iat_content::CategoryOf(block, s))]);
      StimulusFields& column = stimuli_[block - 1][s];
      column.Size = fields.Copy(column.Text, sizeof column.Text);
    }
  }
}

void RowWriter::WriteHeaders(CsvWriter* const (&csv)[kCsvFiles]) {
  char name[64];
  for (CsvWriter* writer : csv) writer->Names(KeyColumns, std::size(KeyColumns));

  CsvWriter& p = *csv[Participants];
  p.Names(RunColumns, std::size(RunColumns));
  for (size_t i = 0; i < RecordColumnCount; ++i) p.Text(RecordColumns[i].Name);
  for (int s = 0; s < kScoreCount; ++s) {
    for (const char* what : {"d", "reason"}) {
      ScoreColumnName(name, sizeof name, s, what);
      p.Text(name);
    }
  }
  p.Text("fast_flag");
  for (size_t i = 0; i < kIndexCount; ++i) p.Text(ExplicitIndices[i].Name);
  p.Text("analysed");
  p.Text("exclusion_reason");
  p.Names(LogParticipantColumns, std::size(LogParticipantColumns));

  csv[Trials]->Names(TrialColumns, std::size(TrialColumns));
  csv[Trials]->Names(LogTrialColumns, std::size(LogTrialColumns));

  for (int s = 0; s < kScoreCount; ++s) {
    for (const char* what : ScoreDetailColumns) {
      ScoreColumnName(name, sizeof name, s, what);
      csv[Scores]->Text(name);
    }
  }
  csv[Scores]->Text("fast_flag");
  for (int s = 0; s < kScoreCount; ++s) {
    for (const char* what : {"d_even", "d_odd"}) {
      ScoreColumnName(name, sizeof name, s, what);
      csv[Scores]->Text(name);
    }
  }
  // Whether each score's statistics take the record, and why not.
  for (int s = 0; s < kScoreCount; ++s) {
    for (const char* what : {"analysed", "exclusion_reason"}) {
      ScoreColumnName(name, sizeof name, s, what);
      csv[Scores]->Text(name);
    }
  }
  for (int s = 0; s < kScoreCount; ++s) {
    ScoreColumnName(name, sizeof name, s, "d_us");
    csv[Scores]->Text(name);
  }
  for (CsvWriter* writer : csv) writer->EndRow();
}

void RowWriter::WriteTrial(CsvWriter& csv, uint32_t block, const Trial& t) const {
  csv.Number(t.Position);
  csv.Number(t.Stimulus);
  const StimulusFields& stimulus = stimuli_[block - 1][t.Stimulus];
  csv.Fields(stimulus.Text, stimulus.Size);
  csv.Text(KeyName(t.CorrectKey));
  if (t.Answered()) {
    csv.Text(KeyName(t.FirstKey));
    csv.Number(t.FirstCorrect);
    csv.Number(t.FirstLatency);
  } else {
    csv.Empty();
    csv.Empty();
    csv.Empty();
  }
  if (t.CorrectionLatency != 0) {
    csv.Number(t.CorrectionLatency);
  } else {
    csv.Empty();
  }
  if (t.HasLatency) {
    csv.Number(t.Latency);
  } else {
    csv.Empty();
  }
  csv.Number(t.OnsetTick);
}

// Blocks in the order the condition ran them. The fields a block's rows
// share are formatted once.
uint64_t RowWriter::WriteTrials(CsvWriter& csv, const RecordSource& source, const DecodedRecord& decoded,
                               const RecordLog& log) {
  shared_.Restart();
  WriteKey(shared_, source, decoded.Condition);
  uint64_t trials = 0;
  for (int step = 0; step < kIatStepsPerCondition; ++step) {
    const uint32_t block = IatBlockOrder[decoded.Condition][step];
    const BlockTrials& b = decoded.Blocks[block - 1];
    block_.Restart();
    WriteBlock(block_, block, step + 1);
    for (uint32_t i = 0; i < b.Count; ++i) {
      csv.Fields(shared_);
      csv.Fields(block_);
      WriteTrial(csv, block, b.Trials[i]);
      WriteLogTrialColumns(csv, log, block, b.Trials[i]);
      csv.EndRow();
    }
    trials += b.Count;
  }
  return trials;
}

uint64_t RowWriter::WriteRecord(CsvWriter* const (&csv)[kCsvFiles], const RecordSource& source,
                                const ResultsRecord& record, const DecodedRecord& decoded, const Exclusion& exclusion,
                                const RecordLog& log) {
  const uint64_t trials = WriteTrials(*csv[Trials], source, decoded, log);
  WriteParticipantRow(*csv[Participants], source, record, decoded, exclusion, log.Log());
  WriteScoreRow(*csv[Scores], source, decoded, exclusion, log);
  return trials;
}
