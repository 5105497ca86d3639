#include "engine/sealed_saving.h"

#include <windows.h>

#include <cstdio>

#include "engine/state.h"
#include "results/record_layout.h"
#include "seal/public_key_file.h"
#include "seal/secret_keys.h"

SealedSavingState SealedSaving;

namespace {

seal::RunStart StartOfRun() {
  namespace T = RecordLayout::Time;
  const ResultsRecord& r = Results();
  return {r.Half(T::Year), r.Half(T::Month), r.Half(T::Day), r.Half(T::Hour), r.Half(T::Minute), r.Half(T::Second)};
}

// A secret key in the working folder stops the study whatever else is there:
// whoever uses this PC could copy it and read every sealed result.
bool RefuseBesideSecretKey(const char* folder, char* message, size_t messageSize) {
  seal::SecretKeysFound found;
  seal::FindSecretKeys(found);
  if (found.Count == 0) return false;
  if (found.PublicKeyFileIsSecret) {
    std::snprintf(message, messageSize,
                  "The study cannot start: the file %s in its working folder\n%s\n"
                  "holds the lab's secret (private) key, not its public key. The secret key is on this PC and must "
                  "be removed: whoever uses this PC could copy it and read every sealed result.\n\n"
                  "Delete the file (and empty the recycle bin), tell whoever keeps the lab's keys, put a copy of the "
                  "lab's public key file (the NAME.public that iatstudy-export --make-keys wrote) in its place, "
                  "named %s, and start the study again. Nothing has been saved.",
                  seal::kPublicKeyFileName, folder, seal::kPublicKeyFileName);
    return true;
  }
  char names[(seal::SecretKeysFound::kNamesKept + 1) * seal::SecretKeysFound::kNameSize];
  seal::ListSecretKeyNames(found, names, sizeof names);
  std::snprintf(message, messageSize,
                "The study cannot start: its working folder\n%s\nholds the lab's secret (private) key: %s. The "
                "secret key is on this PC and must be removed: whoever uses this PC could copy it and read every "
                "sealed result.\n\n"
                "Delete %s from this PC (and empty the recycle bin), keep the private key only on the computer the "
                "results are exported on, and start the study again. Nothing has been saved.",
                folder, names, found.Count == 1 ? "it" : "them");
  return true;
}

}  // namespace

SealedSavingStart StartSealedSaving(char* message, size_t messageSize) {
  char folder[MAX_PATH] = {};
  const DWORD folderLength = GetCurrentDirectoryA(MAX_PATH, folder);
  if (folderLength == 0 || folderLength >= MAX_PATH) folder[0] = '\0';
  if (RefuseBesideSecretKey(folder, message, messageSize)) return SealedSavingStart::Refused;
  char path[MAX_PATH] = {};
  const DWORD length = GetFullPathNameA(seal::kPublicKeyFileName, MAX_PATH, path, nullptr);
  if (length == 0 || length >= MAX_PATH) {
    std::snprintf(message, messageSize,
                  "The study cannot start: the path of its working folder is too long to look for the lab's key "
                  "file %s.\n\nStart the study from a folder with a shorter path.",
                  seal::kPublicKeyFileName);
    return SealedSavingStart::Refused;
  }
  char reason[300] = {};
  switch (seal::LoadPublicKeyFile(path, SealedSaving.Key, reason, sizeof reason)) {
    case seal::PublicKeyFound::Absent: return SealedSavingStart::Plain;
    case seal::PublicKeyFound::Loaded: return SealedSavingStart::Sealed;
    case seal::PublicKeyFound::Refused: break;
  }
  std::snprintf(message, messageSize,
                "The study cannot start: the results are to be sealed for the lab's key, but the key file\n%s\n"
                "cannot be used: %s.\n\n"
                "Replace it with a fresh copy of the lab's public key file (the NAME.public that "
                "iatstudy-export --make-keys wrote), named %s, and start the study again. "
                "Nothing has been saved.",
                path, reason, seal::kPublicKeyFileName);
  return SealedSavingStart::Refused;
}

size_t SealRunPart(seal::PartKind kind, uint32_t piece, const void* part, uint32_t size) {
  seal::PartOfRun run;
  run.Kind = kind;
  run.Condition = static_cast<uint16_t>(Results().Word(RecordLayout::ConditionNumber));
  run.Piece = piece;
  run.Start = StartOfRun();
  return seal::SealPart(SealedSaving.Key, run, static_cast<const uint8_t*>(part), size, SealedSaving.Frame,
                        sizeof SealedSaving.Frame);
}
