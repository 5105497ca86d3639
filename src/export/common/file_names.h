#pragma once
// The names of the files an export writes into its output folder, in one
// place: the tables, the report and the output set all name them.
#include <iterator>

enum CsvFile { Participants, Trials, Scores, kCsvFiles };
inline constexpr const char* CsvFileNames[] = {"participants.csv", "trials.csv", "scores.csv"};
static_assert(std::size(CsvFileNames) == kCsvFiles, "a name for every CSV file");

inline constexpr const char* kPsychometricsName = "psychometrics.csv";
inline constexpr const char* kDataPackageName = "datapackage.json";
inline constexpr const char* kReportName = "report.html";
inline constexpr const char* kManifestName = "manifest.txt";

inline constexpr const char* kLockName = ".iatstudy-export.lock";
// Names the files a run is about to set aside and put in place, so that
// the next run (or --recover) can finish or undo what a crashed one began.
inline constexpr const char* kJournalName = ".iatstudy-export.journal";
