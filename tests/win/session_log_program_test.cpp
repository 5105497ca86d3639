// The session log of the real lab program, driven from outside with real
// input: a killed run keeps its log up to the last finished screen, a run
// ended on purpose leaves none.
#include <string>
#include <vector>

#include "program_process.h"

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

TEST(LabProgramSessionLog, CtrlAltClickEndsTheRunAndItsLogGoes) {
  Program program;
  const std::string folder = StartRun(program, "iatstudy-log-ended");
  ASSERT_EQ(SessionLogs(folder).size(), 1u) << "no log once the condition was chosen";
  ClickScreen(Background(program.window), /*ctrl=*/true, /*alt=*/true);
  ASSERT_EQ(WaitForSingleObject(program.process.hProcess, 10000), WAIT_OBJECT_0) << "the program did not end";
  EXPECT_TRUE(SessionLogs(folder).empty()) << "a run ended on purpose left its log";
  EXPECT_TRUE(IncompleteFiles(folder).empty());
}

}  // namespace
