#pragma once
// Screen content as static data: the records every screen kind reads, the
// steps of a sequence and the table of sequences by condition.
#include <cstdint>

#include "results/results_record.h"

void TextListMustEndWithAnEmptyString();  // never defined: named only to fail compilation

// A run of NUL-terminated Windows-1252 strings ended by an empty string,
// written as one literal whose last string is closed by "\0", so that the
// literal's own NUL is the empty string: "Continue\0" "Question\n\0".
struct TextList {
  const char* Data;
  template <unsigned long long N>
  consteval TextList(const char (&list)[N]) : Data(list) {
    if (N >= 2 && list[N - 2] != '\0') TextListMustEndWithAnEmptyString();
  }
};

// The screen being shown holds at most kControlSlotCount - 1 controls, one
// per text of its record, and at most kItemTableCount - 1 items or stimuli;
// each table keeps room for the entry that ends it.
inline constexpr int kControlSlotCount = 100;
inline constexpr int kItemTableCount = 200;

// The pause between one screen and the next; the session log checks the
// timer that paces it.
inline constexpr uint32_t kScreenGapMs = 500;

// A screen kind: shows one screen, or does one step, for CurrentRecord.
using ScreenKind = void (*)();

// Delay that never reveals a Continue button in practice (about 24.8 days,
// the longest period SetTimer accepts).
inline constexpr uint32_t NEVER = 0x7FFFFFFF;

// The head shared by every screen record.
struct ScreenRecord {
  const char* Title;  // name in the lab build's Goto menu; "" in the field build
  uint32_t Delay;     // milliseconds until Continue is shown (IAT: until the first stimulus)
  TextList Texts;     // one string per control, in ControlSlots order
};

// Message, title and single-choice screens: one answer word and one time word.
struct AnswerRecord : ScreenRecord {
  ResultSlot AnswerSlot;
  ResultSlot TimeSlot;
};

// Multiple-choice screen: AnswerSlot is an array of 1 + number of boxes words.
struct MultiChoiceRecord : ScreenRecord {
  ResultSlot AnswerSlot;
  ResultSlot TimeSlot;
};

// Text-entry screen: AnswerSlot is a text buffer of MaxLength + 1 bytes.
struct TextEntryRecord : ScreenRecord {
  ResultSlot AnswerSlot;
  ResultSlot TimeSlot;
  uint32_t MaxLength;
  uint32_t EditStyle;  // extra EDIT styles, such as ES_NUMBER
};

// Item and pair series: one answer and one time per item (or pair).
struct SeriesRecord : ScreenRecord {
  TextList ItemList;
  ResultSlot AnswerArray;
  ResultSlot TimeArray;
};

// One IAT block: its stimuli and its seven result arrays of n + 1 words.
struct IatBlockRecord : ScreenRecord {
  const char* const* StimulusList;  // ended by a null pointer
  ResultSlot FirstKey;
  ResultSlot OnsetTick;
  ResultSlot FirstLatency;
  ResultSlot CorrectionLatency;
  ResultSlot TrialOrder;
  ResultSlot CorrectKey;
  ResultSlot FirstCorrect;
};

// One step of a sequence: a kind and its record (null for steps without a
// screen). A step with a null kind ends the sequence.
struct ScreenStep {
  ScreenKind Kind;
  const ScreenRecord* Record;
};

using ScreenSequence = const ScreenStep*;

// Sequence 0 holds the condition chooser; 1 to 8 are the conditions.
inline constexpr int kConditionCount = 8;
extern const ScreenSequence ConditionTable[kConditionCount + 1];

// The number of strings in a TextList (usable in static_assert).
constexpr uint32_t CountTexts(TextList texts) {
  const char* list = texts.Data;
  uint32_t count = 0;
  while (*list != '\0') {
    while (*list != '\0') ++list;
    ++list;
    ++count;
  }
  return count;
}
