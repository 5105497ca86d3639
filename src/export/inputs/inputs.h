#pragma once
// The results files of one export: each checked before anything is
// written, its records counted and read back one at a time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "export/inputs/sealed_files.h"
#include "results/results_record.h"

struct Input {
  const char* Arg = "";   // as given: UTF-8 on Windows, the system's bytes on POSIX
  std::filesystem::path Path;
  std::string FileText;   // the `file` column: always UTF-8
  bool Incomplete = false;  // named as the program's incomplete-*.bin of a session that did not end
  uint64_t Records = 0;
  uint64_t TrailingBytes = 0;
  // A sealed file (results.sealed, incomplete-*.bin.sealed): opened with
  // Key, its records are the frames opened, each kept with its AES key.
  const seal::OpeningKey* Key = nullptr;
  bool Sealed = false;
  std::vector<SealedFrame> Frames;  // in file order; Records counts them
  SealedScan Scan;
};

// Reads an input's records again once CheckInput has accepted it: the n-th
// record it holds (a sealed file's n-th opened frame) or the record of a
// given number.
class RecordReader {
 public:
  explicit RecordReader(const Input& input);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  // The n-th record (n < input.Records), its number in the file in `index`;
  // only its first `bytes` bytes for a plain file (a sealed one is read whole).
  bool ReadNth(uint64_t n, uint64_t& index, ResultsRecord& record, size_t bytes = RecordLayout::RecordSize);
  // The record numbered `index` in its file.
  bool ReadIndex(uint64_t index, ResultsRecord& record);

 private:
  const Input& input_;
  FILE* file_ = nullptr;
  std::vector<uint8_t> frame_;
};

// An argument as a path: UTF-8 on Windows, the system's bytes on POSIX.
std::filesystem::path PathOf(const char* arg);
// The input of a command-line argument, not yet checked.
Input InputOf(const char* arg);

bool ReadExactly(FILE* file, void* buffer, size_t size);
bool SeekRecord(FILE* file, uint64_t record);

// True when the record's run reached the saving step (its save tick is set),
// whatever its file is called.
bool RecordComplete(const ResultsRecord& record);

// A record of an incomplete run written before the condition was chosen
// holds no answer at all.
bool NothingChosen(const Input& input, const ResultsRecord& record);

// Called for each whole record CheckInput accepts, in file order.
using RecordAccepted = void (*)(void* context, uint32_t input, uint64_t index, const ResultsRecord& record,
                                FILE* err);

// Checks `input` (number `index`), counts its records and hands each whole
// record it accepts to `accepted`; `record` is scratch space. False (with a
// message) when the file is missing, unreadable or not a results file.
bool CheckInput(Input& input, uint32_t index, ResultsRecord& record, RecordAccepted accepted, void* context,
                FILE* err);

// Why the first `size` bytes of a record cannot come from the program (an
// impossible condition number or a version structure of another size), or
// nullptr when they can. Checks only the fields that lie inside `size`.
const char* ForeignRecordReason(const unsigned char* bytes, size_t size, char* reason, size_t reasonSize);

// True for the name of the file the program keeps during a session,
// incomplete-YYYYMMDD-HHMMSS.bin or incomplete-YYYYMMDD-HHMMSS-N.bin (the
// file name alone, without its folder).
bool IsIncompleteFileName(const char* name);
