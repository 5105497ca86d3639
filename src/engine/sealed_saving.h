#pragma once
// Sealed saving: when the working folder holds the lab's public key
// (iatstudy.public) at start, the record, the copy of the record in progress
// and the session log are each written as sealed frames (seal/sealed_format.h)
// instead of plain bytes, so nothing about the participant stays readable on
// this PC. Without the file nothing changes.
#include <cstddef>
#include <cstdint>

#include "seal/sealer.h"

// The largest part sealed at once: a session log's buffer; a record is smaller.
inline constexpr uint32_t kLargestSealedPart = 96 * 1024;

// The key, loaded at start and kept for the whole run, and room for one frame.
struct SealedSavingState {
  seal::SealingKey Key;
  uint8_t Frame[seal::FrameSize(seal::kLargestWrappedKey, kLargestSealedPart)];
};

extern SealedSavingState SealedSaving;

enum class SealedSavingStart { Plain, Sealed, Refused };

// Before the main window: refuses to start beside the lab's secret key (a
// *.private file or a private key under any name in the working folder,
// seal/secret_keys.h), then loads iatstudy.public from the working folder when
// it is there. Refused: message holds what the experimenter is told (what is
// wrong, what to do); the program must not start.
SealedSavingStart StartSealedSaving(char* message, size_t messageSize);

inline bool SealedSavingOn() { return SealedSaving.Key.Loaded; }

// Seals a part of this run (its start and condition from the record) into
// SealedSaving.Frame; returns the frame's size, 0 when sealing failed.
size_t SealRunPart(seal::PartKind kind, uint32_t piece, const void* part, uint32_t size);
