#pragma once
// The questionnaire and instruction screens of the study.
#include "engine/screen_record.h"

extern const AnswerRecord ConditionChooser;
extern const AnswerRecord GeneralIntroduction;
extern const AnswerRecord Part1Title;
extern const AnswerRecord IatIntroduction;
extern const AnswerRecord GenderQuestion;
