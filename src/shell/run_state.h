#pragma once
// The program's run-time state, listed in one place. Each module keeps its
// own objects beside its code; src/shell/run_state.cpp lists every object
// the program changes while it runs, each either zeroed when a run starts or
// kept with contents the program gives it before the run.
// scripts/check-layers.py fails on an object of the study's sources that
// changes at run time and is on neither list.
#include <cstddef>
#include <span>

struct RunStateObject {
  const char* Name;
  void* Bytes;
  size_t Size;
};

// Every object a run starts from zero, so that every value no step writes is
// 0 in the results.
std::span<const RunStateObject> ResetObjects();
// Tables the program fills before the run and keeps: never zeroed.
std::span<const RunStateObject> KeptObjects();

// Zeroes every object of ResetObjects(); the first thing the program does.
void ResetRunState();
