// The session log of the real lab program, driven from outside with real
// input: a killed run keeps its log up to the last finished screen, a run
// ended on purpose leaves none, and another window taking the front during
// an IAT block is logged with the time away, and exported.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "log_text.h"
#include "program_process.h"
#include "program_steps.h"

namespace {

std::vector<std::string> SessionLogs(const std::string& folder) { return FilesStartingWith(folder, "session-"); }

size_t CountLines(const std::string& text, const std::string& head) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find("\r\n" + head, at)) != std::string::npos; at += 2) ++count;
  return count;
}

std::string OnlyLog(const std::string& folder) {
  const std::vector<std::string> logs = SessionLogs(folder);
  return logs.size() == 1 ? ReadWholeFile(folder + "\\" + logs[0]) : "";
}

void DeleteLogs(const std::string& folder) {
  for (const std::string& name : SessionLogs(folder)) DeleteFileA((folder + "\\" + name).c_str());
}

// A working folder without logs, and the lab program started in it with
// condition 3 chosen.
std::string StartRun(Program& program, const char* name) {
  const std::string folder = FreshWorkFolder(name);
  DeleteLogs(folder);
  StartLab(program, folder);
  ChooseConditionThree(program);
  return folder;
}

TEST(LabProgramSessionLog, AKilledRunKeepsItsLogUpToTheLastFinishedScreen) {
  Program program;
  const std::string folder = StartRun(program, "iatstudy-log-killed");
  ClickScreen(Background(program.window), /*ctrl=*/true);  // skips the introduction
  ASSERT_TRUE(WaitFor([&] { return CountLines(OnlyLog(folder), "screen ") == 2; }, 5000))
      << "the skipped screen was not logged:\n" << OnlyLog(folder);
  TerminateProcess(program.process.hProcess, 3);
  WaitForSingleObject(program.process.hProcess, 5000);

  const std::string log = OnlyLog(folder);
  EXPECT_EQ(log.rfind("iatstudy session log 1\r\nprogram: iatstudy-lab build=lab version=", 0), 0u) << log;
  EXPECT_NE(log.find("\r\nscreen step=0 kind=single-choice "), std::string::npos) << "the chooser:\n" << log;
  EXPECT_NE(log.find(" result=skipped\r\n"), std::string::npos) << log;
  EXPECT_EQ(CountLines(log, "screen "), 2u) << log;
  EXPECT_EQ(CountLines(log, "end "), 0u) << "a killed run has no end line";
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << "the last line is cut";
  DeleteLogs(folder);
}

// ---- Runs ended on purpose: the participant's data are withdrawn ----

struct EndingCase {
  const char* Name;
  void (*End)(Program& program);
};

void CtrlAltClick(Program& program) { ClickScreen(Background(program.window), /*ctrl=*/true, /*alt=*/true); }

void ExitFromTheMenu(Program& program) {
  const HWND menu = OpenMenu(program);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(ClickExit(menu)) << "the menu never took the pointer";
}

class RunEndedOnPurpose : public testing::TestWithParam<EndingCase> {};

TEST_P(RunEndedOnPurpose, EndsTheRunAndItsLogGoes) {
  Program program;
  const std::string folder = StartRun(program, "iatstudy-log-ended");
  ASSERT_EQ(SessionLogs(folder).size(), 1u) << "no log once the condition was chosen";
  GetParam().End(program);
  ASSERT_EQ(WaitForSingleObject(program.process.hProcess, 10000), WAIT_OBJECT_0) << "the program did not end";
  EXPECT_TRUE(SessionLogs(folder).empty()) << "a run ended on purpose left its log";
  EXPECT_TRUE(IncompleteFiles(folder).empty());
}

const EndingCase kEndings[] = {{"CtrlAltClick", CtrlAltClick}, {"ExitFromTheMenu", ExitFromTheMenu}};
INSTANTIATE_TEST_SUITE_P(Endings, RunEndedOnPurpose, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.Name); });

// ---- Another window in front during an IAT block ----

constexpr DWORD kAwayMs = 600;
// The trial of the first block during which the other window has the front.
constexpr uint64_t kAwayPosition = 1;
constexpr uint64_t kSortedWords = 3;

// One run, shared by the log's test and the export's: the first block's first
// word sorted; during the second a window of another program is brought to
// the front from outside and left there for kAwayMs before the study window
// is clicked back into front, and the word is then sorted; the third word
// sorted, the block skipped and the program killed, as a crash ends it.
struct FocusRun {
  bool Done = false;
  std::string Folder;
  std::string Log;
  DWORD SeenAwayMs = 0;   // from the other program's start until the study window was in front again
  std::string Copy;       // the incomplete-*.bin the killed run left
  std::string LogName;
};

void ComeBackFromAnotherWindow(Program& program, FocusRun& run) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION other{};
  char command[] = "notepad.exe";
  const DWORD started = GetTickCount();
  ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &other));
  const ProcessHandles handles(other);
  const bool left = WaitFor([&] { return GetForegroundWindow() != program.window && GetForegroundWindow() != nullptr; },
                            8000);
  Sleep(kAwayMs);
  ClickScreen(Background(program.window));
  const bool back = WaitFor([&] { return GetForegroundWindow() == program.window; }, 5000);
  run.SeenAwayMs = GetTickCount() - started;
  TerminateProcess(handles.Process.Get(), 0);
  ASSERT_TRUE(left) << "the other program never took the front";
  ASSERT_TRUE(back) << "a click did not bring the study window back to the front";
}

void TakeFocusRun(FocusRun& run) {
  Program program;
  run.Folder = StartRun(program, "iatstudy-log-focus");
  SkipToFirstBlock(program);
  CloseInstruction(program);
  SortOneWord(program);
  WaitForWord(program);
  ComeBackFromAnotherWindow(program, run);
  SortShownWord(program);
  SortOneWord(program);
  ClickScreen(Background(program.window), /*ctrl=*/true);
  ASSERT_TRUE(WaitFor([&] { return OnlyLog(run.Folder).find(" kind=iat-block ") != std::string::npos; }, 5000))
      << "the block was not logged:\n" << OnlyLog(run.Folder);
  Kill(program);
  run.Log = OnlyLog(run.Folder);
  const std::vector<std::string> logs = SessionLogs(run.Folder), copies = IncompleteFiles(run.Folder);
  ASSERT_EQ(logs.size(), 1u);
  ASSERT_EQ(copies.size(), 1u);
  run.LogName = logs[0];
  run.Copy = run.Folder + "\\" + copies[0];
  run.Done = !testing::Test::HasFatalFailure();  // a step that failed on the way
}

const FocusRun& RunWithFocusLost() {
  static FocusRun run;
  static bool taken = false;
  if (!taken) {
    taken = true;
    TakeFocusRun(run);
  }
  return run;
}

// The first block's trials, and the focus events of the run.
struct FocusLog {
  std::vector<std::string> Trials;
  std::string Lost, Regained;
  uint64_t AwayUs = 0;  // of every regain
  size_t Losses = 0;
};

FocusLog ReadFocusLog(const std::string& log) {
  FocusLog read;
  const std::vector<std::string> lines = Lines(log);
  read.Trials = LinesStartingWith(lines, "trial ");
  for (const std::string& line : LinesStartingWith(lines, "event ")) {
    const std::string what = Field(line, "what");
    if (what == "focus-lost" && read.Losses++ == 0) read.Lost = line;
    if (what == "focus-regained") {
      if (read.Regained.empty()) read.Regained = line;
      read.AwayUs += Number(line, "away_us");
    }
  }
  return read;
}

TEST(LabProgramSessionLog, AnotherWindowInFrontDuringABlockIsLoggedWithTheTimeAwayAndTheBlockGoesOn) {
  const FocusRun& run = RunWithFocusLost();
  ASSERT_TRUE(run.Done) << "the run did not come to its end";
  const FocusLog log = ReadFocusLog(run.Log);
  ASSERT_FALSE(log.Lost.empty()) << "no focus-lost event:\n" << run.Log;
  ASSERT_FALSE(log.Regained.empty()) << "no focus-regained event:\n" << run.Log;
  // Away for at least the pause the other window had the front, and never
  // longer than this process saw from starting it to having the study back.
  const uint64_t away = Number(log.Regained, "away_us");
  EXPECT_GE(away, (kAwayMs - 100) * 1000u) << log.Regained;
  EXPECT_LE(away, (run.SeenAwayMs + 1000) * 1000u) << log.Regained << "\nseen away for " << run.SeenAwayMs << " ms";
  EXPECT_GE(Number(log.Regained, "qpc"), Number(log.Lost, "qpc"));

  // Every word sorted, the one shown while away too.
  ASSERT_GE(log.Trials.size(), kSortedWords) << run.Log;
  for (size_t position = 0; position < kSortedWords; ++position) {
    const std::string& trial = log.Trials[position];
    EXPECT_EQ(Number(trial, "position"), position) << trial;
    EXPECT_GT(Number(trial, "right_us"), 0u) << "no right key: " << trial;
  }
  const std::string& during = log.Trials[kAwayPosition];
  EXPECT_GT(Number(log.Lost, "qpc"), Number(during, "onset_qpc")) << "lost before the word: " << during;
  EXPECT_LT(Number(log.Regained, "qpc"), Number(during, "right_qpc")) << "regained after its right key: " << during;
  EXPECT_GE(Number(during, "right_us"), away) << "the word stayed on the screen while away: " << during;
  EXPECT_LT(Number(log.Trials[kAwayPosition - 1], "right_qpc"), Number(log.Lost, "qpc"));
  EXPECT_GT(Number(log.Trials[kAwayPosition + 1], "onset_qpc"), Number(log.Regained, "qpc"));
}

// The export of the killed run's copy finds the log beside it.
TEST(LabProgramSessionLog, TheExportCountsTheFocusLostAndMarksTheTrialDuringIt) {
  const FocusRun& run = RunWithFocusLost();
  ASSERT_TRUE(run.Done) << "the run did not come to its end";
  const FocusLog log = ReadFocusLog(run.Log);
  ASSERT_FALSE(log.Regained.empty()) << run.Log;
  const std::string out = run.Folder + "\\export";
  ASSERT_EQ(RunExport(run.Copy, out), 0u) << "the export of " << run.Copy;

  const std::vector<CsvRow> participants = CsvRows(out + "\\participants.csv");
  ASSERT_EQ(participants.size(), 1u);
  const CsvRow& participant = participants[0];
  EXPECT_EQ(participant.count("focus_lost"), 1u) << "no column focus_lost";
  EXPECT_GE(std::atoi(participant.count("focus_lost") ? participant.at("focus_lost").c_str() : "0"), 1);
  EXPECT_EQ(participant.count("session_log") ? participant.at("session_log") : "(none)", run.LogName);
  const long long awayMs = std::atoll(participant.count("focus_lost_ms") ? participant.at("focus_lost_ms").c_str() : "-1");
  EXPECT_LE(std::llabs(awayMs - static_cast<long long>(log.AwayUs / 1000)), 1) << "the log's time away: " << log.AwayUs << " µs";

  // The block's rows: only the word shown while away is marked, and each has
  // its latency on the counter.
  std::map<std::string, CsvRow> block;  // by trial position
  for (const CsvRow& row : CsvRows(out + "\\trials.csv"))
    if (row.count("block") && row.at("block") == "1" && row.count("trial")) block[row.at("trial")] = row;
  ASSERT_GE(block.size(), kSortedWords);
  for (uint64_t position = 0; position < kSortedWords; ++position) {
    ASSERT_EQ(block.count(std::to_string(position)), 1u) << "no row for trial " << position;
    CsvRow& row = block[std::to_string(position)];
    const std::string& trial = log.Trials[position];
    EXPECT_EQ(row["focus_lost_during"], position == kAwayPosition ? "1" : "0") << "trial " << position;
    EXPECT_EQ(row["latency_us"], Field(trial, "right_us")) << trial;
    EXPECT_EQ(row["first_latency_us"], Field(trial, "first_us")) << trial;
  }
}

}  // namespace
