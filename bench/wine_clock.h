#pragma once
// Reading the millisecond tick in a way that can be compared with message
// times. Wine's GetTickCount reads a value that the Wine server refreshes
// whenever it wakes, so a process that has not talked to the server for a
// while reads a tick up to about 16 ms old. A zero-timeout wait on an event is
// one round trip to the server and brings the tick up to date first. On
// Windows the wait costs nothing and changes nothing.
#include <windows.h>

inline DWORD FreshTick() {
  static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(event, 0);
  return GetTickCount();
}

// Milliseconds from QueryPerformanceCounter, for spans shorter than a tick.
inline double PreciseMs() {
  static const double perMs = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / perMs;
}

// The smallest and largest step of GetTickCount seen over a span, with or
// without a server round trip before each reading.
struct TickSteps {
  DWORD Smallest;
  DWORD Largest;
};

inline TickSteps MeasureTickSteps(bool fresh, DWORD spanMs) {
  TickSteps steps{0xFFFFFFFF, 0};
  DWORD last = FreshTick();
  const DWORD start = last;
  while (last - start < spanMs) {
    const DWORD now = fresh ? FreshTick() : GetTickCount();
    if (now == last) continue;
    const DWORD step = now - last;
    if (step < steps.Smallest) steps.Smallest = step;
    if (step > steps.Largest) steps.Largest = step;
    last = now;
  }
  return steps;
}
