#pragma once
// Starting the real programs from a test process, as a lab PC starts them.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "harness.h"
#include "winapi/handles.h"

// The two handles CreateProcess gives, closed together.
struct ProcessHandles {
  explicit ProcessHandles(const PROCESS_INFORMATION& started) : Process(started.hProcess), Thread(started.hThread) {}
  winapi::Handle Process;
  winapi::Handle Thread;
};

// A started program; one still running at the end of a test is ended.
struct Program {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;

  ~Program() {
    const ProcessHandles handles(process);
    if (handles.Process && WaitForSingleObject(handles.Process.Get(), 0) == WAIT_TIMEOUT)
      TerminateProcess(handles.Process.Get(), 99);
  }
};

// The exit code of a program that ends by itself within 10 s.
inline DWORD ExitCodeAfterExit(Program& program) {
  const WaitStep step("the program's end", 10000);
  EXPECT_EQ(WaitForSingleObject(program.process.hProcess, 10000), WAIT_OBJECT_0) << "the program did not end";
  DWORD code = 12345;
  GetExitCodeProcess(program.process.hProcess, &code);
  return code;
}

// The build folder: the test programs live in its tests/ folder.
inline std::string BuildFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  folder.resize(folder.find_last_of("\\/"));             // .../build/tests
  return folder.substr(0, folder.find_last_of("\\/"));  // .../build
}

// The names of the files of a folder that begin with `prefix`.
inline std::vector<std::string> FilesStartingWith(const std::string& folder, const char* prefix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  const winapi::FindHandle search(FindFirstFileA((folder + "\\" + prefix + "*").c_str(), &found));
  if (!search) return names;
  do names.emplace_back(found.cFileName);
  while (FindNextFileA(search.Get(), &found));
  return names;
}

// The copies of runs in progress and any temporary file of theirs.
inline std::vector<std::string> IncompleteFiles(const std::string& folder) {
  return FilesStartingWith(folder, "incomplete-");
}

// A working folder without results files or copies of earlier runs.
inline std::string FreshWorkFolder(const char* name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  DeleteFileA((folder + "\\results.bin").c_str());
  DeleteFileA((folder + "\\results.txt").c_str());
  for (const std::string& copy : IncompleteFiles(folder)) DeleteFileA((folder + "\\" + copy).c_str());
  return folder;
}

inline bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The whole file, or "" when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  const winapi::Handle file(CreateFileA(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
  if (!file) return "";
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// Polls without dispatching: the program under test runs in its own process.
inline bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs,
                    std::source_location where = std::source_location::current()) {
  const WaitStep step("WaitFor", timeoutMs, where);
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

// The real lab program and its windows, seen from the test process.

inline std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The text of a message box (its static control), however long.
inline std::string MessageBoxText(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    std::string text(static_cast<size_t>(GetWindowTextLengthA(child)) + 1, '\0');
    if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextA(child, text.data(), static_cast<int>(text.size())) > 0) {
      text.resize(text.find('\0'));
      return text;
    }
  }
  return {};
}

inline std::vector<HWND> VisibleChildren(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (IsWindowVisible(child)) children.push_back(child);
  return children;
}

// The visible top-level windows of the process with this class.
inline std::vector<HWND> WindowsOf(DWORD processId, const char* className) {
  struct Search {
    DWORD ProcessId;
    const char* ClassName;
    std::vector<HWND> Found;
  } search{processId, className, {}};
  EnumWindows(
      [](HWND window, LPARAM lParam) -> BOOL {
        Search& s = *reinterpret_cast<Search*>(lParam);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        char name[32] = {};
        GetClassNameA(window, name, sizeof name);
        if (owner == s.ProcessId && std::string(name) == s.ClassName && IsWindowVisible(window))
          s.Found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

inline HWND WindowOf(DWORD processId, const char* className) {
  const std::vector<HWND> windows = WindowsOf(processId, className);
  return windows.empty() ? nullptr : windows.front();
}

inline void StartLab(Program& program, const std::string& workFolder) {
  const std::string exe = BuildFolder() + "\\iatstudy-lab.exe";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  ASSERT_TRUE(CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, workFolder.c_str(), &startup,
                             &program.process))
      << exe;
  const DWORD id = program.process.dwProcessId;
  ASSERT_TRUE(WaitFor([&] { return (program.window = WindowOf(id, "BGWIN")) != nullptr; }, 10000));
  // The chooser: the question and the options "1" to "8".
  ASSERT_TRUE(WaitFor([&] { return VisibleChildren(program.window).size() == 9; }, 10000)) << "no condition chooser";
}

inline bool ShowsGeneralIntroduction(HWND window) {
  const std::vector<HWND> children = VisibleChildren(window);
  return children.size() == 1 && TextOf(children[0]).rfind("Dear participant", 0) == 0;
}

// Chooses condition 3 and waits for its first screen. A click in the
// program's first second or so can be lost on Wine, so it is repeated until
// the chooser has taken one.
inline void ChooseConditionThree(Program& program) {
  for (int attempt = 0; attempt < 5 && !ShowsGeneralIntroduction(program.window); ++attempt) {
    const std::vector<HWND> children = VisibleChildren(program.window);
    if (children.size() == 9) ClickControl(children[3]);  // option "3"
    WaitFor([&] { return ShowsGeneralIntroduction(program.window); }, 1500);
  }
  ASSERT_TRUE(ShowsGeneralIntroduction(program.window)) << "condition 3 did not start with the general introduction";
}

// A point of the program's background, away from every control.
inline POINT Background(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT p{client.right - 5, client.bottom / 2};
  ClientToScreen(window, &p);
  return p;
}
