#pragma once
// Finding one run in a study's folder for --withdraw: every piece of it in
// the results files (a record of results.bin, a block of results.txt, a
// frame of results.sealed), its incomplete copies and its session logs,
// plain or sealed. A sealed piece is found by its frame's clear header, so
// no key is needed. Reading only: what the withdrawal then writes is in
// withdrawal.h.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "seal/sealed_format.h"

enum class PieceKind : uint8_t { Record, TextBlock, SealedRecord, Copy, SealedCopy, Log, SealedLog, Count };

// Where a piece lies: a byte range of a file that keeps the other runs
// (results.bin, results.txt, results.sealed), or a whole file of its own.
struct RunPiece {
  PieceKind Kind = PieceKind::Record;
  std::string File;        // its name in the folder
  uint64_t Index = 0;      // record, block or frame number in the file, from 0
  uint64_t Offset = 0, Size = 0;
  seal::RunStart Start;
  uint32_t Condition = 0;  // 0: none chosen yet
  bool HasTick = false;    // a plain record or log: the tick of the start
  uint32_t StartTick = 0;
  enum class Ended : uint8_t { Yes, No, Unknown } Complete = Ended::Unknown;
  bool WholeFile() const;
};

// Whether `name` is one of the files a run leaves in the folder (the
// results files, a copy, a log, plain or sealed).
bool IsRunFileName(const std::string& name);

// "results.bin record 3 (complete)": for the messages.
std::string DescribePiece(const RunPiece& piece);

// Every piece of every run in the folder's files, or false with what could
// not be read in `problem`: a file of the run's kinds that is damaged
// (results.bin not whole records, results.txt not whole blocks, a sealed
// file not whole frames, a log that is not one) stops the withdrawal,
// since the run might hide in it.
bool FindPieces(const std::filesystem::path& folder, std::vector<RunPiece>& pieces, std::string& problem);

// "YYYY-MM-DD hh:mm:ss" as given on the command line; false when it is not
// a plausible date and time.
bool ParseRunStart(const char* text, seal::RunStart& start);

// The run to withdraw among `pieces`: every piece started at `start` (and
// in `condition` unless it is 0). False, with the message in `problem`
// listing the candidates, when none or several runs fit, or when a block
// of results.txt fits but cannot be confirmed as the run's (by the text
// the run's record in results.bin gives).
bool ChooseRun(const std::filesystem::path& folder, const std::vector<RunPiece>& pieces, const seal::RunStart& start,
               uint32_t condition, std::vector<RunPiece>& run, std::string& problem);
