#pragma once
// report.html: one self-contained page that shows a researcher an export at a
// glance (participants per condition, session lengths, errors and latencies
// per block, the D scores and who was flagged). The plots are inline SVG
// written here; the page loads nothing from anywhere.
//
// The builder takes one call per exported record and keeps summaries only
// (counts, fixed-bin histograms, capped lists), so its memory and the page's
// size stay bounded whatever the number of records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/scoring.h"
#include "export/trials.h"
#include "results/results_record.h"

inline constexpr const char* kReportName = "report.html";

// Local date and time at program start; Year 0 when the record holds none.
struct ReportDateTime {
  uint16_t Year, Month, Day, Hour, Minute, Second;
};

// Where a record sits in the export: the key columns of the CSV files.
struct ReportKey {
  uint64_t Participant;  // running number over all files
  const char* File;      // as given on the command line
  uint64_t Record;       // position in its file, from 0
};

// One exported record as the report sees it.
struct ReportRecord {
  ReportKey Key{0, "", 0};
  uint32_t Condition = 0;  // 1 to 8
  ReportDateTime Start{};
  uint32_t StartTick = 0, SaveTick = 0;
  const BlockTrials* Blocks = nullptr;  // Blocks[k - 1] holds block k; only the condition's blocks are read
  const ScoreResult* Scores = nullptr;  // kScoreCount, in ScoreKind order
  bool FastFlag = false;                // the record's fast_flag
  bool Complete = true;                 // the run reached the saving step
  uint32_t Copies = 0;                  // identical copies of this record left out of the export
};

// The run header of a record with the export's results for it.
ReportRecord ReportRecordOf(const ResultsRecord& record, const ReportKey& key, const BlockTrials* blocks,
                            const ScoreResult* scores, bool fastFlag);

// Counts of integer values 0 .. bins - 1.
class Histogram {
 public:
  explicit Histogram(size_t bins) : counts_(bins, 0) {}
  void Add(size_t bin) {
    ++counts_[bin < counts_.size() ? bin : counts_.size() - 1];
    ++total_;
  }
  uint64_t Total() const { return total_; }
  size_t Bins() const { return counts_.size(); }
  uint32_t Count(size_t bin) const { return counts_[bin]; }
  // The p-quantile (0 <= p <= 1) in bin units, interpolated between order
  // statistics as R's default (type 7) does. Total() must not be 0.
  double Quantile(double p) const;

 private:
  size_t OrderStatistic(uint64_t k) const;  // the bin of the k-th smallest value, from 0
  std::vector<uint32_t> counts_;
  uint64_t total_ = 0;
};

class ReportBuilder {
 public:
  ReportBuilder();
  ~ReportBuilder();
  void Add(const ReportRecord& record);
  // Writes the whole page; false when the stream reports a write error.
  bool Write(FILE* out) const;
  // The same through a sink that takes the page in pieces; false as soon as
  // the sink reports a failure.
  using Sink = bool (*)(void* context, const char* bytes, size_t size);
  bool Write(Sink sink, void* context) const;

  // How many flagged participants the page lists by name, and input files.
  static constexpr size_t kFlaggedListed = 100;
  static constexpr size_t kFilesListed = 20;

  struct Summary;  // what the page is made from, defined in report.cpp

 private:
  std::unique_ptr<Summary> summary_;
};

// Text made safe for HTML content and quoted attribute values.
std::string HtmlEscape(std::string_view text);
