#pragma once
// The study program's sealed files as the export reads them (results.sealed,
// incomplete-*.bin.sealed, session-*.log.sealed; the format is in
// seal/sealed_format.h): recognised by their first bytes, whatever their
// names, and opened frame by frame with the lab's private key. A frame that
// cannot be opened is reported and left out; the others are read.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "seal/opener.h"
#include "seal/sealed_format.h"

// Whether the file begins as a sealed file does; with `kind`, the kind of
// its first frame (when its header can be read).
bool IsSealedFile(const std::filesystem::path& path, std::optional<seal::PartKind>* kind = nullptr);

// A frame opened once, kept so that it can be read again without the
// private-key operation.
struct SealedFrame {
  uint64_t Offset = 0;  // in the file
  uint64_t Number = 0;  // its place among the file's frames, from 0
  seal::FrameHeader Header;
  uint8_t Key[seal::kAesKeySize] = {};
};

// What one pass over a sealed file found besides the frames it opened.
struct SealedScan {
  uint64_t Frames = 0;    // frames met, opened or not
  uint64_t LeftOut = 0;   // frames not opened (each reported)
  uint64_t TornBytes = 0; // a partial frame at the file's end, from byte TornAt
  uint64_t TornAt = 0;
  std::optional<seal::PartKind> Kind;  // of the file's frames: its first readable frame's
  bool Missing() const { return LeftOut > 0 || TornBytes > 0; }
};

// Called for each frame opened, with its part (frame.Header.PartSize bytes).
using PartOpened = std::function<void(const SealedFrame& frame, const uint8_t* part)>;

// Opens every frame of the file in order. `name` names it in messages; a
// frame of another kind than the file's first is reported and left out.
// False (with a message) only when the file cannot be read at all.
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
