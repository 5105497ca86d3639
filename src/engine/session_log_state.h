#pragma once
// The session log's run-time state: its fixed buffers and what the screen
// being shown has gathered for it. Only the log's own source, the list of
// the run's state and tests use it; everyone else calls engine/session_log.h.
#include <cstdint>

#include "engine/log_lines.h"
#include "engine/screen_record.h"
#include "engine/session_copy.h"

inline constexpr uint32_t kLogBufferSize = 96 * 1024;
inline constexpr uint32_t kMostLoggedEvents = 64;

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
  uint32_t SealedPieces;   // sealed saving: frames appended so far, the next piece's number
};

extern SessionLogState SessionLog;
