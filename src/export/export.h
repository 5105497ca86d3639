#pragma once
// iatstudy-export: turns results.bin files into participants.csv, trials.csv
// and scores.csv for analysis.
#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr int kExitOk = 0;
inline constexpr int kExitPartialRecord = 1;  // written, but a file ended in a partial record
inline constexpr int kExitRefused = 2;        // nothing written: bad arguments or input
inline constexpr int kExitWriteFailed = 3;    // nothing written: an output could not be written

// Runs the tool on its command line (argv[0] is the program's name):
//   iatstudy-export [-o OUTDIR] [--excel] results.bin [more.bin ...]
// The arguments are UTF-8 on Windows (main converts the wide command line)
// and the system's bytes on POSIX. Messages go to err, the summary to out.
// Returns the exit status.
int RunExport(int argc, const char* const* argv, FILE* out, FILE* err);

// Why the first `size` bytes of a record cannot come from the program (an
// impossible condition number or a version structure of another size), or
// nullptr when they can. Checks only the fields that lie inside `size`.
const char* ForeignRecordReason(const unsigned char* bytes, size_t size, char* reason, size_t reasonSize);

// True for the name of the file the program keeps during a session,
// incomplete-YYYYMMDD-HHMMSS.bin or incomplete-YYYYMMDD-HHMMSS-N.bin (the
// file name alone, without its folder).
bool IsIncompleteFileName(const char* name);
