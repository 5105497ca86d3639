// Every column of participants.csv against the screen it belongs to: a run
// that reached no screen has nothing in any column of a screen, whichever
// screen a new column comes with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export/analysis/explicit_indices.h"
#include "export/export.h"
#include "results/record_layout.h"
#include "support.h"

namespace L = RecordLayout;

namespace {

// The columns a run has from its first moment (docs/data-dictionary.md):
// the four key columns, what the export says of the record, the run header
// the program writes at its start, the score columns that say why a D is
// empty, and whether the record is analysed and why not.
const std::set<std::string> kFilledFromTheStart = {
    "participant",      "file",          "record",         "condition",       "complete",
    "copies",           "start_date",    "start_time",     "start_tick",      "stage_x",
    "stage_y",          "stage_width",   "stage_height",   "client_left",     "client_top",
    "client_right",     "client_bottom", "windows_major",  "windows_minor",   "windows_build",
    "windows_platform", "windows_service_pack",            "processor_architecture", "processors",
    "combined_reason",  "muslims_reason", "norwegians_reason", "fast_flag",
    "analysed",         "exclusion_reason",
};

// Scores with a D: none in a record without trials.
bool IsD(const std::string& column) { return column.size() > 2 && column.ends_with("_d"); }

// From the session log: empty in a record without one, saved or not.
const std::set<std::string> kFromTheLog = {"computer",   "program_version", "build",         "refresh_hz",
                                           "timer_resolution_ms", "session_log", "focus_lost",
                                           "focus_lost_ms", "late_timers", "text_code_page"};

// The explicit indices: empty for a screen never shown, in a saved run too.
bool IsIndex(const std::string& column) {
  for (size_t i = 0; i < kIndexCount; ++i) {
    if (column == ExplicitIndices[i].Name) return true;
  }
  return false;
}

TEST(Columns, RecordThatReachedNoScreenLeavesEveryScreenColumnEmpty) {
  // The condition is chosen, then the run stops: every time slot is still
  // 0. Typed texts are set so that a text column taken as reached shows;
  // the other columns would show their 0.
  RecordBuilder cut(6);
  cut.SetWord(L::SaveTick, 0);
  cut.SetText(L::AgeText, "34");
  cut.SetText(L::JobText, "nurse");
  RecordBuilder saved = cut;
  saved.SetWord(L::SaveTick, 905000);

  ScratchFolder dir;
  WriteRecords(dir / "incomplete-20261213-101500.bin", {&cut});
  WriteRecords(dir / "results.bin", {&saved});
  const RunResult run = RunTool({(dir / "incomplete-20261213-101500.bin").string(), (dir / "results.bin").string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), 2u);
  for (const std::string& column : kFilledFromTheStart) EXPECT_TRUE(p.HasColumn(column)) << column;

  size_t screenColumns = 0;
  for (const std::string& column : p.Header) {
    const bool fromTheStart = kFilledFromTheStart.contains(column);
    screenColumns += !fromTheStart;
    // The incomplete run: only what it had from its start.
    if (fromTheStart) {
      EXPECT_NE(p.At(0, column), "") << column;
    } else {
      EXPECT_EQ(p.At(0, column), "") << column << " of a screen the run never reached";
    }
    // The same run saved: every column but the D scores, the indices and
    // those of a log it does not have has its value.
    if (kFromTheLog.contains(column)) {
      EXPECT_EQ(p.At(1, column), "") << column << " of a saved run without a log";
    } else if (!IsD(column) && !IsIndex(column)) {
      EXPECT_NE(p.At(1, column), "") << column << " of a saved run";
    }
  }
  EXPECT_GT(screenColumns, 100u);  // 118 today: the screens', save_tick, run_ms, the three D and the log's
  for (const std::string& column : kFromTheLog) EXPECT_TRUE(p.HasColumn(column)) << column;
}

}  // namespace
