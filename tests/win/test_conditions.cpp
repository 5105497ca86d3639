// Every condition of a screen test runs the test's own sequence.
#include "harness.h"

ScreenStep TestSequence[8];

const ScreenSequence ConditionTable[kConditionCount + 1] = {
    TestSequence, TestSequence, TestSequence, TestSequence, TestSequence,
    TestSequence, TestSequence, TestSequence, TestSequence,
};
