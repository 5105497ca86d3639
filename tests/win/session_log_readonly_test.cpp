// The lab program in a folder that refuses every write: no session log, no
// copy, and the run goes on screen after screen as before. The read-only
// file system comes from tests/save-mounts.sh (it needs root), which passes
// its path in the environment; without it the test is skipped.
#include <string>
#include <vector>

#include "program_process.h"

namespace {

std::string ReadOnlyFolder() {
  char value[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableA("IATSTUDY_TEST_READONLY_FOLDER", value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? value : "";
}

bool FolderIsEmpty(const std::string& folder) {
  WIN32_FIND_DATAA found{};
  const winapi::FindHandle search(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!search) return true;
  do
    if (found.cFileName[0] != '.') return false;
  while (FindNextFileA(search.Get(), &found));
  return true;
}

std::string ShownText(HWND window) {
  const std::vector<HWND> children = VisibleChildren(window);
  return children.size() == 1 ? TextOf(children[0]) : "";
}

TEST(LabProgramReadOnlyFolder, NoLogAndTheRunGoesOn) {
  const std::string folder = ReadOnlyFolder();
  if (folder.empty()) GTEST_SKIP() << "no read-only folder: run the program through tests/save-mounts.sh";
  ASSERT_TRUE(FolderIsEmpty(folder));
  Program program;
  StartLab(program, folder);
  ChooseConditionThree(program);
  // Two screens skipped, each ending with the copy and the log refused.
  for (int screen = 0; screen < 2; ++screen) {
    const std::string before = ShownText(program.window);
    ClickScreen(Background(program.window), /*ctrl=*/true);
    ASSERT_TRUE(WaitFor([&] { const std::string now = ShownText(program.window); return !now.empty() && now != before; },
                        5000))
        << "no screen followed screen " << screen;
  }
  EXPECT_EQ(WaitForSingleObject(program.process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program ended";
  EXPECT_TRUE(FolderIsEmpty(folder));
  ClickScreen(Background(program.window), /*ctrl=*/true, /*alt=*/true);
  ASSERT_EQ(WaitForSingleObject(program.process.hProcess, 10000), WAIT_OBJECT_0) << "the program did not end";
  DWORD code = 12345;
  GetExitCodeProcess(program.process.hProcess, &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
