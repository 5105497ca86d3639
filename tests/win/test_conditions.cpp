// Every condition of a screen test runs the test's own sequence.
#include "harness.h"



const ScreenSequence ConditionTable[kConditionCount + 1] = {
    TestSequence, TestSequence, TestSequence, TestSequence, TestSequence,
    TestSequence, TestSequence, TestSequence, TestSequence,
};
