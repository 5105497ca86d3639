// The real lab program ended from outside, as a crash or a power cut ends
// it: its incomplete-*.bin holds the record as of the last finished screen.
// Each killed run's copy is kept under the build folder's
// tests/session-copy/ for the checks of the export tool.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/screen_record.h"
#include "engine/sequencer.h"
#include "engine/session_copy.h"
#include "harness.h"
#include "iat/iat_block.h"
#include "program_process.h"
#include "program_steps.h"
#include "results/record_layout.h"

namespace {

namespace L = RecordLayout;

constexpr int kCondition = 3;
constexpr int kFirstIatStep = 4;

// Bytes of the record that may hold something: a range of a finished screen.
struct Range {
  uint32_t From;
  uint32_t Size;
};

ResultsRecord RecordOf(const std::string& bytes) {
  ResultsRecord record{};
  std::copy(bytes.begin(), bytes.end(), record.Bytes);
  return record;
}

struct KeptCopy {
  std::string Path;   // where the export checks find it
  std::string Bytes;  // the whole file
};

// The killed run's copy: the one file the run left, read whole and kept
// where the export checks find it.
KeptCopy TakeCopy(const std::string& folder, const char* keepAs) {
  const std::vector<std::string> files = IncompleteFiles(folder);
  EXPECT_EQ(files.size(), 1u) << "one copy, no temporary file left over";
  if (files.size() != 1) return {};
  const std::string path = folder + "\\" + files[0];
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(bytes.size(), L::RecordSize);
  if (bytes.size() != L::RecordSize) return {};

  char name[kSessionCopyNameSize];
  SessionCopyName(RecordOf(bytes), 1, name);
  EXPECT_EQ(files[0], name) << "named after the run's start";
  EXPECT_FALSE(FileExists(folder + "\\results.bin"));
  EXPECT_FALSE(FileExists(folder + "\\results.txt"));

  // Under its own name: the export knows a run that did not end by it.
  const std::string kept = BuildFolder() + "\\tests\\session-copy";
  CreateDirectoryA(kept.c_str(), nullptr);
  CreateDirectoryA((kept + "\\" + keepAs).c_str(), nullptr);
  const std::string keptPath = kept + "\\" + keepAs + "\\" + files[0];
  EXPECT_TRUE(CopyFileA(path.c_str(), keptPath.c_str(), FALSE)) << keptPath;
  std::printf("killed run's copy kept as %s\n", keptPath.c_str());
  return {keptPath, bytes};
}

// The run's one copy holds a word other than 0 at `offset`.
bool CopyHolds(const std::string& folder, uint32_t offset) {
  const std::vector<std::string> files = IncompleteFiles(folder);
  if (files.size() != 1) return false;
  const std::string bytes = ReadWholeFile(folder + "\\" + files[0]);
  return bytes.size() == L::RecordSize && RecordOf(bytes).Word(offset) != 0;
}

// Every byte from the chooser's time on is 0 outside the finished screens.
void ExpectZeroOutside(const std::string& bytes, const std::vector<Range>& finished) {
  int stray = 0;
  for (uint32_t at = L::ChooserTime; at < L::RecordSize; ++at) {
    const bool inFinished =
        std::any_of(finished.begin(), finished.end(), [at](Range r) { return at >= r.From && at < r.From + r.Size; });
    if (!inFinished && bytes[at] != 0 && stray++ < 5) ADD_FAILURE() << "byte " << at << " of an unfinished screen is set";
  }
  EXPECT_EQ(stray, 0);
}

// participants.csv of iatstudy-export run on the kept copy alone, as a
// column-to-value map of its one row.
std::map<std::string, std::string> Exported(const std::string& keptPath) {
  const std::string out = keptPath.substr(0, keptPath.find_last_of('\\')) + "\\export";
  EXPECT_EQ(RunExport(keptPath, out), 0u) << "the export of " << keptPath;
  const std::vector<CsvRow> rows = CsvRows(out + "\\participants.csv");
  EXPECT_EQ(rows.size(), 1u) << "one participant";
  return rows.empty() ? CsvRow{} : rows[0];
}

const IatBlockRecord& IatStep(int step) {
  return *static_cast<const IatBlockRecord*>(ConditionTable[kCondition][step].Record);
}

uint32_t StimulusCount(const IatBlockRecord& block) {
  uint32_t n = 0;
  while (block.StimulusList[n] != nullptr) ++n;
  return n;
}

// The seven arrays of a block lie back to back from its FirstKey array.
Range BlockArrays(const IatBlockRecord& block) { return {block.FirstKey.Offset, 28 * (StimulusCount(block) + 1)}; }

TEST(KilledRun, InAQuestionnaireScreenLeavesTheFinishedScreens) {
  const std::string folder = FreshWorkFolder("iatstudy-killed-questionnaire");
  Program program;
  StartLab(program, folder);
  ChooseConditionThree(program);
  // The general introduction's Continue comes after its delay.
  ASSERT_TRUE(WaitFor([&] { return VisibleChildren(program.window).size() == 2; }, 10000)) << "no Continue";
  const DWORD revealed = GetTickCount();
  ClickControl(VisibleChildren(program.window)[0]);  // Continue, the screen's first control
  ASSERT_TRUE(WaitFor([&] { return Shows(program.window, "Part 1"); }, 5000)) << "no Part 1 title";
  // Killed once the copy holds the finished introduction.
  ASSERT_TRUE(WaitFor([&] { return CopyHolds(folder, L::IntroTime); }, 5000)) << "the copy lacks the introduction";
  Kill(program);

  const KeptCopy kept = TakeCopy(folder, "killed-in-questionnaire");
  const std::string& bytes = kept.Bytes;
  ASSERT_EQ(bytes.size(), L::RecordSize);
  const ResultsRecord record = RecordOf(bytes);
  EXPECT_EQ(record.Word(L::ConditionNumber), static_cast<uint32_t>(kCondition));
  EXPECT_EQ(record.Word(L::SaveTick), 0u);
  EXPECT_NE(record.Word(L::StartTick), 0u);
  EXPECT_GT(record.Word(L::ChooserTime), 0u);
  EXPECT_EQ(record.Word(L::IntroAnswer), 0u) << "answered with Continue";
  EXPECT_GT(record.Word(L::IntroTime), 4000u) << "Continue came after 5 s";
  EXPECT_LT(record.Word(L::IntroTime), GetTickCount() - revealed + 60000);
  // The title screen being shown has nothing yet, nor has anything later.
  ExpectZeroOutside(bytes, {{L::ChooserTime, 4}, {L::IntroAnswer, 8}});

  // Exported: an incomplete run, the finished screen's answer and time, the
  // screens never reached empty, and no D score.
  std::map<std::string, std::string> row = Exported(kept.Path);
  EXPECT_EQ(row["complete"], "0");
  EXPECT_EQ(row["condition"], "3");
  EXPECT_EQ(row["introduction_answer"], "0");
  EXPECT_EQ(row["introduction_time_ms"], std::to_string(record.Word(L::IntroTime)));
  EXPECT_EQ(row["part1_answer"], "");
  EXPECT_EQ(row["thermo_muslims"], "");
  EXPECT_EQ(row["save_tick"], "");
  EXPECT_EQ(row["combined_d"], "");
  EXPECT_NE(row["combined_reason"].find("not reached"), std::string::npos) << row["combined_reason"];
}

TEST(KilledRun, InAnIatBlockLeavesTheBlocksBeforeIt) {
  const std::string folder = FreshWorkFolder("iatstudy-killed-iat");
  Program program;
  StartLab(program, folder);
  ChooseConditionThree(program);
  SkipToFirstBlock(program);

  // The first block: three words sorted, then skipped.
  constexpr uint32_t kSorted = 3;
  CloseInstruction(program);
  for (uint32_t i = 0; i < kSorted; ++i) SortOneWord(program);
  ClickScreen(Background(program.window), /*ctrl=*/true);
  // The second block: killed after its first word.
  CloseInstruction(program);
  SortOneWord(program);
  Kill(program);

  const KeptCopy kept = TakeCopy(folder, "killed-in-iat-block");
  const std::string& bytes = kept.Bytes;
  ASSERT_EQ(bytes.size(), L::RecordSize);
  const ResultsRecord record = RecordOf(bytes);
  EXPECT_EQ(record.Word(L::ConditionNumber), static_cast<uint32_t>(kCondition));
  for (const uint32_t skipped : {L::IntroAnswer, L::Part1Answer, L::IatIntroAnswer})
    EXPECT_EQ(record.Word(skipped), SKIPPED_ANSWER) << "at " << skipped;

  // The first block as it was skipped: its trial order, and the words sorted.
  const IatBlockRecord& first = IatStep(kFirstIatStep);
  const uint32_t n = StimulusCount(first);
  std::vector<uint32_t> order;
  uint32_t answered = 0;
  for (uint32_t i = 0; i < n; ++i) {
    order.push_back(record.Element(first.TrialOrder, i));
    if (record.Element(first.FirstLatency, i) != 0) ++answered;
  }
  std::sort(order.begin(), order.end());
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(order[i], i) << "the trial order is a permutation";
  EXPECT_EQ(record.Element(first.TrialOrder, n), n);
  EXPECT_EQ(answered, kSorted);

  // The second block, being shown, has nothing: not even its trial order.
  ExpectZeroOutside(bytes, {{L::ChooserTime, 4},
                            {L::IntroAnswer, 8},
                            {L::IatIntroAnswer, 8},
                            {L::Part1Answer, 8},
                            BlockArrays(first)});
  const Range second = BlockArrays(IatStep(kFirstIatStep + 1));
  EXPECT_EQ(bytes.substr(second.From, second.Size), std::string(second.Size, '\0'));

  // Exported: an incomplete run whose skipped screens keep their 999.
  std::map<std::string, std::string> row = Exported(kept.Path);
  EXPECT_EQ(row["complete"], "0");
  EXPECT_EQ(row["part1_answer"], "999");
  EXPECT_EQ(row["iat_intro_answer"], "999");
  EXPECT_EQ(row["thermo_muslims"], "");
  EXPECT_EQ(row["save_tick"], "");
}

}  // namespace
