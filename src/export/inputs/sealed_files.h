#pragma once
// The study program's sealed files as the export and --unseal read them
// (results.sealed, incomplete-*.bin.sealed, session-*.log.sealed; the format
// is in seal/sealed_format.h): recognised by their bytes, whatever their
// names, and opened frame by frame with the lab's private key. Every frame is
// read on its own: a damaged or torn one is reported once with its byte
// offset and left out, and reading goes on at the next magic inside its span,
// so damage costs only the frames it touches.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "seal/crypto.h"
#include "seal/opener.h"
#include "seal/sealed_format.h"

// Whether the file is sealed: it begins with the magic, or its first bytes
// are a frame header with a damaged magic, or a frame header begins at a
// magic anywhere in it. With `kind`, the kind of its frames: that of most of
// its whole frames (a tie goes to the kind its name says).
bool IsSealedFile(const std::filesystem::path& path, std::optional<seal::PartKind>* kind = nullptr);

// A frame opened once, kept so that it can be read again without the
// private-key operation. Its AES key is wiped when the frame goes.
struct SealedFrame {
  uint64_t Offset = 0;  // in the file
  uint64_t Number = 0;  // its place among the file's frames, from 0
  seal::FrameHeader Header;
  uint8_t Key[seal::kAesKeySize] = {};

  SealedFrame() = default;
  SealedFrame(const SealedFrame&) = default;
  SealedFrame& operator=(const SealedFrame&) = default;
  ~SealedFrame() { seal::crypto::Wipe(Key, sizeof Key); }
};

// What one pass over a sealed file found besides the frames it opened.
struct SealedScan {
  uint64_t Frames = 0;    // frame starts met, opened or not
  uint64_t LeftOut = 0;   // frames not opened (each damaged span reported once)
  uint64_t TornBytes = 0; // a partial frame at the file's end, from byte TornAt
  uint64_t TornAt = 0;
  std::optional<seal::PartKind> Kind;  // of the file's frames (see IsSealedFile)
  bool Missing() const { return LeftOut > 0 || TornBytes > 0; }
};

// Called for each frame opened, with its part (frame.Header.PartSize bytes).
using PartOpened = std::function<void(const SealedFrame& frame, const uint8_t* part)>;

// Opens every whole frame of the file's kind, in file order. `name` names
// the file in messages. A frame of another kind, a record frame whose part is
// not one record, and a span that is no whole frame are reported and left out
// before any private-key work. False (with a message) only when the file
// cannot be read at all.
bool ScanSealedFile(const std::filesystem::path& path, const char* name, const seal::OpeningKey& key,
                    const PartOpened& opened, SealedScan& scan, FILE* err);

// Reads a frame again from the open file and opens it with its kept key into
// part; `buffer` is scratch space. False when the file changed since.
bool ReopenFrame(FILE* file, const SealedFrame& frame, std::vector<uint8_t>& buffer, uint8_t* part);

// The messages' name of a frame's part: "record 3 (run started 2026-12-13
// 10:15:00, condition 5)".
std::string FrameName(const SealedFrame& frame);

// The frames left out of a sealed file, once for the exit status's note.
void ReportLeftOut(const char* name, const SealedScan& scan, FILE* err);

// ---- A sealed session log's pieces -----------------------------------------

// One piece of a sealed log as opened.
struct OpenedPiece {
  SealedFrame Frame;
  std::string Part;
};

// A sealed log's pieces checked and joined: the pieces of one run, numbered
// from 0 without a gap, each once.
struct JoinedLog {
  std::vector<SealedFrame> Pieces;  // in piece order, each once
  std::string Text;                 // their parts joined
  bool Usable = false;              // false: a piece is missing or given twice with other contents
  bool Faulty = false;              // anything reported (foreign, repeated or missing pieces)
  seal::RunStart Start;             // the run the pieces belong to
  uint16_t Condition = 0;
};

// Checks the pieces (in file order) of the sealed log `name`: a piece of
// another run is left out, a piece given twice with the same part is taken
// once, each reported; a missing piece or one given twice with different
// parts makes the log unusable (`problem` says why).
JoinedLog JoinLogPieces(std::vector<OpenedPiece> pieces, const char* name, std::string& problem, FILE* err);

// Whether a log's text holds its last line, the `end` line the program
// writes when its run has ended.
bool LogHasEndLine(const std::string& text);
