#pragma once
// Measuring the PC the way the study program meets it.
#include "check/report.h"

#include <cstdint>

// How long the clock is watched at each timer resolution.
struct ClockSampling {
  uint32_t WatchMs = 500;   // watching a clock for its step
  uint32_t TimerCount = 7;  // 500 ms timers
};
// Fewer samples, the same report lines: for tests that read only the
// report's shape (iatstudy-check --short-clock).
inline constexpr ClockSampling kShortClockSampling{200, 2};

// Takes about ten seconds with the full sampling: the clock is watched at the
// default timer resolution and again with timeBeginPeriod(1) in force.
// Messages of other windows of the thread are dispatched meanwhile, so a
// window stays painted.
Measurements MeasurePc(ClockSampling sampling = {});

// The system's text for an error code, to stand inside a sentence of the
// report.
std::string SystemMessage(unsigned long error);
