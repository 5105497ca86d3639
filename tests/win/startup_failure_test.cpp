// When the main window cannot be made, the program says so and ends with a
// non-zero exit code instead of running on without a window.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "engine/state.h"
#include "program_process.h"
#include "shell/window.h"

namespace {

constexpr const char* kChildFlag = "--register-twice";

// In the child: the second registration of the window class fails.
void RegisterTwice() {
  InitState();
  CreateMainWindow();
  CreateMainWindow();
  ExitProcess(0);  // not reached when the failure is handled
}

HWND FindErrorBox(DWORD processId) {
  HWND found = nullptr;
  for (HWND w = FindWindowA("#32770", nullptr); w != nullptr; w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == processId) found = w;
  }
  return found;
}

std::string BoxText(HWND box) {
  char text[256] = {};
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (std::strcmp(cls, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0) return text;
  }
  return {};
}

TEST(StartupFailure, ClassRegistrationFailureIsReportedAndEndsTheProcess) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = std::string("\"") + self + "\" " + kChildFlag;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
  const ProcessHandles handles(child);

  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = FindErrorBox(child.dwProcessId)) != nullptr; }, 10000)) << "no message box";
  EXPECT_NE(BoxText(box).find("window class could not be registered"), std::string::npos) << BoxText(box);
  PostMessageA(box, WM_COMMAND, IDOK, 0);

  ASSERT_EQ(WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  EXPECT_NE(code, 0u);
  EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE));
}

}  // namespace

int main(int argc, char** argv) {
  if (std::strstr(GetCommandLineA(), kChildFlag) != nullptr) RegisterTwice();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
