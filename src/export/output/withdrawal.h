#pragma once
// --withdraw: removes one participant's run from a study's folder, and
// nothing else. The run (found by withdrawal_search) leaves results.bin,
// results.txt and results.sealed as new versions without its record,
// block or frame, every other byte as before and in the same order; its
// incomplete copies and session logs, plain or sealed, are removed; a line
// naming the run, and nothing of its answers, is added to withdrawals.txt.
// All of that together or none of it: under the folder's lock, from a
// journal (withdrawal_journal) the next run or --recover finishes or undoes.
#include <cstdint>
#include <cstdio>

// Withdraws the run that started at `start` ("YYYY-MM-DD hh:mm:ss") in
// `folder`, in `condition` unless it is 0. Prints what it found and did on
// `out`, problems on `err`; returns the exit status: kExitOk, kExitRefused
// (no run or several fit, a damaged file; nothing changed), kExitWriteFailed
// (a file could not be written or moved; nothing changed) or
// kExitUnfinished (left to its journal).
int WithdrawRun(const char* start, const char* folder, uint32_t condition, FILE* out, FILE* err);
