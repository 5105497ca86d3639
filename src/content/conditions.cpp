// The condition table: sequence 0 is the chooser alone; every condition
// starts with the same chooser step so that step 1 follows it.
#include "content/questionnaire.h"
#include "engine/sequencer.h"
#include "screens/screens.h"

namespace {

const ScreenStep ChooserOnly[] = {
    {SingleChoiceScreen, &ConditionChooser},
    {nullptr, nullptr},
};

const ScreenStep FirstScreens[] = {
    {SingleChoiceScreen, &ConditionChooser},
    {MessageScreen, &GeneralIntroduction},
    {TitleScreen, &Part1Title},
    {MessageScreen, &IatIntroduction},
    {SingleChoiceScreen, &GenderQuestion},
    {CloseProgramStep, nullptr},
    {nullptr, nullptr},
};

}  // namespace

const ScreenSequence ConditionTable[kConditionCount + 1] = {
    ChooserOnly, FirstScreens, FirstScreens, FirstScreens, FirstScreens,
    FirstScreens, FirstScreens, FirstScreens, FirstScreens,
};
