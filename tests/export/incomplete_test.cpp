// Records of a run that did not end: the study program keeps
// incomplete-YYYYMMDD-HHMMSS.bin during a session, its record as of the last
// finished screen and all zero after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export.h"
#include "results/record_layout.h"
#include "support.h"

namespace fs = std::filesystem;
namespace L = RecordLayout;

namespace {

// Condition 5 runs blocks 1, 2, 3, 4, 5, 9, 6, 10, 7, 11, 8, 12, 13, 17,
// 14, 18 after the introduction, "Part 1" and "IAT Intro". The run is cut
// after block 10: the Muslim score's four blocks are done, nothing later.
RecordBuilder CutAfterBlock10() {
  RecordBuilder r(5);
  r.SetWord(L::SaveTick, 0);  // the saving step was never reached
  r.SetWord(L::ChooserTime, 2100);
  r.SetWord(L::IntroAnswer, 0);
  r.SetWord(L::IntroTime, 15000);
  r.SetWord(L::Part1Answer, 999);  // skipped, still reached
  r.SetWord(L::Part1Time, 800);
  r.SetWord(L::IatIntroTime, 30000);
  for (uint32_t block : {1u, 2u, 3u, 4u, 5u, 9u, 6u, 10u}) {
    const uint32_t n = L::IatBlock(block - 1).Stimuli;
    const bool slower = block == 6 || block == 10;
    for (uint32_t p = 0; p < n; ++p) {
      r.StartBlock(block);
      const uint32_t ms = 600 + 37 * (p % 5) + (slower ? 250 : 0);
      const uint32_t s = r.StimulusAt(block, p);
      r.Next(block, {{r.RightKey(block, s) == 0 ? 'd' : 'k', ms}});
    }
  }
  return r;
}

struct Expected {
  const char* Column;
  const char* Value;
};

TEST(Incomplete, CutRecordShowsWhatWasReachedAndScoresWhatTheBlocksAllow) {
  ScratchFolder dir;
  const RecordBuilder cut = CutAfterBlock10();
  ASSERT_TRUE(Exported(dir / "incomplete-20261213-101500.bin", {&cut}));

  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), 1u);
  const Expected cells[] = {
      {"complete", "0"},
      {"condition", "5"},
      {"start_tick", "5000"},
      {"windows_build", "7601"},
      {"condition_time_ms", "2100"},
      {"introduction_answer", "0"},  // Start pressed: shown, so 0 stays
      {"introduction_time_ms", "15000"},
      {"part1_answer", "999"},
      {"iat_intro_answer", "0"},
      {"iat_intro_time_ms", "30000"},
      // Not reached: empty, not 0.
      {"save_tick", ""},
      {"run_ms", ""},
      {"part2_answer", ""},
      {"part2_time_ms", ""},
      {"thermo_muslims", ""},
      {"semdiff_relative_awful_time_ms", ""},
      {"prejudice_norwegians_children", ""},
      {"age", ""},
      {"weekdays_answer", ""},
      {"weekdays_sunday", ""},
      {"goodbye_answer", ""},
      {"muslims_reason", ""},
      {"norwegians_d", ""},
      {"norwegians_reason",
       "block 7 (IAT NorPls - Other (Practice)) was not reached before the run ended; block 8 (IAT NorUpl - Other "
       "(Practice)) was not reached before the run ended; block 11 (IAT NorPls - Other) was not reached before the "
       "run ended; block 12 (IAT NorUpl - Other) was not reached before the run ended"},
      {"combined_d", ""},
  };
  for (const Expected& e : cells) EXPECT_EQ(p.At(0, e.Column), e.Value) << e.Column;
  EXPECT_GT(std::stod(p.At(0, "muslims_d")), 0.5);  // 6 and 10 were slower

  const Table scores = ReadTable(dir / "scores.csv");
  EXPECT_EQ(scores.At(0, "muslims_trials_used"), "192");
  EXPECT_EQ(scores.At(0, "norwegians_d_practice"), "");
  EXPECT_EQ(scores.At(0, "combined_d_test"), "");
  const Table trials = ReadTable(dir / "trials.csv");
  EXPECT_EQ(trials.Rows.size(), 4u * 24 + 4 * 48);
  EXPECT_EQ(trials.At(trials.Rows.size() - 1, "block"), "10");  // the last block run
}

TEST(Incomplete, SameRecordInAResultsFileIsCompleteAndKeepsItsZeros) {
  // Exported with results.bin, as after a crash: each file's records keep
  // their own rule.
  ScratchFolder dir;
  const RecordBuilder cut = CutAfterBlock10();
  RecordBuilder whole = CutAfterBlock10();
  whole.SetWord(L::SaveTick, 905000);
  WriteRecords(dir / "results.bin", {&whole});
  WriteRecords(dir / "incomplete-20261213-101500-2.bin", {&cut});
  const RunResult run =
      RunTool({(dir / "results.bin").string(), (dir / "incomplete-20261213-101500-2.bin").string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), 2u);
  EXPECT_EQ(p.Column("complete"), std::vector<std::string>({"1", "0"}));
  EXPECT_EQ(p.Column("thermo_muslims"), std::vector<std::string>({"0", ""}));
  EXPECT_EQ(p.Column("save_tick"), std::vector<std::string>({"905000", ""}));
  EXPECT_EQ(p.At(0, "norwegians_reason").find("not reached"), std::string::npos);
  EXPECT_NE(p.At(0, "norwegians_reason").find("has no scored trials"), std::string::npos);
  EXPECT_EQ(p.At(0, "muslims_d"), p.At(1, "muslims_d"));
}

TEST(Incomplete, BlockSkippedBeforeItsFirstWordWasReached) {
  // A block that was started counts as reached: its empty part says it has
  // no scored trials, and the blocks after it were not reached.
  ScratchFolder dir;
  RecordBuilder cut = CutAfterBlock10();
  cut.StartBlock(7);
  ASSERT_TRUE(Exported(dir / "incomplete-20261213-101500.bin", {&cut}));
  const std::string reason = ReadTable(dir / "participants.csv").At(0, "norwegians_reason");
  EXPECT_EQ(reason.substr(0, 57), "block 7 (IAT NorPls - Other (Practice)) has no scored tri");
  EXPECT_NE(reason.find("block 8 (IAT NorUpl - Other (Practice)) was not reached"), std::string::npos) << reason;
}

TEST(Incomplete, RecordFromBeforeTheConditionWasChosenIsLeftOut) {
  ScratchFolder dir;
  RecordBuilder empty(1);
  empty.SetWord(L::ConditionNumber, 0);
  RecordBuilder whole(3);
  WriteRecords(dir / "results.bin", {&whole});
  WriteRecords(dir / "incomplete-20261213-090000.bin", {&empty});
  const RunResult run = RunTool({(dir / "results.bin").string(), (dir / "incomplete-20261213-090000.bin").string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("record 0 ended before a condition was chosen; left out"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadTable(dir / "participants.csv").Column("condition"), std::vector<std::string>({"3"}));
  // In a results file the same record is foreign.
  WriteRecords(dir / "other.bin", {&empty});
  EXPECT_EQ(RunTool({(dir / "other.bin").string()}).Status, kExitRefused);
}

// The record says whether its run reached the saving step; the file's name
// only decides which disagreement is worth a note.
TEST(Incomplete, CompletenessComesFromTheRecordWhateverTheFileIsCalled) {
  struct Case {
    const char* Name;
    uint32_t SaveTick;
    const char* Complete;
    const char* ThermoMuslims;  // never reached: empty in an incomplete run, 0 in a complete one
    const char* Note;           // in the messages, or nullptr for none
  };
  const Case cases[] = {
      {"incomplete-20261213-101500 - Copy.bin", 0, "0", "", "record 0 has no save tick"},
      {"pc2.bin", 0, "0", "", "record 0 has no save tick"},
      {"results.bin", 0, "0", "", "record 0 has no save tick"},
      {"incomplete-20261213-101500.bin", 0, "0", "", nullptr},
      {"incomplete-20261213-101500.bin", 905000, "1", "0", "record 0 has its save tick set"},
      {"results.bin", 905000, "1", "0", nullptr},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    RecordBuilder record = CutAfterBlock10();
    record.SetWord(L::SaveTick, c.SaveTick);
    WriteRecords(dir / c.Name, {&record});
    const RunResult run = RunTool({(dir / c.Name).string()});
    ASSERT_EQ(run.Status, kExitOk) << c.Name << run.Err;
    const Table p = ReadTable(dir / "participants.csv");
    ASSERT_EQ(p.Rows.size(), 1u) << c.Name;
    EXPECT_EQ(p.At(0, "complete"), c.Complete) << c.Name << " " << c.SaveTick;
    EXPECT_EQ(p.At(0, "thermo_muslims"), c.ThermoMuslims) << c.Name << " " << c.SaveTick;
    if (c.Note == nullptr) {
      EXPECT_EQ(run.Err.find("note:"), std::string::npos) << c.Name << run.Err;
    } else {
      EXPECT_NE(run.Err.find(std::string(c.Name) + " " + c.Note), std::string::npos) << c.Name << run.Err;
    }
  }
}

// A renamed incomplete file from before the condition was chosen: still
// left out, while a record of zeros under any name stays foreign.
TEST(Incomplete, RenamedRecordFromBeforeTheConditionWasChosenIsLeftOut) {
  ScratchFolder dir;
  RecordBuilder empty(1);
  empty.SetWord(L::ConditionNumber, 0);
  empty.SetWord(L::SaveTick, 0);
  RecordBuilder whole(3);
  WriteRecords(dir / "pc2.bin", {&whole, &empty});
  const RunResult run = RunTool({(dir / "pc2.bin").string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("record 1 ended before a condition was chosen; left out"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadTable(dir / "participants.csv").Column("condition"), std::vector<std::string>({"3"}));

  WriteBytes(dir / "zeros.bin", std::string(L::RecordSize, '\0'));
  EXPECT_EQ(RunTool({(dir / "zeros.bin").string()}).Status, kExitRefused);
}

TEST(Incomplete, FileNamesOfTheProgram) {
  const std::pair<const char*, bool> cases[] = {
      {"incomplete-20261213-101500.bin", true},
      {"incomplete-20261213-101500-2.bin", true},
      {"incomplete-20261213-101500-12.bin", true},
      {"results.bin", false},
      {"incomplete-20261213-101500.txt", false},
      {"incomplete-20261213-101500-.bin", false},
      {"incomplete-2026121-101500.bin", false},
      {"incomplete-20261213-101500-2x.bin", false},
      {"incomplete-20261213-1015000.bin", false},
      {"old-incomplete-20261213-101500.bin", false},
  };
  for (const auto& [name, incomplete] : cases) EXPECT_EQ(IsIncompleteFileName(name), incomplete) << name;
}

}  // namespace
