#pragma once
// The study program's session logs as the export reads them: each parsed
// into what the tables and the page need, matched to its record by the
// run's start (local time and tick) and condition, and turned into a
// record's log columns. docs/data-dictionary.md describes the format.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "export/files/file_identity.h"
#include "export/inputs/inputs.h"
#include "export/inputs/sealed_files.h"
#include "export/record/decoded_record.h"
#include "export/record/scoring.h"

// One IAT trial of the log.
struct LogTrial {
  uint32_t Step, Position, Stimulus;
  uint64_t OnsetCounter;
  bool HasFirst, HasRight;  // a first key / the key that ended the trial came
  uint64_t FirstUs, RightUs;
  uint64_t LastCounter;     // its right key, else its first, else its onset
};

// A time the program was not the active window, on the counter.
struct AwaySpan {
  uint64_t From, To;
};

struct SessionLogData {
  std::string Name;  // the file's name, without its folder
  // The header.
  std::string Computer, Version, Build;
  uint32_t RefreshHz = 0;
  uint64_t TimerResolutionUs = 0, Frequency = 0;
  LocalDateTime Start{};
  uint32_t StartTick = 0;
  uint32_t Condition = 0;  // 0: the log does not say (a log from before the line existed)
  // The PC's ANSI code page, which the record's typed text is in; 0: the log
  // does not say.
  uint32_t AnsiCodePage = 0;
  // The body, when read with its trials.
  std::vector<LogTrial> Trials;
  std::vector<AwaySpan> Away;
  uint32_t FocusLost = 0, LateTimers = 0;
  uint64_t AwayUs = 0;  // every span away, one still open up to the log's last time
};

// Reads a log's text. A last line without its line end is what a crash
// leaves and is ignored. False when the log is damaged, with `error`
// naming the line ("line 7: ...").
bool ParseSessionLog(std::string_view text, SessionLogData& out, std::string& error);

// A sealed log (session-*.log.sealed): the key that opens it, and its pieces
// once opened, kept so that the log is read again without the private-key
// operations. Its text is the pieces' parts joined in piece order.
struct SealedLog {
  const seal::OpeningKey* Key = nullptr;
  FILE* Err = nullptr;  // for the pieces that cannot be opened
  std::vector<SealedFrame> Pieces;
  bool PiecesMissing = false;  // a piece was left out, missing, foreign or repeated: reported, exit status 1
  bool Ended = false;          // its text holds the end line of a run that ended
};
// Reads a plain log, or a sealed one through `sealed` (without it a sealed
// log is refused with an error saying it needs the key).
bool ReadSessionLog(const std::filesystem::path& file, SessionLogData& out, std::string& error,
                    SealedLog* sealed = nullptr);

// What a record and a log are matched by.
struct RunKey {
  LocalDateTime Start;
  uint32_t StartTick;
  uint32_t Condition;  // 0 in a log that does not say
};
bool SameRun(const RunKey& record, const RunKey& log);
RunKey KeyOf(const SessionLogData& log);

// Pairs each record with the one log of its run. A record or a log with
// more than one candidate gets none, rather than a guess.
inline constexpr int kNoLog = -1;
struct LogMatch {
  std::vector<int> LogOfRecord;                  // per record: a log's index, or kNoLog
  std::vector<std::vector<size_t>> Candidates;   // per record with more than one candidate log: them
  std::vector<std::vector<size_t>> RecordsOfLog; // per log: every record it fits
};
LogMatch MatchLogs(const std::vector<RunKey>& records, const std::vector<RunKey>& logs);

// The log figures of one record's rows: the log's trial at each block and
// position, and the three D from the counter's latencies.
class RecordLog {
 public:
  // `log` may be nullptr: the record has none.
  void Set(const SessionLogData* log, const DecodedRecord& decoded);
  const SessionLogData* Log() const { return log_; }
  // The log's line of the trial at `position` of `block`; nullptr when the
  // log has none (or the record has no log).
  const LogTrial* TrialAt(uint32_t block, uint32_t position) const;
  bool FocusLostDuring(const LogTrial& trial) const;
  const ScoreResult& CounterScore(int score) const { return scores_[score]; }

 private:
  const SessionLogData* log_ = nullptr;
  int32_t trialOf_[RecordLayout::IatBlockCount][kMaxStimuli] = {};
  BlockTrials blocks_[RecordLayout::IatBlockCount] = {};
  ScoreResult scores_[kScoreCount] = {};
};

// "15.625": whole microseconds as milliseconds with three decimals.
std::string MillisecondsText(uint64_t us);

// The session logs of an export: those beside every results file and those
// given on the command line, each read once to check and match it.
class SessionLogs {
 public:
  // `given`: the .log arguments.
  void Find(const std::vector<Input>& inputs, const std::vector<const char*>& given, FILE* err);
  // `records`: the exported records in export order, with their places.
  struct RecordPlace {
    uint32_t Input;
    uint64_t Index;
    RunKey Key;
  };
  // Matches and reports what stays unmatched.
  void Match(const std::vector<Input>& inputs, const std::vector<RecordPlace>& records, FILE* err);
  // Reads the whole log of the n-th exported record (from 0), record
  // `index` of input `input`; nullptr when it has none.
  const SessionLogData* LogOf(uint64_t record, uint32_t input, uint64_t index, FILE* err);
  // The logs matched to a record, each once, in the order they were found.
  std::vector<std::filesystem::path> MatchedPaths() const;
  // The key for sealed logs (nullptr: none was given).
  void SetKey(const seal::OpeningKey* key) { key_ = key; }
  // Whether a sealed log was met without a key, or with pieces left out.
  bool SealedWithoutKey() const { return sealedWithoutKey_; }
  bool SealedPiecesMissing() const { return sealedPiecesMissing_; }

 private:
  struct Found {
    std::filesystem::path Path;
    SessionLogData Header;  // without the trials
    bool Sealed = false;
    SealedLog Opened;  // of a sealed log
  };
  void Add(const std::filesystem::path& path, FILE* err);
  void ReportCutShort(const std::vector<Input>& inputs, const std::vector<RecordPlace>& records, FILE* err);
  void ReportCodePages(const std::vector<Input>& inputs, FILE* err) const;
  std::vector<Found> logs_;
  std::set<FileIdentity> read_;  // of the logs in logs_
  std::vector<int> logOfRecord_;
  std::vector<RecordPlace> places_;
  SessionLogData current_;
  const seal::OpeningKey* key_ = nullptr;
  bool sealedWithoutKey_ = false, sealedPiecesMissing_ = false;
};
