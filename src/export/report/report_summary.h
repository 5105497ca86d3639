#pragma once
// What report.html is made from: one call per exported record, summaries
// only (counts, fixed-bin histograms, capped lists), so memory stays bounded
// whatever the number of records. Plain values without any markup, so that
// they can be checked against hand-counted cases.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "content/counterbalancing.h"
#include "export/analysis/psychometrics.h"
#include "export/inputs/session_logs.h"
#include "export/record/decoded_record.h"
#include "export/record/scoring.h"
#include "export/record/trials.h"

using ReportDateTime = LocalDateTime;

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
  bool Analysed = false;                // meets the exclusion criteria in force
  const RecordLog* Log = nullptr;       // its session log's figures; nullptr without a log
};

// The record's decoded values with its place in the export.
ReportRecord ReportRecordOf(const DecodedRecord& decoded, const ReportKey& key, uint32_t copies, bool analysed);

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

inline constexpr int kBlockPositions = kIatStepsPerCondition;  // blocks a condition runs
inline constexpr uint32_t kSessionSecondsMax = 3 * 3600;       // longer sessions share the last bin
inline constexpr uint32_t kSessionLastMinute = kSessionSecondsMax / 60;
// D bins 0.001 wide. One part of a D is at most sqrt(n - 1) for n pooled
// trials (two blocks of 48: under 9.75), so every D lies inside +-10.
inline constexpr double kDLowest = -10.0, kDStep = 0.001;
inline constexpr size_t kDBins = 20000;

struct BlockSummary {
  uint64_t Presented = 0, Answered = 0, Errors = 0, Slow = 0, NoLatency = 0;
  Histogram Latency{kSlowLimitMs + 1};  // the latencies the scores use, 1 ms bins
};

struct ScoreSummary {
  uint64_t WithD = 0, WithoutD = 0, FastFlagged = 0;
  double Sum = 0, Min = 0, Max = 0;
  Histogram Bins{kDBins};
};

struct ConditionSummary {
  uint64_t Complete = 0, Incomplete = 0, Copies = 0, FastFlagged = 0;
  uint64_t Total() const { return Complete + Incomplete; }
};

struct FlaggedScore {
  bool HasD, FastFlag;
  double D;
  uint32_t Fast, Used;
  std::string Reason;
};

struct FlaggedParticipant {
  uint64_t Participant, Record;
  std::string File;
  uint32_t Condition;
  bool FastFlag;
  uint32_t Fast, Used;
  FlaggedScore Scores[kScoreCount];
};

struct FileCount {
  std::string Path;
  uint64_t Records;
};

// What the page shows of psychometrics.csv: its rows, the even and odd D
// of at most kHalvesPlotted participants per score, and the export's version.
inline constexpr size_t kHalvesPlotted = 2000;
struct ReliabilitySummary {
  bool Given = false;
  std::vector<Statistic> Statistics;
  std::vector<HalfPair> Halves[kScoreCount];
  std::string Version;
  uint64_t Withdrawn = 0;  // records of withdrawn runs left out before anything else
  // The row of a statistic; nullptr when there is none.
  const Statistic* Find(const char* score, const char* name) const;
};

// Which set the page belongs to, as the manifest beside it names it.
struct ReportIdentity {
  std::string Tool, Commit, Time, SetId;
  uint64_t Inputs = 0;
};

// ---- Sessions and timing, from the session logs -----------------------------

// Stored latency minus the counter's, in 0.1 ms bins from -50 to +50 ms;
// larger differences share the end bins (their largest is kept exactly).
inline constexpr int64_t kDiffBinUs = 100, kDiffLimitUs = 50000;
inline constexpr size_t kDiffBins = 2 * kDiffLimitUs / kDiffBinUs + 1;

struct ComputerTiming {
  uint64_t Sessions = 0;
  Histogram Diffs{kDiffBins};
  uint64_t MaxAbsUs = 0;
  void AddDiff(int64_t us);
};

// The figures of a computer's differences, in ms; N 0 when it has none.
struct DiffFigures {
  uint64_t N;
  double P5, Median, P95, MaxAbs;
};
DiffFigures DiffFiguresOf(const ComputerTiming& computer);

// A session the page lists: the window lost the focus, or a timer ran late.
struct InterruptedSession {
  uint64_t Participant, Record;
  std::string File, Log;
  uint32_t FocusLost, LateTimers;
  uint64_t AwayUs;
};

// |D from the counter - D as stored| over the records that have both.
struct DDifference {
  uint64_t N = 0;
  double Sum = 0, Max = 0;
  double Mean() const { return N == 0 ? 0 : Sum / static_cast<double>(N); }
};

struct SessionTiming {
  static constexpr size_t kListed = 100;   // sessions listed by name
  static constexpr size_t kMostKeys = 200; // computers, versions and rates told apart; more are counted as others

  uint64_t WithLog = 0, WithoutLog = 0;
  // (computer, version, build) -> sessions
  std::map<std::tuple<std::string, std::string, std::string>, uint64_t> Versions;
  std::map<uint32_t, uint64_t> RefreshHz;
  std::map<std::string, ComputerTiming> Computers;
  uint64_t Others = 0;  // sessions beyond kMostKeys in one of the tables
  uint64_t InterruptedTotal = 0;
  std::vector<InterruptedSession> Interrupted;
  DDifference D[kScoreCount];

  void Add(const ReportRecord& record);
};

struct ReportSummary {
  // How many flagged participants the page lists by name, and input files.
  static constexpr size_t kFlaggedListed = 100;
  static constexpr size_t kFilesListed = 20;

  uint64_t Records = 0, Copies = 0, FastFlagged = 0, WithoutAnyD = 0, Analysed = 0;
  std::string Criteria;  // the exclusion criteria in force, as a sentence
  ExclusionCriteria Applied;  // and as they were given
  ConditionSummary Conditions[kConditions];
  std::vector<BlockSummary> Blocks = std::vector<BlockSummary>(kConditions * kBlockPositions);
  std::vector<ScoreSummary> Scores = std::vector<ScoreSummary>(kConditions * kScoreCount);
  Histogram SessionSeconds{kSessionSecondsMax + 1};
  std::vector<uint32_t> SessionMs;  // exact, for the median, quartiles and extremes
  bool HasDates = false;
  ReportDateTime First{}, Last{};
  uint64_t Files = 0;
  std::string LastFile;
  std::vector<FileCount> FileList;
  uint64_t FlaggedTotal = 0;
  std::vector<FlaggedParticipant> Flagged;
  ReliabilitySummary Reliability;
  ReportIdentity Identity;  // none (an empty SetId) when the page is not part of a set
  SessionTiming Timing;

  BlockSummary& Block(uint32_t condition, int position) {
    return Blocks[(condition - 1) * kBlockPositions + position];
  }
  const BlockSummary& Block(uint32_t condition, int position) const {
    return Blocks[(condition - 1) * kBlockPositions + position];
  }
  ScoreSummary& Score(uint32_t condition, int score) { return Scores[(condition - 1) * kScoreCount + score]; }
  const ScoreSummary& Score(uint32_t condition, int score) const {
    return Scores[(condition - 1) * kScoreCount + score];
  }

  void Add(const ReportRecord& record);
  // Every results file given, with the records exported from it (0 for a
  // file of copies only or without records), in place of those counted
  // from the records.
  void SetFiles(const std::vector<FileCount>& files);

 private:
  void AddFile(const char* file);
  void AddBlocks(const ReportRecord& r);
  void AddScores(const ReportRecord& r);
};

// ---- Figures the page derives from the summaries ----------------------------

// Five numbers of a distribution: a box from Q1 to Q3 with the median
// across it and whiskers to Low and High.
struct Box {
  double Low, Q1, Median, Q3, High;
};

// The bin of a D, and the middle of a bin.
size_t DBin(double d);
double DOfBin(double bin);

// The conditions with the fewest participants: the next ones to assign.
std::vector<int> NextConditions(const ReportSummary& s);
// First keys wrong, in % of the trials with a key (0 when none).
double ErrorRate(const BlockSummary& b);
// Latency from the 10th to the 90th percentile; Total() must not be 0.
Box LatencyBox(const Histogram& latency);
// Quartiles of D from its 0.001-wide bins, kept inside the exact extremes;
// WithD must not be 0.
Box DBox(const ScoreSummary& score);

// The complete sessions by length in bars of whole minutes: at most 60
// bars; a few sessions of like length still get a scale of ten minutes or
// more; minute kSessionLastMinute holds every session of three hours or more.
struct SessionBars {
  uint32_t First;    // minute the first bar starts at
  uint32_t Width;    // minutes per bar: 1, 2, 5, 10, 15 or 30
  uint32_t Highest;  // last minute on the scale
  std::vector<uint64_t> Counts;
};
// seconds.Total() must not be 0.
SessionBars SessionBarsOf(const Histogram& seconds);
