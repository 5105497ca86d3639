#pragma once
// Steps through a run of the real lab program from outside, with real input,
// as an experimenter and a participant take them; and the export tool run on
// what the run left.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "iat/iat_block.h"
#include "program_process.h"

inline void Kill(Program& program) {
  const WaitStep step("Kill", 10000);
  ASSERT_TRUE(TerminateProcess(program.process.hProcess, 1));
  ASSERT_EQ(WaitForSingleObject(program.process.hProcess, 10000), WAIT_OBJECT_0);
}

inline bool Shows(HWND window, const char* textStart) {
  for (HWND child : VisibleChildren(window))
    if (TextOf(child).rfind(textStart, 0) == 0) return true;
  return false;
}

// Ctrl+click skips the screen; the next one has the given text.
inline void SkipTo(Program& program, const char* nextText) {
  ClickScreen(Background(program.window), /*ctrl=*/true);
  ASSERT_TRUE(WaitFor([&] { return Shows(program.window, nextText); }, 5000)) << "no screen \"" << nextText << "\"";
}

// Condition 3 from its first screen to its first IAT block, every screen
// skipped; the block waits behind its instruction box.
inline void SkipToFirstBlock(Program& program) {
  SkipTo(program, "Part 1");
  SkipTo(program, "On the next screens");
  ClickScreen(Background(program.window), /*ctrl=*/true);  // the IAT introduction
}

// Closes the block's instruction box with the spacebar, as the participant does.
inline void CloseInstruction(Program& program) {
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = WindowOf(program.process.dwProcessId, "#32770")) != nullptr; }, 5000))
      << "no instruction box";
  // The spacebar goes to the foreground window: the box, once it is.
  SetForegroundWindow(box);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == box; }, 5000)) << "the box never came to the front";
  PressKey(VK_SPACE);
  ASSERT_TRUE(WaitFor([&] { return WindowOf(program.process.dwProcessId, "#32770") == nullptr; }, 5000));
  WaitFor([&] { return GetForegroundWindow() == program.window; }, 2000);
}

inline std::string Stimulus(Program& program) {
  const std::vector<HWND> children = VisibleChildren(program.window);
  return children.size() == 6 ? TextOf(children[IAT_STIMULUS]) : "";
}

// The red X under the word, as the screen shows it.
inline bool ShowsRedX(Program& program) {
  const std::vector<HWND> children = VisibleChildren(program.window);
  if (children.size() != 6) return false;
  RECT mark{};
  GetWindowRect(children[IAT_ERROR_MARK], &mark);
  const Screenshot shot;
  int red = 0;
  for (int y = mark.top; y < mark.bottom; ++y)
    for (int x = mark.left; x < mark.right; ++x)
      if (shot.At(x, y) == RGB(255, 0, 0)) ++red;
  return red > 30;
}

// The word on the screen, painted in the stimulus control.
inline bool WordPainted(Program& program) {
  const std::vector<HWND> children = VisibleChildren(program.window);
  if (children.size() != 6 || TextOf(children[IAT_STIMULUS]).empty()) return false;
  RECT word{};
  GetWindowRect(children[IAT_STIMULUS], &word);
  const Screenshot shot;
  int dark = 0;
  for (int y = word.top; y < word.bottom; ++y)
    for (int x = word.left; x < word.right; ++x) {
      const COLORREF c = shot.At(x, y);
      if (GetRValue(c) < 64 && GetGValue(c) < 64 && GetBValue(c) < 64) ++dark;
    }
  return dark > 20;
}

// Sorts the word being shown: D first, then K when D brought the red X.
inline void SortShownWord(Program& program) {
  // The first key after the instruction box may reach the program before
  // its window is active again, and be lost: D is given again then.
  bool taken = false;
  for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
    TypeText("d");
    taken = WaitFor([&] { return Stimulus(program).empty() || ShowsRedX(program); }, 1500);
  }
  ASSERT_TRUE(taken) << "D was not taken";
  if (Stimulus(program).empty()) return;
  TypeText("k");
  ASSERT_TRUE(WaitFor([&] { return Stimulus(program).empty(); }, 5000)) << "K did not take the word away";
}

inline void WaitForWord(Program& program) {
  // The text is there a moment before its onset is taken, which follows the
  // word's painting at once; a key stamped before the onset would be dropped.
  ASSERT_TRUE(WaitFor([&] { return WordPainted(program); }, 5000)) << "no word";
}

inline void SortOneWord(Program& program) {
  WaitForWord(program);
  SortShownWord(program);
}

// A real right click on the program's background; returns its open menu.
inline HWND OpenMenu(Program& program) {
  RECT client{};
  GetClientRect(program.window, &client);
  POINT p{client.right * 3 / 4, client.bottom / 2};
  ClientToScreen(program.window, &p);
  RightClickScreen(p);
  HWND menu = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (menu = WindowOf(program.process.dwProcessId, "#32768")) != nullptr; }, 5000))
      << "no menu opened";
  return menu;
}

// "Exit", the last item of the lab menu: false when the menu never took the pointer.
inline bool ClickExit(HWND menu) {
  RECT rect{};
  GetWindowRect(menu, &rect);
  return ClickMenuItemOfProgram(menu, {(rect.left + rect.right) / 2, rect.bottom - 8});
}

// iatstudy-export.exe on one input file, writing into `out`; its exit code.
inline DWORD RunExport(const std::string& input, const std::string& out) {
  CreateDirectoryA(out.c_str(), nullptr);
  std::string command = "\"";  // built piece by piece: GCC 12 warns falsely on "..." + std::string
  command += BuildFolder();
  command += "\\iatstudy-export.exe\" -o \"";
  command += out;
  command += "\" \"";
  command += input;
  command += "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  EXPECT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      << command;
  const ProcessHandles handles(process);
  if (!handles.Process) return 99;
  const WaitStep step("RunExport", 30000);
  EXPECT_EQ(WaitForSingleObject(handles.Process.Get(), 30000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(handles.Process.Get(), &code);
  return code;
}

// The fields of one CSV line; a quoted field may hold commas and "" for a quote.
inline std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else if (c != '\r' || quoted) {
      fields.back() += c;
    }
  }
  return fields;
}

using CsvRow = std::map<std::string, std::string>;

// Every row of a CSV file (no field holds a line break), by column name.
inline std::vector<CsvRow> CsvRows(const std::string& path) {
  std::istringstream lines(ReadWholeFile(path));
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> names = CsvFields(line);
  std::vector<CsvRow> rows;
  while (std::getline(lines, line)) {
    if (line.empty() || line == "\r") continue;
    const std::vector<std::string> fields = CsvFields(line);
    CsvRow& row = rows.emplace_back();
    for (size_t i = 0; i < names.size() && i < fields.size(); ++i) row[names[i]] = fields[i];
  }
  return rows;
}
