// The condition table. Sequence 0 is the chooser alone; the eight conditions
// share one skeleton of 43 steps and differ only in the IAT blocks at steps 4
// to 19 and the order of the rating screens at steps 21 to 29, both taken
// from the counterbalancing tables.
#include "content/counterbalancing.h"
#include "content/iat_blocks.h"
#include "content/questionnaire.h"
#include "engine/sequencer.h"
#include "iat/iat_block.h"
#include "engine/save_step.h"
#include "screens/screens.h"

namespace {

constexpr int kStepsPerCondition = 43;

struct ConditionSequence {
  ScreenStep Steps[kStepsPerCondition + 1];  // the last one ends the sequence
};

constexpr ScreenStep IatStep(int blockNumber) { return {IatBlockScreen, &IatBlocks[blockNumber - 1]}; }

constexpr ScreenStep RatingStep(Rating rating) {
  switch (rating) {
    case Rating::ThermoRelative: return {ItemSeriesScreen, &ThermoRelative};
    case Rating::DifferentialRelative: return {ItemSeriesScreen, &DifferentialRelative};
    case Rating::PrejudiceRelative: return {ItemSeriesScreen, &PrejudiceRelative};
    case Rating::ThermoMuslims: return {SingleChoiceScreen, &ThermoMuslims};
    case Rating::ThermoNorwegians: return {SingleChoiceScreen, &ThermoNorwegians};
    case Rating::DifferentialMuslims: return {PairSeriesScreen, &DifferentialMuslims};
    case Rating::DifferentialNorwegians: return {PairSeriesScreen, &DifferentialNorwegians};
    case Rating::PrejudiceMuslims: return {ItemSeriesScreen, &PrejudiceMuslims};
    case Rating::PrejudiceNorwegians: return {ItemSeriesScreen, &PrejudiceNorwegians};
  }
  return {};
}

// The steps of one condition, 1 to 8, in the order of the skeleton.
constexpr ConditionSequence BuildSequence(int condition) {
  ConditionSequence sequence{};
  ScreenStep* step = sequence.Steps;
  *step++ = {SingleChoiceScreen, &ConditionChooser};  // step 0, never dispatched
  *step++ = {MessageScreen, &GeneralIntroduction};
  *step++ = {TitleScreen, &Part1Title};
  *step++ = {MessageScreen, &IatIntroduction};
  for (int k = 0; k < kIatStepsPerCondition; ++k) *step++ = IatStep(IatBlockOrder[condition][k]);  // 4 to 19
  *step++ = {TitleScreen, &Part2Title};
  for (int k = 0; k < kRatingScreens; ++k) *step++ = RatingStep(RatingOrder(condition)[k]);  // 21 to 29
  *step++ = {TitleScreen, &ConcludingTitle};
  *step++ = {SingleChoiceScreen, &GenderQuestion};
  *step++ = {TextEntryScreen, &AgeQuestion};
  *step++ = {SingleChoiceScreen, &NorwegianQuestion};
  *step++ = {SingleChoiceScreen, &MuslimQuestion};
  *step++ = {TextEntryScreen, &JobQuestion};
  *step++ = {ItemSeriesScreen, &EnglishQuestion};
  *step++ = {MessageScreen, &IntentionIntroduction};
  *step++ = {SingleChoiceScreen, &CampaignQuestion};
  *step++ = {MultiChoiceScreen, &WeekdaysQuestion};
  *step++ = {SaveResultsStep, nullptr};  // 40
  *step++ = {MessageScreen, &GoodbyeScreen};
  *step++ = {CloseProgramStep, nullptr};  // 42
  *step = {nullptr, nullptr};
  return sequence;
}

constexpr ConditionSequence Conditions[kConditionCount] = {
    BuildSequence(1), BuildSequence(2), BuildSequence(3), BuildSequence(4),
    BuildSequence(5), BuildSequence(6), BuildSequence(7), BuildSequence(8),
};

constexpr int StepCount(const ConditionSequence& sequence) {
  int count = 0;
  while (sequence.Steps[count].Kind != nullptr) ++count;
  return count;
}

// Every sequence stores the results, says goodbye and closes, in that order.
constexpr bool EndsTheRun(const ConditionSequence& s) {
  return StepCount(s) == kStepsPerCondition && s.Steps[40].Kind == SaveResultsStep &&
         s.Steps[40].Record == nullptr && s.Steps[41].Kind == MessageScreen &&
         s.Steps[41].Record == &GoodbyeScreen && s.Steps[42].Kind == CloseProgramStep &&
         s.Steps[42].Record == nullptr && s.Steps[43].Record == nullptr;
}

static_assert(kConditionCount == kConditions);
static_assert(EndsTheRun(Conditions[0]) && EndsTheRun(Conditions[1]) && EndsTheRun(Conditions[2]) &&
              EndsTheRun(Conditions[3]) && EndsTheRun(Conditions[4]) && EndsTheRun(Conditions[5]) &&
              EndsTheRun(Conditions[6]) && EndsTheRun(Conditions[7]));

constexpr ScreenStep ChooserOnly[] = {
    {SingleChoiceScreen, &ConditionChooser},
    {nullptr, nullptr},
};

}  // namespace

const ScreenSequence ConditionTable[kConditionCount + 1] = {
    ChooserOnly,
    Conditions[0].Steps, Conditions[1].Steps, Conditions[2].Steps, Conditions[3].Steps,
    Conditions[4].Steps, Conditions[5].Steps, Conditions[6].Steps, Conditions[7].Steps,
};
