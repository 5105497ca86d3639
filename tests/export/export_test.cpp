// The tool on whole results files: the rows of the three CSV files, the
// numbering of files and records, and the refusal of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "export/analysis/explicit_indices.h"
#include "export/export.h"
#include "export/files/file_faults.h"
#include "results/record_layout.h"
#include "support.h"

namespace fs = std::filesystem;
namespace L = RecordLayout;

namespace {

std::vector<std::string> Strings(std::initializer_list<const char*> values) { return {values.begin(), values.end()}; }

// Condition 1 runs blocks 1, 2, 3, 4, 15, 19, 16, 20, 5, 9, ...: the
// combined score compares 15/19 (Norwegian with pleasant, the first pairing)
// with 16/20 (Muslim with pleasant, the second).
RecordBuilder ConditionOneRecord() {
  RecordBuilder r(1);
  r.StartBlock(1, {13});
  r.Present(1, 0, 10000, {{'d', 650}});  // "Hussein", D
  // Block 15, NORWEGIAN or PLEASANT on D: "Are" (D), "Ahmed" (K), "Family" (D).
  r.StartBlock(15, {0, 12, 24});
  r.Present(15, 0, 20000, {{'d', 600}});
  r.Present(15, 1, 22000, {{'d', 280}, {'k', 800}});  // error under 300 ms, corrected at 800
  r.Present(15, 2, 24000, {{'d', 700}});
  // Block 19, its test block: "Are" (D), "Cancer" (K); a third word shown, no key.
  r.StartBlock(19, {0, 36});
  r.Present(19, 0, 30000, {{'d', 500}});
  r.Present(19, 1, 32000, {{'k', 700}});
  r.Present(19, 2, 34000, {});
  // Block 16, NORWEGIAN or UNPLEASANT on D: "Are" (D), "Ahmed" (K), "Cancer" (D), "Family" (K).
  r.StartBlock(16, {0, 12, 24, 36});
  r.Present(16, 0, 40000, {{'d', 900}});
  r.Present(16, 1, 42000, {{'k', 1100}});
  r.Present(16, 2, 44000, {{'d', 12000}});  // over 10 s: dropped from the score
  r.Present(16, 3, 46000, {{'k', 1000}});
  r.StartBlock(20, {0, 12});
  r.Present(20, 0, 50000, {{'d', 800}});
  r.Present(20, 1, 52000, {{'d', 250}, {'k', 1000}});  // fast error too
  // Block 13 is not part of condition 1: whatever it holds gives no rows.
  r.StartBlock(13);
  r.Present(13, 0, 60000, {{'d', 555}});
  return r;
}

TEST(Export, KnownTrialsGiveTheirRowsAndTheDComputedByHand) {
  ScratchFolder dir;
  const RecordBuilder record = ConditionOneRecord();
  ASSERT_TRUE(Exported(dir / "results.bin", {&record}));

  const Table trials = ReadTable(dir / "trials.csv");
  ASSERT_EQ(trials.Rows.size(), 13u);
  EXPECT_EQ(trials.Column("block"),
            Strings({"1", "15", "15", "15", "19", "19", "19", "16", "16", "16", "16", "20", "20"}));
  EXPECT_EQ(trials.Column("block_order"), Strings({"1", "5", "5", "5", "6", "6", "6", "7", "7", "7", "7", "8", "8"}));
  EXPECT_EQ(trials.Column("trial"), Strings({"0", "0", "1", "2", "0", "1", "2", "0", "1", "2", "3", "0", "1"}));
  EXPECT_EQ(trials.Column("word"), Strings({"Hussein", "Are", "Ahmed", "Family", "Are", "Cancer", "Halvor", "Are",
                                            "Ahmed", "Cancer", "Family", "Are", "Ahmed"}));
  EXPECT_EQ(trials.Column("latency_ms"),
            Strings({"650", "600", "800", "700", "500", "700", "", "900", "1100", "12000", "1000", "800", "1000"}));

  // Every column of two rows: the corrected error and the unanswered word.
  ExpectCells(trials, {
      {2, "participant", "1"},
      {2, "record", "0"},
      {2, "condition", "1"},
      {2, "block_title", "IAT NorPls - MusUpl (Practice)"},
      {2, "block_kind", "combined"},
      {2, "phase", "practice"},
      {2, "stimulus", "12"},
      {2, "category", "Muslim"},
      {2, "correct_key", "K"},
      {2, "first_key", "D"},
      {2, "first_correct", "0"},
      {2, "first_latency_ms", "280"},
      {2, "correction_latency_ms", "800"},
      {2, "latency_ms", "800"},
      {2, "onset_tick", "22000"},
      {5, "phase", "test"},
      {5, "category", "unpleasant"},
      {5, "first_correct", "1"},
      {5, "correction_latency_ms", ""},
      {6, "first_key", ""},
      {6, "first_correct", ""},
      {6, "first_latency_ms", ""},
      {6, "onset_tick", "34000"},
      {0, "block_kind", "single-category"},
      {0, "category", "Muslim"},
      {0, "correct_key", "D"},
  });
  EXPECT_EQ(trials.At(0, "file"), (dir / "results.bin").string());

  // Practice: 15 gives 600, 800, 700 (mean 700); 16 gives 900, 1100, 1000
  // (mean 1000; the 12000 ms trial is dropped). Pooled mean 850, squares
  // 62500 + 2500 + 22500 + 2500 + 62500 + 22500 = 175000, SD = sqrt(175000 / 5)
  // = 187.082869; (1000 - 700) / SD = 1.603567.
  // Test: 19 gives 500, 700 (mean 600; the unanswered word has no latency);
  // 20 gives 800, 1000 (mean 900). Pooled mean 750, SD = sqrt(130000 / 3) =
  // 208.166600; 300 / SD = 1.441153. D = (1.603567 + 1.441153) / 2 = 1.522360:
  // positive, slower with Muslim and pleasant on one key.
  const Table scores = ReadTable(dir / "scores.csv");
  ASSERT_EQ(scores.Rows.size(), 1u);
  ExpectCells(scores, {
      {0, "combined_d", "1.522360"},
      {0, "combined_d_practice", "1.603567"},
      {0, "combined_d_test", "1.441153"},
      {0, "combined_reason", ""},
      {0, "combined_trials_used", "10"},
      {0, "combined_trials_slow", "1"},
      {0, "combined_trials_missing", "181"},  // 4 x 48 stimuli - 11 with a latency
      // Two of the ten used trials began with a key under 300 ms: 20 % > 10 %.
      {0, "combined_trials_fast", "2"},
      {0, "combined_fast_flag", "1"},
      {0, "muslims_fast_flag", "0"},
      {0, "fast_flag", "1"},
      // Even positions: practice 15: 600, 700 | 16: 900 (its 12000 ms trial is
      // dropped), SD of 600, 700, 900 = 152.752523, 250 / SD = 1.636634; test
      // 19: 500 | 20: 800, 300 / 212.132034 = 1.414214; D = 1.525424. Odd
      // positions: 15: 800 | 16: 1100, 1000 and 19: 700 | 20: 1000 give the same.
      {0, "combined_d_even", "1.525424"},
      {0, "combined_d_odd", "1.525424"},
      {0, "muslims_d_even", ""},
  });
  // No single-target block ran: empty, never 0, with the reason.
  for (const char* score : {"muslims", "norwegians"}) {
    EXPECT_EQ(scores.At(0, std::string(score) + "_d"), "") << score;
    EXPECT_NE(scores.At(0, std::string(score) + "_reason").find("has no scored trials"), std::string::npos);
  }
  EXPECT_EQ(scores.At(0, "norwegians_reason").substr(0, 47), "block 7 (IAT NorPls - Other (Practice)) has no ");

  const Table participants = ReadTable(dir / "participants.csv");
  ASSERT_EQ(participants.Rows.size(), 1u);
  EXPECT_EQ(participants.At(0, "combined_d"), "1.522360");
  EXPECT_EQ(participants.At(0, "muslims_d"), "");
  EXPECT_EQ(participants.At(0, "muslims_reason"), scores.At(0, "muslims_reason"));
  EXPECT_EQ(participants.At(0, "fast_flag"), "1");
}

TEST(Export, SkippedBlockLeavesItsDEmptyWithTheReason) {
  // Condition 5 runs 13/17 (Muslim with pleasant) and 14/18 (Norwegian with
  // pleasant); block 18 was skipped before its first word.
  RecordBuilder r(5);
  for (uint32_t block : {13u, 14u, 17u}) {
    r.Next(block, {{'d', 700}});
    r.Next(block, {{'d', 900}});
  }
  r.StartBlock(18);
  ScratchFolder dir;
  ASSERT_TRUE(Exported(dir / "results.bin", {&r}));

  const Table scores = ReadTable(dir / "scores.csv");
  ASSERT_EQ(scores.Rows.size(), 1u);
  EXPECT_EQ(scores.At(0, "combined_d"), "");
  EXPECT_EQ(scores.At(0, "combined_d_practice"), "0.000000");  // both practice blocks alike
  EXPECT_EQ(scores.At(0, "combined_d_test"), "");
  EXPECT_EQ(scores.At(0, "combined_reason"), "block 18 (IAT MusUpl - NorPls) has no scored trials");
  EXPECT_EQ(scores.At(0, "combined_trials_missing"), std::to_string(4 * 48 - 6));
  const Table participants = ReadTable(dir / "participants.csv");
  EXPECT_EQ(participants.At(0, "combined_d"), "");
  EXPECT_EQ(participants.At(0, "combined_reason"), "block 18 (IAT MusUpl - NorPls) has no scored trials");
  const Table trials = ReadTable(dir / "trials.csv");
  EXPECT_EQ(trials.Column("block"), Strings({"13", "13", "17", "17", "14", "14"}));
}

TEST(Export, BlocksComeInTheOrderOfTheCondition) {
  RecordBuilder r(5);
  for (uint32_t block = 1; block <= 20; ++block) r.Next(block, {{'d', 700}});
  ScratchFolder dir;
  ASSERT_TRUE(Exported(dir / "results.bin", {&r}));
  const Table trials = ReadTable(dir / "trials.csv");
  EXPECT_EQ(trials.Column("block"),
            Strings({"1", "2", "3", "4", "5", "9", "6", "10", "7", "11", "8", "12", "13", "17", "14", "18"}));
  EXPECT_EQ(trials.Column("block_order"),
            Strings({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}));
  EXPECT_EQ(trials.Column("phase"),
            Strings({"practice", "practice", "practice", "practice", "practice", "test", "practice", "test", "practice",
                     "test", "practice", "test", "practice", "test", "practice", "test"}));
  EXPECT_EQ(trials.At(4, "block_kind"), "single-target");
  EXPECT_EQ(trials.At(15, "block_title"), "IAT MusUpl - NorPls");
}

// A whole run: every block of the condition in the program's shuffled
// order, every word answered (every seventh one first wrong). The pairings
// that should come out slower get 300 ms more.
RecordBuilder FullRun(uint32_t condition, uint32_t seed) {
  RecordBuilder r(condition);
  uint32_t state = seed;
  const uint32_t slower[] = {13, 16, 17, 20,  // Muslim with pleasant: combined score positive
                             6, 10,           // MUSLIM or UNPLEASANT: Muslim score positive
                             7, 11};          // NORWEGIAN or PLEASANT: Norwegian score negative
  const uint32_t order[9][16] = {{},
                                 {1, 2, 3, 4, 15, 19, 16, 20, 5, 9, 6, 10, 7, 11, 8, 12},
                                 {2, 1, 3, 4, 13, 17, 14, 18, 7, 11, 8, 12, 5, 9, 6, 10}};
  uint32_t tick = 1000;
  for (uint32_t block : order[condition]) {
    r.StartBlockShuffled(block, state);
    const uint32_t n = L::IatBlock(block - 1).Stimuli;
    const bool slow = std::find(std::begin(slower), std::end(slower), block) != std::end(slower);
    for (uint32_t p = 0; p < n; ++p) {
      const uint32_t s = r.StimulusAt(block, p);
      const char right = r.RightKey(block, s) == 0 ? 'd' : 'k', wrong = right == 'd' ? 'k' : 'd';
      const uint32_t ms = 600 + (s * 37 + p * 11) % 200 + (slow ? 300 : 0);
      if (p % 7 == 3) {
        r.Present(block, p, tick, {{wrong, ms - 150}, {right, ms}});
      } else {
        r.Present(block, p, tick, {{right, ms}});
      }
      tick += 2000;
    }
  }
  return r;
}

TEST(Export, FullRunGivesEveryTrialAndScoresWithTheirSigns) {
  for (uint32_t condition : {1u, 2u}) {
    SCOPED_TRACE(condition);
    ScratchFolder dir;
    const RecordBuilder r = FullRun(condition, 12345 + condition);
    WriteRecords(dir / "results.bin", {&r});
    ASSERT_EQ(RunTool({(dir / "results.bin").string()}).Status, kExitOk);
    const Table trials = ReadTable(dir / "trials.csv");
    ASSERT_EQ(trials.Rows.size(), 4u * 24 + 12 * 48);
    uint32_t errors = 0;
    for (size_t i = 0; i < trials.Rows.size(); ++i) {
      const uint32_t block = std::stoul(trials.At(i, "block"));
      const uint32_t s = std::stoul(trials.At(i, "stimulus"));
      const uint32_t n = L::IatBlock(block - 1).Stimuli;
      // The right key of every row is that of the stimulus's quarter.
      EXPECT_EQ(trials.At(i, "correct_key"), (s / (n / 4)) % 2 == 0 ? "D" : "K") << i;
      EXPECT_NE(trials.At(i, "latency_ms"), "") << i;
      errors += trials.At(i, "first_correct") == "0";
    }
    EXPECT_EQ(errors, 4u * 3 + 12 * 7);  // positions 3, 10, 17, ... of each block
    const Table scores = ReadTable(dir / "scores.csv");
    for (const char* score : {"combined", "muslims", "norwegians"}) {
      EXPECT_EQ(scores.At(0, std::string(score) + "_trials_used"), "192") << score;
      EXPECT_EQ(scores.At(0, std::string(score) + "_trials_missing"), "0") << score;
      EXPECT_EQ(scores.At(0, std::string(score) + "_reason"), "") << score;
    }
    EXPECT_GT(std::stod(scores.At(0, "combined_d")), 0.5);
    EXPECT_GT(std::stod(scores.At(0, "muslims_d")), 0.5);
    EXPECT_LT(std::stod(scores.At(0, "norwegians_d")), -0.5);
    EXPECT_EQ(scores.At(0, "fast_flag"), "0");
  }
}

TEST(Export, QuestionnaireAnswersTimesAndTextsAsUtf8) {
  RecordBuilder r(3);
  struct Field {
    const char* Column;
    uint32_t Offset;
    uint32_t Value;
    const char* Expected;
  };
  const Field words[] = {
      {"start_tick", L::StartTick, 0xFFFFF000u, "4294963200"},
      {"save_tick", L::SaveTick, 0x00001000u, "4096"},
      {"stage_x", L::StageRect, 112, "112"},
      {"stage_height", L::StageRect + 12, 600, "600"},
      {"client_left", L::ClientRect, static_cast<uint32_t>(-8), "-8"},
      {"client_bottom", L::ClientRect + 12, 768, "768"},
      {"windows_build", L::Version::BuildNumber, 7601, "7601"},
      {"processors", L::System::NumberOfProcessors, 2, "2"},
      {"condition_time_ms", L::ChooserTime, 3120, "3120"},
      {"introduction_answer", L::IntroAnswer, 999, "999"},
      {"thermo_muslims", L::ThermoMuslimsAnswer, 3, "3"},
      {"thermo_norwegians_time_ms", L::ThermoNorwegiansTime, 4410, "4410"},
      {"semdiff_muslims_good_bad", L::DiffMuslimsAnswers + 4, 6, "6"},
      {"semdiff_norwegians_nice_awful_time_ms", L::DiffNorwegiansTimes + 16, 2345, "2345"},
      {"prejudice_muslims_marriage", L::PrejMuslimsAnswers + 8, 7, "7"},
      {"prejudice_norwegians_relationship_time_ms", L::PrejNorwegiansTimes, 1200, "1200"},
      {"thermo_relative_warm", L::ThermoRelativeAnswers + 4, 11, "11"},
      {"semdiff_relative_awful", L::DiffRelativeAnswers + 36, 5, "5"},
      {"semdiff_relative_beautiful_time_ms", L::DiffRelativeTimes, 1500, "1500"},
      {"prejudice_relative_children", L::PrejRelativeAnswers + 4, 4, "4"},
      {"gender", L::GenderAnswer, 2, "2"},
      {"age_time_ms", L::AgeTime, 5120, "5120"},
      {"norwegian", L::NorwegianAnswer, 2, "2"},
      {"muslim_time_ms", L::MuslimTime, 800, "800"},
      {"job_time_ms", L::JobTime, 9000, "9000"},
      {"english", L::EnglishAnswers, 6, "6"},
      {"campaign", L::CampaignAnswer, 4, "4"},
      {"weekdays_answer", L::WeekdaysAnswers, 0, "0"},
      {"weekdays_tuesday", L::WeekdaysAnswers + 8, 1, "1"},
      {"weekdays_sunday", L::WeekdaysAnswers + 28, 1, "1"},
      {"weekdays_time_ms", L::WeekdaysTime, 7000, "7000"},
      {"goodbye_answer", L::GoodbyeAnswer, 0, "0"},
  };
  for (const Field& f : words) r.SetWord(f.Offset, f.Value);
  r.SetHalf(L::Time::Year, 2024);
  r.SetHalf(L::Time::Month, 3);
  r.SetHalf(L::Time::Day, 5);
  r.SetHalf(L::Time::Hour, 9);
  r.SetHalf(L::Time::Minute, 7);
  r.SetHalf(L::Time::Second, 30);
  r.SetText(L::AgeText, "23");
  r.SetText(L::JobText, "L\xE6rer p\xE5 \xF8ya, \"Sol\"\n20\xB0");

  ScratchFolder dir;
  ASSERT_TRUE(Exported(dir / "results.bin", {&r}));
  const Table p = ReadTable(dir / "participants.csv");
  ASSERT_EQ(p.Rows.size(), 1u);
  for (const Field& f : words) EXPECT_EQ(p.At(0, f.Column), f.Expected) << f.Column;
  ExpectCells(p, {
      {0, "weekdays_monday", "0"},
      {0, "run_ms", "8192"},  // across the wrap of the tick counter
      {0, "start_date", "2024-03-05"},
      {0, "start_time", "09:07:30"},
      {0, "windows_service_pack", "Service Pack 1"},
      {0, "age", "23"},
      {0, "job", "L\xC3\xA6rer p\xC3\xA5 \xC3\xB8ya, \"Sol\"\n20\xC2\xB0"},
      {0, "condition", "3"},
  });
}

TEST(Export, FilesAndRecordsAreNumberedInOrder) {
  // Two files of two and three records; conditions 2 to 6 tell them apart,
  // and so does the onset tick of the one trial of each.
  std::vector<RecordBuilder> records;
  for (uint32_t c = 2; c <= 6; ++c) {
    records.emplace_back(c);
    records.back().StartBlock(1);
    records.back().Present(1, 0, 1000 * c, {{'d', 600}});
  }
  ScratchFolder dir;
  fs::create_directories(dir / "pc1");
  fs::create_directories(dir / "pc2");
  const fs::path first = dir / "pc1" / "results.bin", second = dir / "pc2" / "results.bin";
  WriteRecords(first, {&records[0], &records[1]});
  WriteRecords(second, {&records[2], &records[3], &records[4]});
  const RunResult run = RunTool({"-o", dir.Path().string(), first.string(), second.string()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Out.find("5 records"), std::string::npos) << run.Out;

  const std::vector<std::string> participants = Strings({"1", "2", "3", "4", "5"});
  const std::vector<std::string> files = {first.string(), first.string(), second.string(), second.string(),
                                          second.string()};
  const std::vector<std::string> indexes = Strings({"0", "1", "0", "1", "2"});
  const std::vector<std::string> conditions = Strings({"2", "3", "4", "5", "6"});
  for (const char* output : CsvFileNames) {
    const Table t = ReadTable(dir / output);
    EXPECT_EQ(t.Column("participant"), participants) << output;
    EXPECT_EQ(t.Column("file"), files) << output;
    EXPECT_EQ(t.Column("record"), indexes) << output;
    EXPECT_EQ(t.Column("condition"), conditions) << output;
  }
  EXPECT_EQ(ReadTable(dir / "trials.csv").Column("onset_tick"), Strings({"2000", "3000", "4000", "5000", "6000"}));
}

TEST(Export, OutputsGoBesideTheFirstFileAndReplaceEarlierOnes) {
  ScratchFolder dir;
  RecordBuilder r(4);
  WriteRecords(dir / "results.bin", {&r});
  WriteBytes(dir / "trials.csv", "old contents\r\n");
  ASSERT_EQ(RunTool({(dir / "results.bin").string()}).Status, kExitOk);
  ASSERT_EQ(RunTool({(dir / "results.bin").string()}).Status, kExitOk);  // again over its own outputs
  EXPECT_EQ(ReadTable(dir / "trials.csv").Rows.size(), 0u);
  EXPECT_EQ(ReadTable(dir / "participants.csv").Rows.size(), 1u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  std::vector<std::string> expected(std::begin(kSetOutputs), std::end(kSetOutputs));
  expected.push_back("results.bin");
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// Outputs that must stay exactly as they were after a refused run.
void PlaceEarlierOutputs(const ScratchFolder& dir) {
  for (const char* output : kCsvOutputs) WriteBytes(dir / output, std::string("earlier ") + output);
}
void ExpectEarlierOutputsKept(const ScratchFolder& dir) {
  for (const char* output : kCsvOutputs) {
    EXPECT_EQ(ReadBytes(dir / output), std::string("earlier ") + output) << output;
    EXPECT_FALSE(fs::exists(dir / (std::string(output) + ".part"))) << output;
  }
}

TEST(Export, PartialRecordAtTheEndIsReportedAndTheRestExported) {
  struct Case {
    size_t Trailing;
    int Records;
  };
  const Case cases[] = {{1000, 2}, {3, 2}, {25681, 2}, {1000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Trailing);
    ScratchFolder dir;
    RecordBuilder a(1), b(2), cut(3);
    std::vector<const RecordBuilder*> whole;
    if (c.Records == 2) whole = {&a, &b};
    // The start of a record whose write failed.
    const std::string trailing(reinterpret_cast<const char*>(cut.Record().Bytes), c.Trailing);
    WriteRecords(dir / "results.bin", whole, trailing);
    const RunResult run = RunTool({(dir / "results.bin").string()});
    EXPECT_EQ(run.Status, kExitPartialRecord);
    const size_t size = 25682 * c.Records + c.Trailing;
    EXPECT_NE(run.Err.find(std::to_string(size) + " bytes is not a whole number of 25682-byte records"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("partial record of " + std::to_string(c.Trailing) + " bytes from byte " +
                           std::to_string(25682 * c.Records)),
              std::string::npos)
        << run.Err;
    const Table p = ReadTable(dir / "participants.csv");
    EXPECT_EQ(p.Rows.size(), static_cast<size_t>(c.Records));
    if (c.Records == 2) {
      EXPECT_EQ(p.Column("condition"), Strings({"1", "2"}));
    }
    EXPECT_EQ(ReadBytes(dir / "results.bin").size(), size);  // the input is left alone
  }
}

TEST(Export, ForeignFilesAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* Name;
    uint32_t Record;  // which of two records is damaged
    uint32_t Offset, Value;
    const char* Message;
  };
  const Case cases[] = {
      {"condition 0", 0, L::ConditionNumber, 0, "record 0 (byte 0) has condition number 0, not 1 to 8"},
      {"condition 9", 1, L::ConditionNumber, 9, "record 1 (byte 25682) has condition number 9, not 1 to 8"},
      {"skipped chooser", 1, L::ConditionNumber, 999, "record 1 (byte 25682) has condition number 999, not 1 to 8"},
      {"version size 0", 0, L::Version::Size, 0, "record 0 (byte 0) has a version structure of 0 bytes, not 148"},
      {"wide version size", 1, L::Version::Size, 276,
       "record 1 (byte 25682) has a version structure of 276 bytes, not 148"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchFolder dir;
    RecordBuilder records[2] = {RecordBuilder(1), RecordBuilder(2)};
    records[c.Record].SetWord(c.Offset, c.Value);
    RecordBuilder good(3);
    WriteRecords(dir / "good.bin", {&good});
    WriteRecords(dir / "results.bin", {&records[0], &records[1]});
    PlaceEarlierOutputs(dir);
    const RunResult run = RunTool({(dir / "good.bin").string(), (dir / "results.bin").string()});
    EXPECT_EQ(run.Status, kExitRefused);
    EXPECT_NE(run.Err.find("results.bin: not a results file: " + std::string(c.Message)), std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("nothing written"), std::string::npos) << run.Err;
    ExpectEarlierOutputsKept(dir);
  }
}

TEST(Export, ShortForeignFileAndMissingFileAreRefused) {
  ScratchFolder dir;
  WriteBytes(dir / "notes.txt", std::string(500, 'x'));  // "xxxx" is no condition number
  RecordBuilder good(3);
  WriteRecords(dir / "results.bin", {&good});
  PlaceEarlierOutputs(dir);
  const RunResult run = RunTool({(dir / "results.bin").string(), (dir / "notes.txt").string(),
                                 (dir / "missing.bin").string()});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("notes.txt: not a results file: record 0 (byte 0) has condition number 2021161080"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("missing.bin: no such file"), std::string::npos) << run.Err;
  ExpectEarlierOutputsKept(dir);
}

TEST(Export, NeverWritesOverAnInput) {
  ScratchFolder dir;
  RecordBuilder r(2);
  WriteRecords(dir / "trials.csv", {&r});  // a results file with an unlucky name
  const std::string before = ReadBytes(dir / "trials.csv");
  const RunResult run = RunTool({(dir / "trials.csv").string()});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("is one of the results files"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadBytes(dir / "trials.csv"), before);
  EXPECT_FALSE(fs::exists(dir / "participants.csv"));
}

TEST(Export, BadArgumentsAreRefused) {
  ScratchFolder dir;
  RecordBuilder r(2);
  WriteRecords(dir / "results.bin", {&r});
  const std::string input = (dir / "results.bin").string();
  struct Case {
    std::vector<std::string> Args;
    const char* Message;
  };
  const Case cases[] = {
      {{}, "no results file given"},
      {{"-o"}, "-o needs a folder"},
      {{"-x", input}, "unknown option -x"},
      // One missing level is made; two are not.
      {{"-o", (dir / "nowhere" / "deeper").string(), input}, "does not exist"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunTool(c.Args);
    EXPECT_EQ(run.Status, kExitRefused) << c.Message;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(fs::exists(dir / "participants.csv"));
  const RunResult help = RunTool({"--help"});
  EXPECT_EQ(help.Status, kExitOk);
  EXPECT_NE(help.Out.find("usage: iatstudy-export [-o OUTDIR]"), std::string::npos);
}

#ifndef _WIN32
TEST(Export, OutputThatCannotBeWrittenLeavesEarlierOutputs) {
  // Files may grow to 20 kB only, so the writes of trials.csv (about 80 kB
  // for a whole run) fail as on a full disk, while the other two fit.
  ScratchFolder dir;
  const RecordBuilder r = FullRun(1, 7);
  WriteRecords(dir / "results.bin", {&r});
  PlaceEarlierOutputs(dir);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  const rlimit small{20000, previous.rlim_max};
  void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunResult run = RunTool({(dir / "results.bin").string()});
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(run.Status, kExitWriteFailed);
  EXPECT_NE(run.Err.find((dir / "trials.csv.").string()), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(".part could not be written completely"), std::string::npos) << run.Err;
  ExpectEarlierOutputsKept(dir);
  EXPECT_EQ(Listing(dir.Path()).size(), 4u + 1);  // the earlier set with its statistics and results.bin, nothing else
}
#endif

// A full disk: trials.csv's first write fails and so does every later one,
// the other files' final writes included. The message names the file that
// did not fit, not the first one whose flush failed afterwards.
TEST(Export, FullDiskNamesTheFileThatDidNotFit) {
  ScratchFolder dir;
  const RecordBuilder r = FullRun(1, 7);
  WriteRecords(dir / "results.bin", {&r});
  PlaceEarlierOutputs(dir);
  // The lock's text is the first write; trials.csv's buffer fills first.
  file_faults::Arm(file_faults::Op::Write, 2, file_faults::Action::FailOnward);
  const RunResult run = RunTool({(dir / "results.bin").string()});
  file_faults::Disarm();
  EXPECT_EQ(run.Status, kExitWriteFailed);
  EXPECT_NE(run.Err.find(Utf8Name(dir / "trials.csv.")), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("participants.csv."), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("scores.csv."), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("nothing written"), std::string::npos) << run.Err;
  ExpectEarlierOutputsKept(dir);
  EXPECT_EQ(Listing(dir.Path()).size(), 5u) << "results.bin and the earlier set, nothing else";
}

// One export takes at most 4,096 files; one more is refused before anything
// is read or written, and the message says so.
TEST(Export, MoreInputFilesThanOneExportTakesAreRefused) {
  ScratchFolder dir;
  const RecordBuilder r(2);
  WriteRecords(dir / "results.bin", {&r});
  for (const size_t files : {size_t{4096}, size_t{4097}}) {
    SCOPED_TRACE(files);
    const std::vector<std::string> args(files, (dir / "results.bin").string());
    const RunResult run = RunTool(args);
    if (files == 4096) {
      EXPECT_EQ(run.Status, kExitOk) << run.Err.substr(0, 300);
      fs::remove(dir / "participants.csv");
      fs::remove(dir / "trials.csv");
      fs::remove(dir / "scores.csv");
      fs::remove(dir / "psychometrics.csv");
      fs::remove(dir / "datapackage.json");
      fs::remove(dir / "manifest.txt");
      continue;
    }
    EXPECT_EQ(run.Status, kExitRefused);
    EXPECT_NE(run.Err.find("more than 4096 results files"), std::string::npos) << run.Err;
    EXPECT_TRUE(run.Err.ends_with("nothing written\n")) << run.Err;
    EXPECT_EQ(Listing(dir.Path()).size(), 1u);
  }
}

TEST(DataDictionary, DocumentsEveryColumn) {
  ScratchFolder dir;
  const RecordBuilder record = ConditionOneRecord();
  ASSERT_TRUE(Exported(dir / "results.bin", {&record}));
  const std::string dictionary = ReadBytes(fs::path(IATSTUDY_SOURCE_DIR) / "docs" / "data-dictionary.md");
  ASSERT_FALSE(dictionary.empty());
  for (const char* output : CsvFileNames) {
    const Table t = ReadTable(dir / output);
    EXPECT_GT(t.Header.size(), 4u);
    for (const std::string& column : t.Header) {
      EXPECT_NE(dictionary.find("`" + column + "`"), std::string::npos) << output << ": " << column;
    }
  }
  // psychometrics.csv: its columns and every statistic it names.
  const Table statistics = ReadTable(dir / "psychometrics.csv");
  for (const std::string& column : statistics.Header) {
    EXPECT_NE(dictionary.find("`" + column + "`"), std::string::npos) << column;
  }
  size_t correlations = 0;
  for (const std::string& statistic : statistics.Column("statistic")) {
    // r_ and an index column, or its p (p_r_): the index is documented with participants.csv.
    const std::string documented = statistic.starts_with("r_")     ? statistic.substr(2)
                                   : statistic.starts_with("p_r_") ? statistic.substr(4)
                                                                   : statistic;
    correlations += statistic.starts_with("r_");
    EXPECT_NE(dictionary.find("`" + documented + "`"), std::string::npos) << statistic;
  }
  EXPECT_EQ(correlations, 3u * kIndexCount);
}

}  // namespace
