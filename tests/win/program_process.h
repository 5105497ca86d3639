#pragma once
// Starting the real programs from a test process, as a lab PC starts them.
#include <windows.h>

#include <functional>
#include <string>

// A started program; one still running at the end of a test is ended.
struct Program {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;

  ~Program() {
    if (process.hProcess == nullptr) return;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
};

// The build folder: the test programs live in its tests/ folder.
inline std::string BuildFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  folder.resize(folder.find_last_of("\\/"));             // .../build/tests
  return folder.substr(0, folder.find_last_of("\\/"));  // .../build
}

// A working folder without results files.
inline std::string FreshWorkFolder(const char* name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  DeleteFileA((folder + "\\results.bin").c_str());
  DeleteFileA((folder + "\\results.txt").c_str());
  return folder;
}

inline bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Polls without dispatching: the program under test runs in its own process.
inline bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}
