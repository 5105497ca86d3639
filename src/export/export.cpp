#include "export/export.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "content/counterbalancing.h"
#include "export/cp1252.h"
#include "export/csv.h"
#include "content/iat_content.h"
#include "export/output_set.h"
#include "export/participant_columns.h"
#include "export/report.h"
#include "export/safe_files.h"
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
static_assert(kOutputs + 1 <= kMaxOutputs, "the CSV files and the page fit one set");
constexpr const char* OutputNames[kOutputs] = {"participants.csv", "trials.csv", "scores.csv"};
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

constexpr const char* kUsage =
    "usage: iatstudy-export [-o OUTDIR] [--excel] [--report] results.bin [more.bin ...]\n"
    "Writes participants.csv, trials.csv and scores.csv into OUTDIR (default: the\n"
    "folder of the first results file). After a crash, give the study program's\n"
    "incomplete-*.bin file as well: its run is exported with complete = 0.\n"
    "  --excel   start the files with a UTF-8 byte-order mark, so that Excel reads\n"
    "            them as UTF-8\n"
    "  --report  also write report.html: the participants per condition, session\n"
    "            lengths, errors and latencies per block and the D scores in plots\n"
    "            and tables, one file that opens offline in any browser\n"
    "Exit status: 0 done; 1 done, but a file ended in a partial record (left out);\n"
    "2 nothing written (bad arguments, a missing or foreign file); 3 nothing\n"
    "written (an output could not be written, or another export was writing\n"
    "into the folder).\n";

struct Input {
  const char* Arg;       // as given: UTF-8 on Windows, the system's bytes on POSIX
  fs::path Path;
  std::string FileText;  // the `file` column: always UTF-8
  bool Incomplete;       // the program's incomplete-*.bin of a session that did not end
  uint64_t Records;
  uint64_t TrailingBytes;
};

// A record met for the first time, found again by the hash of its bytes.
struct FirstCopy {
  uint32_t Input;
  uint64_t Record;
  uint32_t Copies;  // further byte-identical records found
};
// A record left out because it is byte-identical to an earlier one.
struct LaterCopy {
  uint32_t Input;
  uint64_t Record;
};

// One record at a time; besides the table of record hashes (a few dozen
// bytes per record) the tool allocates nothing per record.
ResultsRecord Record, Earlier;
BlockTrials Blocks[L::IatBlockCount];
Input Inputs[kMaxInputs];
std::vector<FirstCopy> FirstCopies;
std::unordered_multimap<uint64_t, uint32_t> FirstCopyByHash;  // hash -> index into FirstCopies
std::vector<LaterCopy> LaterCopies;                           // in the order the files are read
// The key columns of the record being written, and the block columns of
// the block, formatted once for all their trial rows.
CsvWriter SharedFields, BlockFields;

using safe_files::Utf8;
ReportBuilder* Report;  // set while an export with --report runs

const char* KeyName(uint32_t key) { return key == 0 ? "D" : key == 1 ? "K" : "?"; }

fs::path PathOf(const char* arg) {
#ifdef _WIN32
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(arg)));
#else
  return fs::path(arg);
#endif
}

// ---- Inputs ---------------------------------------------------------------

bool ReadExactly(FILE* file, void* buffer, size_t size) { return std::fread(buffer, 1, size, file) == size; }

bool SeekRecord(FILE* file, uint64_t record) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(record * L::RecordSize), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(record * L::RecordSize), SEEK_SET) == 0;
#endif
}

uint64_t RecordHash(const unsigned char* bytes) {
  uint64_t hash = 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= L::RecordSize; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  for (; i < L::RecordSize; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

// True when record `record` of input `input` holds the bytes of Record.
bool SameBytes(uint32_t input, uint64_t record) {
  FILE* file = safe_files::OpenForReading(Inputs[input].Path);
  const bool same = file != nullptr && SeekRecord(file, record) && ReadExactly(file, Earlier.Bytes, L::RecordSize) &&
                    std::memcmp(Earlier.Bytes, Record.Bytes, L::RecordSize) == 0;
  if (file != nullptr) std::fclose(file);
  return same;
}

// Notes the record in Record; false when it is a copy of one met before.
bool NoteRecord(uint32_t input, uint64_t record, FILE* err) {
  const uint64_t hash = RecordHash(Record.Bytes);
  const auto [from, to] = FirstCopyByHash.equal_range(hash);
  for (auto it = from; it != to; ++it) {
    FirstCopy& first = FirstCopies[it->second];
    if (!SameBytes(first.Input, first.Record)) continue;
    ++first.Copies;
    LaterCopies.push_back({input, record});
    std::fprintf(err, "iatstudy-export: %s record %llu is a copy of %s record %llu; exported once\n",
                 Inputs[input].Arg, static_cast<unsigned long long>(record), Inputs[first.Input].Arg,
                 static_cast<unsigned long long>(first.Record));
    return false;
  }
  FirstCopyByHash.emplace(hash, static_cast<uint32_t>(FirstCopies.size()));
  FirstCopies.push_back({input, record, 0});
  return true;
}

// Copies found of the record in Record, met first at (input, record).
uint32_t CopiesOf(uint32_t input, uint64_t record) {
  const auto [from, to] = FirstCopyByHash.equal_range(RecordHash(Record.Bytes));
  for (auto it = from; it != to; ++it) {
    const FirstCopy& first = FirstCopies[it->second];
    if (first.Input == input && first.Record == record) return first.Copies;
  }
  return 0;
}

// A record of an incomplete file written before the condition was chosen
// holds no answer at all.
bool NothingChosen(const Input& input) { return input.Incomplete && Record.Word(L::ConditionNumber) == 0; }

// Checks a file, counts its records and notes copies of earlier records.
// False (with a message) when the file is missing, unreadable or not a
// results file.
bool CheckInput(uint32_t index, FILE* err) {
  Input& input = Inputs[index];
  std::error_code ec;
  const fs::file_status status = fs::status(input.Path, ec);
  if (!fs::exists(status)) {
    std::fprintf(err, "iatstudy-export: %s: no such file\n", input.Arg);
    return false;
  }
  if (!fs::is_regular_file(status)) {
    std::fprintf(err, "iatstudy-export: %s: not a file\n", input.Arg);
    return false;
  }
  const uintmax_t size = fs::file_size(input.Path, ec);
  FILE* file = ec ? nullptr : safe_files::OpenForReading(input.Path);
  if (file == nullptr) {
    std::fprintf(err, "iatstudy-export: %s: cannot be read: %s\n", input.Arg,
                 ec ? ec.message().c_str() : safe_files::LastErrorText());
    return false;
  }
  input.Records = size / L::RecordSize;
  input.TrailingBytes = size % L::RecordSize;
  bool fine = true;
  for (uint64_t k = 0; fine && k <= input.Records; ++k) {
    const size_t bytes = k < input.Records ? L::RecordSize : static_cast<size_t>(input.TrailingBytes);
    if (bytes == 0) break;
    if (!ReadExactly(file, Record.Bytes, bytes)) {
      std::fprintf(err, "iatstudy-export: %s: cannot be read at record %llu\n", input.Arg,
                   static_cast<unsigned long long>(k));
      fine = false;
      break;
    }
    if (bytes == L::RecordSize && NothingChosen(input)) {
      std::fprintf(err, "iatstudy-export: note: %s record %llu ended before a condition was chosen; left out\n",
                   input.Arg, static_cast<unsigned long long>(k));
      continue;
    }
    char reason[160];
    if (ForeignRecordReason(Record.Bytes, bytes, reason, sizeof reason) != nullptr) {
      std::fprintf(err, "iatstudy-export: %s: not a results file: record %llu (byte %llu) has %s\n", input.Arg,
                   static_cast<unsigned long long>(k), static_cast<unsigned long long>(k * L::RecordSize), reason);
      fine = false;
    } else if (bytes == L::RecordSize) {
      NoteRecord(index, k, err);
    }
  }
  std::fclose(file);
  return fine;
}

// ---- Outputs --------------------------------------------------------------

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
constexpr const char* RunColumns[] = {"complete", "copies"};
constexpr const char* ScoreDetailColumns[] = {"d",           "d_practice",     "d_test",       "reason", "trials_used",
                                              "trials_slow", "trials_missing", "trials_fast", "fast_flag"};
constexpr const char* TrialColumns[] = {
    "block",    "block_title", "block_order",  "block_kind",     "phase",       "trial",
    "stimulus", "word",        "category",     "correct_key",    "first_key",   "first_correct",
    "first_latency_ms", "correction_latency_ms", "latency_ms",  "onset_tick"};

void WriteHeaders(CsvWriter* const (&csv)[kOutputs]) {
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

  csv[Trials]->Names(TrialColumns, std::size(TrialColumns));

  for (int s = 0; s < kScoreCount; ++s) {
    for (const char* what : ScoreDetailColumns) {
      ScoreColumnName(name, sizeof name, s, what);
      csv[Scores]->Text(name);
    }
  }
  csv[Scores]->Text("fast_flag");
  for (CsvWriter* writer : csv) writer->EndRow();
}

// Where the record in Record comes from.
struct RecordSource {
  uint64_t Participant;   // running number in this export
  const Input* File;
  uint64_t Index;         // position in its file
  uint32_t Copies;        // byte-identical records left out
};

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

// The columns of a trial that belong to its block.
void WriteBlock(CsvWriter& csv, uint32_t block, int order) {
  csv.Number(block);
  csv.Text(iat_content::Block(block).Title);
  csv.Number(order);
  csv.Text(iat_content::BlockKindNames[static_cast<int>(iat_content::KindOf(block))]);
  csv.Text(iat_content::IsTestBlock(block) ? "test" : "practice");
}

// The word and category columns of every stimulus of every block, formatted
// once: millions of trial rows repeat these 20 x 48 pairs.
struct StimulusFields {
  char Text[64];
  size_t Size;
};
StimulusFields StimulusColumns[L::IatBlockCount][kMaxStimuli];

void FormatStimulusColumns() {
  if (StimulusColumns[0][0].Size != 0) return;
  CsvWriter fields;
  for (uint32_t block = 1; block <= L::IatBlockCount; ++block) {
    for (uint32_t s = 0; s < iat_content::Stimuli(block); ++s) {
      fields.Restart();
      fields.Text(iat_content::WordOf(block, s));
      fields.Text(iat_content::CategoryNames[static_cast<int>(iat_content::CategoryOf(block, s))]);
      StimulusFields& column = StimulusColumns[block - 1][s];
      column.Size = fields.Copy(column.Text, sizeof column.Text);
    }
  }
}

void WriteTrial(CsvWriter& csv, uint32_t block, const Trial& t) {
  csv.Number(t.Position);
  csv.Number(t.Stimulus);
  const StimulusFields& stimulus = StimulusColumns[block - 1][t.Stimulus];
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

// Writes the rows of the record in Record. Its condition is 1 to 8 (checked
// with the file).
uint64_t WriteRecord(CsvWriter* const (&csv)[kOutputs], const RecordSource& source) {
  const uint32_t condition = Record.Word(L::ConditionNumber);
  const bool complete = !source.File->Incomplete;
  for (uint32_t block = 1; block <= L::IatBlockCount; ++block) Blocks[block - 1] = {block, 0, false, {}};

  // Blocks in the order the condition ran them; the others give no rows.
  // The fields a block's rows share are formatted once.
  SharedFields.Restart();
  WriteKey(SharedFields, source, condition);
  uint64_t trials = 0;
  for (int step = 0; step < kIatStepsPerCondition; ++step) {
    const uint32_t block = IatBlockOrder[condition][step];
    BlockTrials& b = Blocks[block - 1];
    ReadBlockTrials(Record, block, b);
    BlockFields.Restart();
    WriteBlock(BlockFields, block, step + 1);
    for (uint32_t i = 0; i < b.Count; ++i) {
      csv[Trials]->Fields(SharedFields);
      csv[Trials]->Fields(BlockFields);
      WriteTrial(*csv[Trials], block, b.Trials[i]);
      csv[Trials]->EndRow();
    }
    trials += b.Count;
  }

  ScoreResult scores[kScoreCount];
  uint32_t used = 0, fast = 0;
  for (int s = 0; s < kScoreCount; ++s) {
    ScoreBlocks which{};
    if (BlocksOfScore(static_cast<ScoreKind>(s), condition, which)) {
      ComputeScore(Blocks, which, scores[s], !complete);
    } else {
      scores[s] = {};
      std::snprintf(scores[s].Reason, sizeof scores[s].Reason, "condition %u runs no blocks for this score",
                    condition);
    }
    used += scores[s].Used;
    fast += scores[s].Fast;
  }
  const bool fastFlag = TooManyFast(fast, used);

  CsvWriter& p = *csv[Participants];
  WriteKey(p, source, condition);
  p.Number(complete);
  p.Number(source.Copies);
  for (size_t i = 0; i < RecordColumnCount; ++i) {
    // A run that did not end has no values for the screens it never reached.
    if (!complete && !ColumnReached(Record, RecordColumns[i])) {
      p.Empty();
    } else {
      WriteRecordColumn(p, Record, RecordColumns[i]);
    }
  }
  for (const ScoreResult& score : scores) {
    WriteOptionalDecimal(p, score.HasD, score.D);
    p.Text(score.Reason);
  }
  p.Number(fastFlag);
  p.EndRow();

  CsvWriter& c = *csv[Scores];
  WriteKey(c, source, condition);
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
    ReportRecord entry = ReportRecordOf(Record, {source.Participant, source.File->FileText.c_str(), source.Index},
                                        Blocks, scores, fastFlag);
    entry.Complete = complete;
    entry.Copies = source.Copies;
    Report->Add(entry);
  }
  return trials;
}

bool WriteToNewFile(void* file, const char* bytes, size_t size) {
  return safe_files::WriteAll(*static_cast<safe_files::NewFile*>(file), bytes, size);
}

// The writers of the three temporary files (64 KiB of buffer each).
struct Writers {
  explicit Writers(OutputSet& set)
      : Participants(WriteToNewFile, &set.Temporary(0)),
        Trials(WriteToNewFile, &set.Temporary(1)),
        Scores(WriteToNewFile, &set.Temporary(2)) {}
  CsvWriter Participants, Trials, Scores;
};

// Writes every record of every input to the temporary files. False (with a
// message) when an input or an output fails.
bool WriteAll(OutputSet& outputs, int inputCount, bool excel, uint64_t& records, uint64_t& trials, FILE* err) {
  alignas(Writers) static unsigned char storage[sizeof(Writers)];
  Writers* writers = new (storage) Writers(outputs);
  CsvWriter* const csv[kOutputs] = {&writers->Participants, &writers->Trials, &writers->Scores};
  if (excel) {
    for (CsvWriter* writer : csv) writer->Raw(kByteOrderMark, 3);
  }
  WriteHeaders(csv);
  FormatStimulusColumns();

  records = trials = 0;
  size_t nextCopy = 0;
  bool fine = true;
  for (int i = 0; fine && i < inputCount; ++i) {
    FILE* file = safe_files::OpenForReading(Inputs[i].Path);
    if (file == nullptr) {
      std::fprintf(err, "iatstudy-export: %s: cannot be read: %s\n", Inputs[i].Arg, safe_files::LastErrorText());
      fine = false;
      break;
    }
    for (uint64_t k = 0; k < Inputs[i].Records; ++k) {
      const bool read = ReadExactly(file, Record.Bytes, L::RecordSize);
      if (read && NothingChosen(Inputs[i])) continue;
      if (!read || Record.Word(L::ConditionNumber) < 1 || Record.Word(L::ConditionNumber) > kConditions) {
        std::fprintf(err, "iatstudy-export: %s changed while it was being read\n", Inputs[i].Arg);
        fine = false;
        break;
      }
      if (nextCopy < LaterCopies.size() && LaterCopies[nextCopy].Input == static_cast<uint32_t>(i) &&
          LaterCopies[nextCopy].Record == k) {
        ++nextCopy;
        continue;
      }
      const RecordSource source{++records, &Inputs[i], k, CopiesOf(static_cast<uint32_t>(i), k)};
      trials += WriteRecord(csv, source);
    }
    std::fclose(file);
  }

  for (int o = 0; o < kOutputs; ++o) {
    if (!csv[o]->Flush() && fine) {
      std::fprintf(err, "iatstudy-export: %s could not be written completely: %s\n",
                   Utf8(outputs.TemporaryPath(o)).c_str(), safe_files::LastErrorText());
      fine = false;
    }
  }
  writers->~Writers();
  return fine;
}

// The page, from what the builder gathered over all records, into the set's
// fourth temporary file.
bool WriteReport(const ReportBuilder& builder, OutputSet& outputs, FILE* err) {
  if (builder.Write(WriteToNewFile, &outputs.Temporary(kOutputs))) return true;
  std::fprintf(err, "iatstudy-export: %s could not be written completely: %s\n",
               Utf8(outputs.TemporaryPath(kOutputs)).c_str(), safe_files::LastErrorText());
  return false;
}

// Checks the -o folder, or finds the default one. False (with a message)
// when it cannot take the outputs.
bool ChooseFolder(const char* outDir, fs::path& folder, FILE* err) {
  if (outDir != nullptr && outDir[0] == '\0') {
    std::fprintf(err, "iatstudy-export: -o names no folder (an empty name); give the folder for the outputs\n");
    return false;
  }
  folder = outDir != nullptr ? PathOf(outDir) : Inputs[0].Path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::is_directory(status)) return true;
  const std::string name = outDir != nullptr ? std::string(outDir) : Utf8(folder);
  if (fs::exists(status)) {
    std::fprintf(err, "iatstudy-export: output folder %s is a file, not a folder\n", name.c_str());
  } else {
    std::fprintf(err, "iatstudy-export: output folder %s does not exist\n", name.c_str());
  }
  return false;
}

void ClearCopies() {
  FirstCopies.clear();
  FirstCopyByHash.clear();
  LaterCopies.clear();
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

bool IsIncompleteFileName(const char* name) {
  // incomplete-YYYYMMDD-HHMMSS[-N].bin
  constexpr const char* kPattern = "incomplete-########-######";
  const size_t fixed = std::strlen(kPattern);
  if (std::strlen(name) < fixed + 4) return false;
  for (size_t i = 0; i < fixed; ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kPattern[i] == '#' ? !digit : name[i] != kPattern[i]) return false;
  }
  const char* rest = name + fixed;
  if (rest[0] == '-') {
    size_t digits = 0;
    while (rest[1 + digits] >= '0' && rest[1 + digits] <= '9') ++digits;
    if (digits == 0) return false;
    rest += 1 + digits;
  }
  return std::strcmp(rest, ".bin") == 0;
}

int RunExport(int argc, const char* const* argv, FILE* out, FILE* err) {
  const char* outDir = nullptr;
  bool excel = false;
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
    } else if (!optionsEnded && std::strcmp(arg, "--excel") == 0) {
      excel = true;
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
      Input& input = Inputs[inputCount++];
      input = {arg, PathOf(arg), {}, false, 0, 0};
      const size_t length = std::strlen(arg);
      input.FileText.resize(3 * length + 1);
      input.FileText.resize(NameToUtf8(arg, length, input.FileText.data(), input.FileText.size()));
      input.Incomplete = IsIncompleteFileName(Utf8(input.Path.filename()).c_str());
    }
  }
  if (inputCount == 0) {
    std::fprintf(err, "iatstudy-export: no results file given\n%s", kUsage);
    return kExitRefused;
  }

  // Every input is checked before anything is written, so a refused run
  // leaves earlier outputs as they were.
  ClearCopies();
  bool inputsFine = true;
  for (int i = 0; i < inputCount; ++i) inputsFine = CheckInput(static_cast<uint32_t>(i), err) && inputsFine;
  if (!inputsFine) {
    std::fprintf(err, "iatstudy-export: nothing written\n");
    return kExitRefused;
  }

  fs::path folder;
  if (!ChooseFolder(outDir, folder, err)) {
    std::fprintf(err, "nothing written\n");
    return kExitRefused;
  }
  // The CSV files and, with --report, the page form one set.
  const char* const setNames[kOutputs + 1] = {OutputNames[Participants], OutputNames[Trials], OutputNames[Scores],
                                              kReportName};
  const int setSize = report ? kOutputs + 1 : kOutputs;
  for (int o = 0; o < setSize; ++o) {
    const fs::path target = folder / setNames[o];
    if (IsAnInput(target, inputCount)) {
      std::fprintf(err, "iatstudy-export: %s is one of the results files; it is not overwritten\nnothing written\n",
                   Utf8(target).c_str());
      return kExitRefused;
    }
  }

  std::unique_ptr<ReportBuilder> builder = report ? std::make_unique<ReportBuilder>() : nullptr;
  Report = builder.get();
  OutputSet outputs(folder, setNames, setSize);
  uint64_t records = 0, trials = 0;
  const bool written = outputs.Lock(err) && outputs.CreateTemporaries(err) &&
                       WriteAll(outputs, inputCount, excel, records, trials, err) &&
                       (builder == nullptr || WriteReport(*builder, outputs, err)) && outputs.Finish(err) &&
                       outputs.Install(err);
  Report = nullptr;
  outputs.Release();
  if (!written) {
    std::fprintf(err, "iatstudy-export: nothing written\n");
    return kExitWriteFailed;
  }

  int status = kExitOk;
  for (int i = 0; i < inputCount; ++i) {
    if (Inputs[i].TrailingBytes == 0) continue;
    const unsigned long long whole = Inputs[i].Records * L::RecordSize;
    std::fprintf(err,
                 "iatstudy-export: %s: %llu bytes is not a whole number of %u-byte records: its %llu complete "
                 "records were exported; the partial record of %llu bytes from byte %llu on was left out\n",
                 Inputs[i].Arg, whole + Inputs[i].TrailingBytes, L::RecordSize,
                 static_cast<unsigned long long>(Inputs[i].Records),
                 static_cast<unsigned long long>(Inputs[i].TrailingBytes), whole);
    status = kExitPartialRecord;
  }
  std::fprintf(out, "iatstudy-export: %llu record%s (%llu trials) from %d file%s written to %s\n",
               static_cast<unsigned long long>(records), records == 1 ? "" : "s",
               static_cast<unsigned long long>(trials), inputCount, inputCount == 1 ? "" : "s",
               Utf8(folder).c_str());
  return status;
}
