#pragma once
// A copy of the record in progress, kept in the working folder from the
// moment a condition is chosen until the saving step has put the record into
// both results files. A run that ends any other way (a crash, a power cut,
// a forced restart) leaves its answers up to the last finished screen in
// incomplete-YYYYMMDD-HHMMSS.bin, named after the run's start. Best effort:
// nothing of it is ever shown, and a folder that refuses it changes nothing.
#include <cstdint>

#include "results/results_record.h"

// "incomplete-YYYYMMDD-HHMMSS.bin", or with "-2", "-3", ... before ".bin"
// when a file of the plain name already exists, and its NUL; sealed, the
// name ends in ".bin.sealed".
inline constexpr uint32_t kSessionCopyNameSize = 48;
inline constexpr uint32_t kMostSessionCopyNames = 100;

// A file of the run named after its start, from the run header's LocalTime:
// prefix, "YYYYMMDD-HHMMSS", and for attempt k > 1 the suffix "-k", then
// extension. The copy and the session log share the rule, so a run's files
// carry the same stamp and number.
void RunFileName(const ResultsRecord& record, const char* prefix, const char* extension, uint32_t attempt,
                 char (&name)[kSessionCopyNameSize]);
// The copy's name: "incomplete-" ... ".bin".
void SessionCopyName(const ResultsRecord& record, uint32_t attempt, char (&name)[kSessionCopyNameSize]);

// After a screen has ended (EndScreen, once the gap's timer runs): creates
// the copy when the sequencer says a condition has been chosen and there is
// none yet, then replaces its contents with the record as it is now.
void KeepSessionCopy(bool conditionChosen);

// The run is over with its results saved, or ended on purpose: the copy
// goes, and no later screen makes a new one.
void DiscardSessionCopy();

// MAX_PATH, without the Windows headers.
inline constexpr uint32_t kCopyPathSize = 260;

// Creates the run's file of the first free name in the working folder (never
// over an existing file) and keeps its full path; false when the folder
// refuses it.
bool CreateRunFile(const char* prefix, const char* extension, char (&path)[kCopyPathSize]);

// The copy's state. Its paths are taken whole when the copy is created, since
// the saving step may change the working folder before it deletes the copy.
struct SessionCopyState {
  uint32_t Phase;
  char Path[kCopyPathSize];
  char TempPath[kCopyPathSize];
};

extern SessionCopyState SessionCopy;
