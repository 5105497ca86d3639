#pragma once
// Measuring the PC the way the study program meets it.
#include "check/report.h"

// Takes about ten seconds: the clock is watched at the default timer
// resolution and again with timeBeginPeriod(1) in force. Messages of other
// windows of the thread are dispatched meanwhile, so a window stays painted.
Measurements MeasurePc();

// The system's text for an error code, to stand inside a sentence of the
// report.
std::string SystemMessage(unsigned long error);
