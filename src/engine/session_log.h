#pragma once
// The session log: a text file beside the copy of the record in progress,
// session-YYYYMMDD-HHMMSS.log (the same stamp and number; sealed saving
// writes session-YYYYMMDD-HHMMSS.log.sealed, one frame per append), that tells which
// PC and build ran the session, every screen, every IAT trial on the
// performance counter as well as on the stored clock, and what interrupted
// it. Its lines are gathered in fixed memory while a screen runs and appended
// in the gap after it, beside the copy, so a crash keeps it up to the last
// finished screen. Best effort, like the copy: a folder that refuses it
// changes nothing. On the timing paths it only reads the counter.
#include <windows.h>

#include <cstdint>

#include "engine/log_lines.h"

inline uint64_t PerformanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

// Right after the message loop took a message from the queue.
void NoteMessageTaken();

// Once the window and its display are set up: the header, with the build's
// version and commit.
void StartSessionLog(const char* version, const char* commit);

// The sequencer's side.
void LogScreenStarted(uint32_t step);
void NameScreenKind(const char* kind);
void LogScreenSkipped();
// Notes the end; the screen's lines are formatted in the gap (KeepSessionLog).
void LogScreenEnded();
void NoteGapArmed();

// After a screen has ended, beside KeepSessionCopy: creates the log once the
// sequencer hands it a chosen condition (0: none yet) and appends what the
// screens gathered.
void KeepSessionLog(uint32_t condition);
// The program closes at the end of its sequence: the last line goes out.
void FinishSessionLog();
// The run is ended on purpose: the log goes with the copy.
void DiscardSessionLog();
// The results went to another folder: the log moves to the working folder
// (its name kept) and goes on there; when it cannot be moved it goes on
// where it is.
void MoveSessionLogToWorkingFolder();

// The IAT block's side.
void NoteTrialTimerArmed(uint32_t delay);
void LogStimulusShown(uint32_t position, uint32_t stimulus, const char* word, uint32_t onsetTick, uint64_t onsetCounter);
void LogIatKey(uint32_t position, uint32_t key, bool right);

// The shell's side: messages about the window's surroundings.
void LogActivation(bool active);
void LogEvent(EventKind kind, uint64_t value, uint64_t extra);
