#include "export/export.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "content/counterbalancing.h"
#include "export/csv.h"
#include "export/iat_content.h"
#include "export/participant_columns.h"
#include "export/report.h"
#include "export/scoring.h"
#include "export/trials.h"
#include "results/results_record.h"

// The record is read by copying its bytes into words, as the program wrote them.
static_assert(std::endian::native == std::endian::little, "results.bin is little-endian");

namespace fs = std::filesystem;
namespace L = RecordLayout;

namespace {

constexpr int kMaxInputs = 4096;
enum Output { Participants, Trials, Scores, kOutputs };
constexpr const char* OutputNames[kOutputs] = {"participants.csv", "trials.csv", "scores.csv"};
constexpr const char* kTemporarySuffix = ".part";

constexpr const char* kUsage =
    "usage: iatstudy-export [-o OUTDIR] [--report] results.bin [more.bin ...]\n"
    "Writes participants.csv, trials.csv and scores.csv into OUTDIR (default: the\n"
    "folder of the first results file). --report also writes report.html there: the\n"
    "participants per condition, session lengths, errors and latencies per block and\n"
    "the D scores in plots and tables, one file that opens offline in any browser.\n"
    "Exit status: 0 done; 1 done, but a file ended in a partial record (left out);\n"
    "2 nothing written (bad arguments, a missing or foreign file); 3 nothing\n"
    "written (an output could not be written; with --report, report.html alone\n"
    "can be the one missing, and the message says so).\n";

struct Input {
  const char* Path;
  uint64_t Records;
  uint64_t TrailingBytes;
};

// One record at a time; the tool allocates nothing per record.
ResultsRecord Record;
BlockTrials Blocks[L::IatBlockCount];
Input Inputs[kMaxInputs];
ReportBuilder* Report;  // set while an export with --report runs

const char* KeyName(uint32_t key) { return key == 0 ? "D" : key == 1 ? "K" : "?"; }

// ---- Inputs ---------------------------------------------------------------

bool ReadExactly(FILE* file, void* buffer, size_t size) { return std::fread(buffer, 1, size, file) == size; }

// Checks a file and counts its records. False (with a message) when the
// file is missing, unreadable or not a results file.
bool CheckInput(Input& input, FILE* err) {
  std::error_code ec;
  const fs::file_status status = fs::status(input.Path, ec);
  if (!fs::exists(status)) {
    std::fprintf(err, "iatstudy-export: %s: no such file\n", input.Path);
    return false;
  }
  if (!fs::is_regular_file(status)) {
    std::fprintf(err, "iatstudy-export: %s: not a file\n", input.Path);
    return false;
  }
  const uintmax_t size = fs::file_size(input.Path, ec);
  FILE* file = ec ? nullptr : std::fopen(input.Path, "rb");
  if (file == nullptr) {
    std::fprintf(err, "iatstudy-export: %s: cannot be read: %s\n", input.Path,
                 ec ? ec.message().c_str() : std::strerror(errno));
    return false;
  }
  input.Records = size / L::RecordSize;
  input.TrailingBytes = size % L::RecordSize;
  bool fine = true;
  for (uint64_t k = 0; fine && k <= input.Records; ++k) {
    const size_t bytes = k < input.Records ? L::RecordSize : static_cast<size_t>(input.TrailingBytes);
    if (bytes == 0) break;
    if (!ReadExactly(file, Record.Bytes, bytes)) {
      std::fprintf(err, "iatstudy-export: %s: cannot be read at record %llu\n", input.Path,
                   static_cast<unsigned long long>(k));
      fine = false;
      break;
    }
    char reason[160];
    if (ForeignRecordReason(Record.Bytes, bytes, reason, sizeof reason) != nullptr) {
      std::fprintf(err, "iatstudy-export: %s: not a results file: record %llu (byte %llu) has %s\n", input.Path,
                   static_cast<unsigned long long>(k), static_cast<unsigned long long>(k * L::RecordSize), reason);
      fine = false;
    }
  }
  std::fclose(file);
  return fine;
}

// ---- Outputs --------------------------------------------------------------

struct Outputs {
  fs::path Final[kOutputs];
  fs::path Temporary[kOutputs];
  FILE* Files[kOutputs] = {};
};

// True when writing `target` would replace one of the inputs.
bool IsAnInput(const fs::path& target, int inputCount) {
  std::error_code ec;
  if (!fs::exists(target, ec)) return false;
  for (int i = 0; i < inputCount; ++i) {
    if (fs::equivalent(target, Inputs[i].Path, ec)) return true;
  }
  return false;
}

void ScoreColumnName(char* name, size_t size, int score, const char* what) {
  std::snprintf(name, size, "%s_%s", ScoreNames[score], what);
}

constexpr const char* KeyColumns[] = {"participant", "file", "record", "condition"};
constexpr const char* ScoreDetailColumns[] = {"d",           "d_practice",     "d_test",       "reason", "trials_used",
                                              "trials_slow", "trials_missing", "trials_fast", "fast_flag"};
constexpr const char* TrialColumns[] = {
    "block",    "block_title", "block_order",  "block_kind",     "phase",       "trial",
    "stimulus", "word",        "category",     "correct_key",    "first_key",   "first_correct",
    "first_latency_ms", "correction_latency_ms", "latency_ms",  "onset_tick"};

void WriteHeaders(CsvWriter (&csv)[kOutputs]) {
  char name[64];
  for (CsvWriter& writer : csv) writer.Names(KeyColumns, std::size(KeyColumns));

  for (size_t i = 0; i < RecordColumnCount; ++i) csv[Participants].Text(RecordColumns[i].Name);
  for (int s = 0; s < kScoreCount; ++s) {
    for (const char* what : {"d", "reason"}) {
      ScoreColumnName(name, sizeof name, s, what);
      csv[Participants].Text(name);
    }
  }
  csv[Participants].Text("fast_flag");

  csv[Trials].Names(TrialColumns, std::size(TrialColumns));

  for (int s = 0; s < kScoreCount; ++s) {
    for (const char* what : ScoreDetailColumns) {
      ScoreColumnName(name, sizeof name, s, what);
      csv[Scores].Text(name);
    }
  }
  csv[Scores].Text("fast_flag");
  for (CsvWriter& writer : csv) writer.EndRow();
}

void WriteKey(CsvWriter& csv, uint64_t participant, const char* file, uint64_t record, uint32_t condition) {
  csv.Number(participant);
  csv.Text(file);
  csv.Number(record);
  csv.Number(condition);
}

void WriteOptionalDecimal(CsvWriter& csv, bool present, double value) {
  if (present) {
    csv.Decimal(value);
  } else {
    csv.Empty();
  }
}

void WriteTrial(CsvWriter& csv, uint32_t block, int order, const Trial& t) {
  csv.Number(block);
  csv.Text(iat_content::Block(block).Title);
  csv.Number(order);
  csv.Text(iat_content::BlockKindNames[static_cast<int>(iat_content::KindOf(block))]);
  csv.Text(iat_content::IsTestBlock(block) ? "test" : "practice");
  csv.Number(t.Position);
  csv.Number(t.Stimulus);
  csv.Text(iat_content::WordOf(block, t.Stimulus));
  csv.Text(iat_content::CategoryNames[static_cast<int>(iat_content::CategoryOf(block, t.Stimulus))]);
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

// Writes the rows of the record in Record. Its condition is 1 to 8 (checked
// with the file).
uint64_t WriteRecord(CsvWriter (&csv)[kOutputs], uint64_t participant, const char* file, uint64_t recordIndex) {
  const uint32_t condition = Record.Word(L::ConditionNumber);
  for (uint32_t block = 1; block <= L::IatBlockCount; ++block) Blocks[block - 1] = {block, 0, {}};

  // Blocks in the order the condition ran them; the others give no rows.
  uint64_t trials = 0;
  for (int step = 0; step < kIatStepsPerCondition; ++step) {
    const uint32_t block = IatBlockOrder[condition][step];
    BlockTrials& b = Blocks[block - 1];
    ReadBlockTrials(Record, block, b);
    for (uint32_t i = 0; i < b.Count; ++i) {
      WriteKey(csv[Trials], participant, file, recordIndex, condition);
      WriteTrial(csv[Trials], block, step + 1, b.Trials[i]);
      csv[Trials].EndRow();
    }
    trials += b.Count;
  }

  ScoreResult scores[kScoreCount];
  uint32_t used = 0, fast = 0;
  for (int s = 0; s < kScoreCount; ++s) {
    ScoreBlocks which{};
    if (BlocksOfScore(static_cast<ScoreKind>(s), condition, which)) {
      ComputeScore(Blocks, which, scores[s]);
    } else {
      scores[s] = {};
      std::snprintf(scores[s].Reason, sizeof scores[s].Reason, "condition %u runs no blocks for this score",
                    condition);
    }
    used += scores[s].Used;
    fast += scores[s].Fast;
  }
  const bool fastFlag = TooManyFast(fast, used);

  CsvWriter& p = csv[Participants];
  WriteKey(p, participant, file, recordIndex, condition);
  for (size_t i = 0; i < RecordColumnCount; ++i) WriteRecordColumn(p, Record, RecordColumns[i]);
  for (const ScoreResult& score : scores) {
    WriteOptionalDecimal(p, score.HasD, score.D);
    p.Text(score.Reason);
  }
  p.Number(fastFlag);
  p.EndRow();

  CsvWriter& c = csv[Scores];
  WriteKey(c, participant, file, recordIndex, condition);
  for (const ScoreResult& score : scores) {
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
  c.Number(fastFlag);
  c.EndRow();
  if (Report != nullptr) {
    Report->Add(ReportRecordOf(Record, {participant, file, recordIndex}, Blocks, scores, fastFlag));
  }
  return trials;
}

void RemoveTemporaries(Outputs& outputs) {
  for (int o = 0; o < kOutputs; ++o) {
    if (outputs.Files[o] != nullptr) std::fclose(outputs.Files[o]);
    outputs.Files[o] = nullptr;
    std::error_code ec;
    fs::remove(outputs.Temporary[o], ec);
  }
}

// Writes every record of every input to the temporary files. False (with a
// message) when an input or an output fails.
bool WriteAll(Outputs& outputs, int inputCount, uint64_t& records, uint64_t& trials, FILE* err) {
  for (int o = 0; o < kOutputs; ++o) {
    // Binary mode: the rows end in CR LF already.
    outputs.Files[o] = std::fopen(outputs.Temporary[o].string().c_str(), "wb");
    if (outputs.Files[o] == nullptr) {
      std::fprintf(err, "iatstudy-export: %s cannot be written: %s\n", outputs.Temporary[o].string().c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  CsvWriter csv[kOutputs] = {CsvWriter(outputs.Files[0]), CsvWriter(outputs.Files[1]), CsvWriter(outputs.Files[2])};
  WriteHeaders(csv);

  records = trials = 0;
  for (int i = 0; i < inputCount; ++i) {
    FILE* file = std::fopen(Inputs[i].Path, "rb");
    if (file == nullptr) {
      std::fprintf(err, "iatstudy-export: %s: cannot be read: %s\n", Inputs[i].Path, std::strerror(errno));
      return false;
    }
    for (uint64_t k = 0; k < Inputs[i].Records; ++k) {
      if (!ReadExactly(file, Record.Bytes, L::RecordSize) ||
          Record.Word(L::ConditionNumber) < 1 || Record.Word(L::ConditionNumber) > kConditions) {
        std::fprintf(err, "iatstudy-export: %s changed while it was being read\n", Inputs[i].Path);
        std::fclose(file);
        return false;
      }
      trials += WriteRecord(csv, ++records, Inputs[i].Path, k);
    }
    std::fclose(file);
  }

  bool written = true;
  for (int o = 0; o < kOutputs; ++o) {
    const bool failed = std::ferror(outputs.Files[o]) != 0;
    const bool closed = std::fclose(outputs.Files[o]) == 0;
    outputs.Files[o] = nullptr;
    if (failed || !closed) {
      std::fprintf(err, "iatstudy-export: %s could not be written completely\n",
                   outputs.Temporary[o].string().c_str());
      written = false;
    }
  }
  return written;
}

}  // namespace

const char* ForeignRecordReason(const unsigned char* bytes, size_t size, char* reason, size_t reasonSize) {
  auto word = [bytes](uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  };
  if (size >= L::ConditionNumber + 4) {
    const uint32_t condition = word(L::ConditionNumber);
    if (condition < 1 || condition > kConditions) {
      std::snprintf(reason, reasonSize, "condition number %u, not 1 to %d", condition, kConditions);
      return reason;
    }
  }
  if (size >= L::Version::Size + 4) {
    const uint32_t versionSize = word(L::Version::Size);
    if (versionSize != L::Version::StructSize) {
      std::snprintf(reason, reasonSize, "a version structure of %u bytes, not %u", versionSize,
                    L::Version::StructSize);
      return reason;
    }
  }
  return nullptr;
}

int RunExport(int argc, const char* const* argv, FILE* out, FILE* err) {
  const char* outDir = nullptr;
  bool report = false;
  int inputCount = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (!optionsEnded && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
      std::fputs(kUsage, out);
      return kExitOk;
    } else if (!optionsEnded && std::strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(err, "iatstudy-export: -o needs a folder\n%s", kUsage);
        return kExitRefused;
      }
      outDir = argv[++i];
    } else if (!optionsEnded && std::strcmp(arg, "--report") == 0) {
      report = true;
    } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(err, "iatstudy-export: unknown option %s\n%s", arg, kUsage);
      return kExitRefused;
    } else if (inputCount == kMaxInputs) {
      std::fprintf(err, "iatstudy-export: more than %d results files\n", kMaxInputs);
      return kExitRefused;
    } else {
      Inputs[inputCount++] = {arg, 0, 0};
    }
  }
  if (inputCount == 0) {
    std::fprintf(err, "iatstudy-export: no results file given\n%s", kUsage);
    return kExitRefused;
  }

  // Every input is checked before anything is written, so a refused run
  // leaves earlier outputs as they were.
  bool inputsFine = true;
  for (int i = 0; i < inputCount; ++i) inputsFine = CheckInput(Inputs[i], err) && inputsFine;
  if (!inputsFine) {
    std::fprintf(err, "iatstudy-export: nothing written\n");
    return kExitRefused;
  }

  fs::path folder = outDir != nullptr ? fs::path(outDir) : fs::path(Inputs[0].Path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(err, "iatstudy-export: output folder %s does not exist\nnothing written\n",
                 folder.string().c_str());
    return kExitRefused;
  }
  Outputs outputs;
  for (int o = 0; o < kOutputs; ++o) {
    outputs.Final[o] = folder / OutputNames[o];
    outputs.Temporary[o] = folder / (std::string(OutputNames[o]) + kTemporarySuffix);
    for (const fs::path* target : {&outputs.Final[o], &outputs.Temporary[o]}) {
      if (IsAnInput(*target, inputCount)) {
        std::fprintf(err, "iatstudy-export: %s is one of the results files; it is not overwritten\nnothing written\n",
                     target->string().c_str());
        return kExitRefused;
      }
    }
  }

  const fs::path reportPath = folder / kReportName;
  if (report && IsAnInput(reportPath, inputCount)) {
    std::fprintf(err, "iatstudy-export: %s is one of the results files; it is not overwritten\nnothing written\n",
                 reportPath.string().c_str());
    return kExitRefused;
  }
  std::unique_ptr<ReportBuilder> builder = report ? std::make_unique<ReportBuilder>() : nullptr;
  Report = builder.get();

  uint64_t records = 0, trials = 0;
  const bool allWritten = WriteAll(outputs, inputCount, records, trials, err);
  Report = nullptr;
  if (!allWritten) {
    RemoveTemporaries(outputs);
    std::fprintf(err, "iatstudy-export: nothing written\n");
    return kExitWriteFailed;
  }
  for (int o = 0; o < kOutputs; ++o) {
    fs::rename(outputs.Temporary[o], outputs.Final[o], ec);
    if (ec) {
      std::fprintf(err, "iatstudy-export: %s could not be renamed to %s: %s\n", outputs.Temporary[o].string().c_str(),
                   outputs.Final[o].string().c_str(), ec.message().c_str());
      for (int later = o; later < kOutputs; ++later) fs::remove(outputs.Temporary[later], ec);
      return kExitWriteFailed;
    }
  }

  // The page is written last, through a temporary file of its own.
  if (builder != nullptr) {
    const fs::path temporary = folder / (std::string(kReportName) + kTemporarySuffix);
    bool written = WriteReportFile(*builder, temporary, err);
    if (written) {
      fs::rename(temporary, reportPath, ec);
      if (ec) std::fprintf(err, "iatstudy-export: %s could not be renamed: %s\n", temporary.string().c_str(),
                           ec.message().c_str());
      written = !ec;
    }
    if (!written) {
      fs::remove(temporary, ec);
      std::fprintf(err, "iatstudy-export: %s was not written; the CSV files were\n", reportPath.string().c_str());
      return kExitWriteFailed;
    }
  }

  int status = kExitOk;
  for (int i = 0; i < inputCount; ++i) {
    if (Inputs[i].TrailingBytes == 0) continue;
    const unsigned long long whole = Inputs[i].Records * L::RecordSize;
    std::fprintf(err,
                 "iatstudy-export: %s: %llu bytes is not a whole number of %u-byte records: its %llu complete "
                 "records were exported; the partial record of %llu bytes from byte %llu on was left out\n",
                 Inputs[i].Path, whole + Inputs[i].TrailingBytes, L::RecordSize,
                 static_cast<unsigned long long>(Inputs[i].Records),
                 static_cast<unsigned long long>(Inputs[i].TrailingBytes), whole);
    status = kExitPartialRecord;
  }
  std::fprintf(out, "iatstudy-export: %llu record%s (%llu trials) from %d file%s written to %s\n",
               static_cast<unsigned long long>(records), records == 1 ? "" : "s",
               static_cast<unsigned long long>(trials), inputCount, inputCount == 1 ? "" : "s",
               folder.string().c_str());
  return status;
}
