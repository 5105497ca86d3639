#pragma once
// The session log: a text file beside the copy of the record in progress,
// session-YYYYMMDD-HHMMSS.log (the same stamp and number), that tells which
// PC and build ran the session, every screen, every IAT trial on the
// performance counter as well as on the stored clock, and what interrupted
// it. Its lines are gathered in fixed memory while a screen runs and appended
// in the gap after it, beside the copy, so a crash keeps it up to the last
// finished screen. Best effort, like the copy: a folder that refuses it
// changes nothing. On the timing paths it only reads the counter.
#include <windows.h>

#include <cstdint>

#include "engine/log_lines.h"
#include "engine/screen_record.h"
#include "engine/session_copy.h"

inline constexpr uint32_t kLogBufferSize = 96 * 1024;
inline constexpr uint32_t kMostLoggedEvents = 64;

// Which pause a timer keeps (EventEntry::Extra of a late timer).
enum LoggedTimer : uint32_t { kScreenGapTimer = 1, kTrialGapTimer = 2 };

// An IAT trial as the block saw it; its stored figures are read at its end.
struct TrialSeen {
  uint32_t Stimulus;
  const char* Word;
  uint32_t OnsetTick;
  uint64_t OnsetCounter;
  uint64_t TimerArmed, TimerFired;  // the pause before the word
  uint32_t TimerDelay;
  uint32_t KeyCount;
  uint32_t FirstKey;
  uint32_t FirstTime, RightTime;
  uint64_t FirstCounter, RightCounter;
};

struct SessionLogState {
  uint32_t Phase;
  uint32_t ConditionDigit;  // where the header's condition digit lies in Buffer
  char Path[kCopyPathSize];
  uint64_t Frequency;      // counter ticks per second
  uint64_t FrameUs;        // one frame of the display, the lateness a timer may have
  uint64_t MessageCounter; // read when the message loop took its last message

  ScreenEntry Screen;      // the screen being shown
  uint32_t ScreenEnded;    // its lines wait for the gap
  uint64_t GapArmed;       // the pause between screens; 0 when none runs
  uint64_t TrialArmed;     // the pause before the next word
  uint32_t TrialDelay;
  uint64_t AwaySince;      // counter when the activation went; 0 while active

  TrialSeen Trials[kItemTableCount];
  uint32_t TrialCount;
  EventEntry Events[kMostLoggedEvents];
  uint32_t EventCount;

  char Buffer[kLogBufferSize];
  uint32_t Used;
  uint32_t Dropped;        // lines that did not fit since the last append
};

extern SessionLogState SessionLog;

inline uint64_t PerformanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

// Right after the message loop took a message from the queue.
inline void NoteMessageTaken() { SessionLog.MessageCounter = PerformanceCounter(); }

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

// After a screen has ended, beside KeepSessionCopy: creates the log once a
// condition is chosen and appends what the screens gathered.
void KeepSessionLog(bool conditionChosen);
// The program closes at the end of its sequence: the last line goes out.
void FinishSessionLog();
// The run is ended on purpose: the log goes with the copy.
void DiscardSessionLog();

// The IAT block's side.
void NoteTrialTimerArmed(uint32_t delay);
void LogStimulusShown(uint32_t position, uint32_t stimulus, const char* word, uint32_t onsetTick, uint64_t onsetCounter);
void LogIatKey(uint32_t position, uint32_t key, bool right);

// The shell's side: messages about the window's surroundings.
void LogActivation(bool active);
void LogEvent(EventKind kind, uint64_t value, uint64_t extra);
