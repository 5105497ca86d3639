#pragma once
// The questionnaire and instruction screens of the study: every screen that
// is not an IAT block, each record once, shared by all conditions.
#include "engine/screen_record.h"

// Opening and instructions.
extern const AnswerRecord ConditionChooser;       // the chooser's answer is the condition
extern const AnswerRecord GeneralIntroduction;
extern const AnswerRecord Part1Title;
extern const AnswerRecord IatIntroduction;
extern const AnswerRecord Part2Title;

// The nine rating screens, shown in an order that depends on the condition.
extern const SeriesRecord ThermoRelative;
extern const SeriesRecord DifferentialRelative;
extern const SeriesRecord PrejudiceRelative;
extern const AnswerRecord ThermoMuslims;
extern const AnswerRecord ThermoNorwegians;
extern const SeriesRecord DifferentialMuslims;    // pair series
extern const SeriesRecord DifferentialNorwegians;  // pair series
extern const SeriesRecord PrejudiceMuslims;
extern const SeriesRecord PrejudiceNorwegians;

// Concluding questions.
extern const AnswerRecord ConcludingTitle;
extern const AnswerRecord GenderQuestion;
extern const TextEntryRecord AgeQuestion;
extern const AnswerRecord NorwegianQuestion;
extern const AnswerRecord MuslimQuestion;
extern const TextEntryRecord JobQuestion;
extern const SeriesRecord EnglishQuestion;
extern const AnswerRecord IntentionIntroduction;
extern const AnswerRecord CampaignQuestion;       // names the campaign differently per build
extern const MultiChoiceRecord WeekdaysQuestion;
extern const AnswerRecord GoodbyeScreen;
