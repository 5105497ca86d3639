#pragma once
// iatstudy-export: turns results.bin files into participants.csv, trials.csv,
// scores.csv and psychometrics.csv for analysis.
#include <cstdio>

#include "export/common/exit_codes.h"
#include "export/inputs/inputs.h"  // ForeignRecordReason, IsIncompleteFileName


// Runs the tool on its command line (argv[0] is the program's name):
//   iatstudy-export [-o OUTDIR] [--excel] [--report] [exclusion options] results.bin [more.bin ...]
//   iatstudy-export --recover DIR | --verify DIR
// The arguments are UTF-8 on Windows (main converts the wide command line)
// and the system's bytes on POSIX. Messages go to err, the summary to out.
// Returns the exit status.
// `version` and `commit` are the program's, for the manifest and the
// report.
int RunExport(int argc, const char* const* argv, FILE* out, FILE* err, const char* version = "",
              const char* commit = "");
