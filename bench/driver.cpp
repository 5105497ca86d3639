// Drives the real iatstudy-lab.exe from outside, as a participant and an
// experimenter would, and measures it: a Windows console program started in
// the same Wine virtual desktop as the study.
//
//   bench_driver startup <program.exe> <folder> <starts>
//       starts the program <starts> times (after one start not counted) and
//       prints the time from CreateProcess until the chooser is painted
//   bench_driver run <program.exe> <folder> <condition> <trials> <log>
//       takes one run from start to exit: picks the condition, closes every
//       instruction box with the space bar, sorts IAT words with D and K until
//       <trials> trials are done, skips every other screen with Ctrl+click,
//       and logs every injected key with its tick
//   bench_driver report <results.bin> <log>
//       prints the IAT and footprint rows from the run's record and log
//
// Rows go to standard output in the Markdown of bench/stats.h; lines that
// start with "note:" explain them.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/iat_content.h"
#include "drivers/synthetic_input.h"
#include "iat_timing.h"
#include "stats.h"
#include "wine_clock.h"

namespace {

constexpr DWORD kTrialGapMs = 500;
constexpr DWORD kBlockDelayMs = 2000;
constexpr DWORD kScreenTimeoutMs = 15000;

// The study started last; a failing run does not leave it behind.
HANDLE StudyProcess = nullptr;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_driver: %s\n", what.c_str());
  if (StudyProcess != nullptr) TerminateProcess(StudyProcess, 3);
  std::exit(2);
}

template <typename Done>
bool WaitFor(Done done, DWORD timeoutMs, DWORD pollMs = 1) {
  const DWORD start = FreshTick();
  while (!done()) {
    if (FreshTick() - start > timeoutMs) return false;
    Sleep(pollMs);
  }
  return true;
}

// ---- The study process and its windows ----

struct Study {
  PROCESS_INFORMATION Process{};
  HWND Main = nullptr;
  SIZE_T PeakWorkingSet = 0;
  SIZE_T PeakPrivate = 0;
};

void Start(Study& study, const char* program, const char* folder) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string commandLine = std::string("\"") + program + "\"";
  if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                      &study.Process))
    Fail(std::string("cannot start ") + program);
  StudyProcess = study.Process.hProcess;
  study.Main = nullptr;
}

bool Exited(const Study& study) { return WaitForSingleObject(study.Process.hProcess, 0) == WAIT_OBJECT_0; }

DWORD OwnerOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

HWND FindMain(const Study& study) {
  HWND window = nullptr;
  while ((window = FindWindowExA(nullptr, window, "BGWIN", nullptr)) != nullptr)
    if (OwnerOf(window) == study.Process.dwProcessId) return window;
  return nullptr;
}

void SampleMemory(Study& study) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(study.Process.hProcess, &counters, sizeof counters)) return;
  study.PeakWorkingSet = std::max(study.PeakWorkingSet, counters.PeakWorkingSetSize);
  study.PeakPrivate = std::max(study.PeakPrivate, counters.PeakPagefileUsage);
}

// The window's text as the system keeps it: for another process's window no
// message is sent, so reading it does not wake the study's thread.
std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

struct Control {
  HWND Window;
  std::string Class;
  std::string Text;
  bool Visible;
  RECT Rect;  // screen coordinates
};

std::vector<Control> Controls(HWND main) {
  std::vector<Control> controls;
  for (HWND child = GetWindow(main, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    Control c{child, ClassOf(child), TextOf(child), IsWindowVisible(child) != FALSE, {}};
    GetWindowRect(child, &c.Rect);
    controls.push_back(c);
  }
  return controls;
}

struct DialogSearch {
  DWORD Pid;
  HWND Found;
};

// A message box or other dialog of the study on the screen.
HWND FindDialog(const Study& study) {
  DialogSearch search{study.Process.dwProcessId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<DialogSearch*>(param);
        if (OwnerOf(window) != s.Pid || !IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
        s.Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// ---- Input, through SendInput like a person's ----

void PressKey(WORD vk) {
  INPUT inputs[2] = {KeyInput(vk, false), KeyInput(vk, true)};
  SendInput(2, inputs, sizeof(INPUT));
}

// A click is sent only once the cursor stands where it was sent.
void Click(POINT at, bool ctrl) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    INPUT move = MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, at);
    SendInput(1, &move, sizeof(INPUT));
    Sleep(20);
    POINT cursor{};
    GetCursorPos(&cursor);
    if (cursor.x == at.x && cursor.y == at.y) break;
  }
  INPUT inputs[4];
  UINT n = 0;
  if (ctrl) inputs[n++] = KeyInput(VK_CONTROL, false);
  inputs[n++] = MouseInput(MOUSEEVENTF_LEFTDOWN);
  inputs[n++] = MouseInput(MOUSEEVENTF_LEFTUP);
  if (ctrl) inputs[n++] = KeyInput(VK_CONTROL, true);
  SendInput(n, inputs, sizeof(INPUT));
}

POINT CentreOf(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The operator's skip: Ctrl+click on the background, in the corner outside
// the layout area where no control lies.
void SkipScreen(HWND main) {
  POINT corner{4, 4};
  ClientToScreen(main, &corner);
  Click(corner, /*ctrl=*/true);
}

// ---- The start-up figure ----

bool ChooserPainted(HWND main) {
  int options = 0;
  for (const Control& c : Controls(main))
    if (c.Class == "Button" && c.Visible && c.Text.size() == 1 && c.Text[0] >= '1' && c.Text[0] <= '8') ++options;
  if (options < 8) return false;
  // The screen is built and painted inside one timer call; the study answers
  // a sent message only once that call has returned.
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
}

int StartupCommand(const char* program, const char* folder, int starts) {
  std::vector<double> samples;
  for (int i = 0; i <= starts; ++i) {
    Study study;
    const double begin = PreciseMs();
    Start(study, program, folder);
    HWND main = nullptr;
    const bool painted = WaitFor(
        [&] {
          if (main == nullptr) main = FindMain(study);
          return main != nullptr && ChooserPainted(main);
        },
        30000);
    const double end = PreciseMs();
    if (!painted) Fail(std::string("the chooser of ") + program + " did not appear");
    if (i > 0) samples.push_back(end - begin);  // the first start only warms the caches
    PostMessageA(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(study.Process.hProcess, 10000) != WAIT_OBJECT_0) Fail("the program did not close");
    DWORD code = 1;
    GetExitCodeProcess(study.Process.hProcess, &code);
    if (code != 0) Fail("the program ended with a non-zero exit code");
    CloseHandle(study.Process.hProcess);
    CloseHandle(study.Process.hThread);
  }
  PrintRow("Start-up: process start to chooser painted", Summarize(samples), kNoLimit);
  return 0;
}

// ---- The driven run ----

// The category of a word, named as the labels name it ("MUSLIM"), as a
// participant learns it from the introduction screen.
const char* CategoryOf(const std::string& word) {
  for (int c = 0; c < 4; ++c)
    for (const char* w : iat_content::Words[c])
      if (word == w) return iat_content::CategoryLabel(static_cast<iat_content::Category>(c));
  return nullptr;
}

// A label names its categories one per line ("MUSLIM\nor\nPLEASANT").
bool LabelNames(const std::string& label, const char* category) {
  size_t start = 0;
  while (start <= label.size()) {
    size_t end = label.find('\n', start);
    if (end == std::string::npos) end = label.size();
    if (label.compare(start, end - start, category) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct IatScreen {
  HWND Stimulus = nullptr;
  std::string LeftLabel, RightLabel;
};

bool IsIatScreen(const std::vector<Control>& controls) {
  for (const Control& c : controls)
    if (c.Text.rfind("Press \"D\" if:", 0) == 0) return true;
  return false;
}

// The labels are the two texts under the headers; the stimulus line is the
// widest control that starts blank.
IatScreen ReadIatScreen(const std::vector<Control>& controls) {
  IatScreen screen;
  std::vector<const Control*> labels;
  LONG widest = -1;
  for (const Control& c : controls) {
    if (c.Text == " ") {
      if (c.Rect.right - c.Rect.left > widest) {
        widest = c.Rect.right - c.Rect.left;
        screen.Stimulus = c.Window;
      }
    } else if (c.Text.rfind("Press \"", 0) != 0) {
      labels.push_back(&c);
    }
  }
  if (labels.size() != 2 || screen.Stimulus == nullptr) Fail("the IAT screen is not as expected");
  if (labels[1]->Rect.left < labels[0]->Rect.left) std::swap(labels[0], labels[1]);
  screen.LeftLabel = labels[0]->Text;
  screen.RightLabel = labels[1]->Text;
  return screen;
}

// 'D' or 'K' for a word under the block's labels; "(anything else)" takes
// whatever the left label does not name.
WORD RightKey(const IatScreen& screen, const std::string& word) {
  const char* category = CategoryOf(word);
  if (category == nullptr) Fail("unknown word \"" + word + "\"");
  if (LabelNames(screen.LeftLabel, category)) return 'D';
  if (LabelNames(screen.RightLabel, category) || screen.RightLabel == "(anything else)") return 'K';
  Fail("no label names \"" + word + "\"");
}

// Reaction times of a quick participant, 150 to 349 ms, the same every run.
DWORD NextReactionMs() {
  static uint32_t state = 12345;
  state = state * 1103515245u + 12345u;
  return 150 + (state >> 16) % 200;
}

struct Run {
  Study Study;
  FILE* Log = nullptr;
  int DrivenBlocks = 0;
  int DrivenTrials = 0;
  int WantedTrials = 0;
  int Screens = 0;
};

// A control's text for the log: its start, on one line.
std::string OneLine(std::string text) {
  text = text.substr(0, 40);
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

// Injects one key and logs it with the tick just before and just after.
void InjectKey(Run& run, int position, const std::string& word, DWORD seen, WORD vk, bool right) {
  const DWORD before = FreshTick();
  PressKey(vk);
  const DWORD after = FreshTick();
  std::fprintf(run.Log, "key\t%d\t%d\t%s\t%lu\t%c\t%d\t%lu\t%lu\n", run.DrivenBlocks, position, word.c_str(), seen,
               static_cast<char>(vk), right ? 1 : 0, before, after);
}

// Sorts every word of the block until its controls are gone.
void DriveBlock(Run& run, const IatScreen& screen) {
  std::fprintf(run.Log, "block\t%d\t%s\t%s\n", run.DrivenBlocks, OneLine(screen.LeftLabel).c_str(),
               OneLine(screen.RightLabel).c_str());
  Sleep(kBlockDelayMs - 100);
  for (int position = 0;; ++position) {
    std::string word;
    const bool shown = WaitFor(
        [&] {
          if (!IsWindow(screen.Stimulus)) return true;
          word = TextOf(screen.Stimulus);
          return !word.empty() && word != " ";
        },
        kScreenTimeoutMs);
    if (!shown) Fail("no word appeared");
    if (!IsWindow(screen.Stimulus)) break;  // the block has ended
    const DWORD seen = FreshTick();
    const WORD right = RightKey(screen, word);
    Sleep(NextReactionMs());
    // Every eighth trial starts with the wrong key, so corrections are timed too.
    if (run.DrivenTrials % 8 == 3) {
      InjectKey(run, position, word, seen, right == 'D' ? 'K' : 'D', false);
      Sleep(NextReactionMs() / 2);
    }
    InjectKey(run, position, word, seen, right, true);
    if (!WaitFor([&] { return !IsWindow(screen.Stimulus) || TextOf(screen.Stimulus).empty(); }, 3000))
      Fail("the right key for \"" + word + "\" was not taken");
    ++run.DrivenTrials;
    if (position % 8 == 0) SampleMemory(run.Study);
    Sleep(kTrialGapMs - 50);
  }
  ++run.DrivenBlocks;
}

void HandleIatScreen(Run& run) {
  HWND box = nullptr;
  if (!WaitFor([&] { return (box = FindDialog(run.Study)) != nullptr; }, kScreenTimeoutMs))
    Fail("the instruction box did not appear");
  if (TextOf(box) != "Instruction") Fail("unexpected dialog \"" + TextOf(box) + "\"");
  const IatScreen screen = ReadIatScreen(Controls(run.Study.Main));
  // As the box says: start by pressing the space bar.
  PressKey(VK_SPACE);
  if (!WaitFor([&] { return !IsWindow(box); }, 3000)) Fail("the space bar did not close the instruction box");
  if (run.DrivenTrials >= run.WantedTrials) {
    SkipScreen(run.Study.Main);
    std::fprintf(run.Log, "skipped-block\n");
    return;
  }
  DriveBlock(run, screen);
}

bool AnyExists(const std::vector<Control>& controls) {
  for (const Control& c : controls)
    if (IsWindow(c.Window)) return true;
  return false;
}

// Waits for the next screen: once every control of the one handled before is
// gone and new ones exist, a message sent to the study returns only after the
// call that builds the screen has returned, so the screen is then complete.
std::vector<Control> NextScreenControls(Run& run, const std::vector<Control>& previous) {
  std::vector<Control> controls;
  WaitFor(
      [&] {
        if (Exited(run.Study)) return true;
        if (HWND box = FindDialog(run.Study); box != nullptr && TextOf(box) != "Instruction")
          Fail("the study shows a message: \"" + TextOf(box) + "\"");
        if (AnyExists(previous)) return false;
        controls = Controls(run.Study.Main);
        return !controls.empty();
      },
      kScreenTimeoutMs * 4, 5);
  if (controls.empty()) return controls;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(run.Study.Main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
  return Controls(run.Study.Main);
}

int RunCommand(const char* program, const char* folder, int condition, int trials, const char* logPath) {
  Run run;
  run.WantedTrials = trials;
  run.Log = std::fopen(logPath, "w");
  if (run.Log == nullptr) Fail(std::string("cannot write ") + logPath);
  const TickSteps busy = MeasureTickSteps(true, 300);
  const TickSteps idle = MeasureTickSteps(false, 300);
  std::fprintf(run.Log, "tick\t%lu\t%lu\t%lu\t%lu\n", busy.Smallest, busy.Largest, idle.Smallest, idle.Largest);

  Start(run.Study, program, folder);
  if (!WaitFor([&] { return (run.Study.Main = FindMain(run.Study)) != nullptr; }, 30000))
    Fail("the study's window did not appear");
  const char option[2] = {static_cast<char>('0' + condition), '\0'};
  HWND chooserOption = nullptr;
  WaitFor(
      [&] {
        for (const Control& c : Controls(run.Study.Main))
          if (c.Class == "Button" && c.Visible && c.Text == option) chooserOption = c.Window;
        return chooserOption != nullptr;
      },
      kScreenTimeoutMs);
  if (chooserOption == nullptr) Fail(std::string("the chooser has no option ") + option);
  RECT rect{};
  GetWindowRect(chooserOption, &rect);
  Click(CentreOf(rect), /*ctrl=*/false);

  std::vector<Control> previous = Controls(run.Study.Main);
  const DWORD runStart = GetTickCount();
  while (!Exited(run.Study)) {
    if (GetTickCount() - runStart > 20 * 60 * 1000) Fail("the run took longer than 20 minutes");
    const std::vector<Control> controls = NextScreenControls(run, previous);
    if (controls.empty()) break;  // the program has ended
    SampleMemory(run.Study);
    ++run.Screens;
    previous = controls;
    std::fprintf(run.Log, "screen\t%d\t%zu\t%s\n", run.Screens, controls.size(), OneLine(controls.back().Text).c_str());
    if (IsIatScreen(controls)) {
      HandleIatScreen(run);
    } else {
      SkipScreen(run.Study.Main);
    }
  }
  if (WaitForSingleObject(run.Study.Process.hProcess, 15000) != WAIT_OBJECT_0) Fail("the program did not end");
  DWORD code = 1;
  GetExitCodeProcess(run.Study.Process.hProcess, &code);
  std::fprintf(run.Log, "memory\t%zu\t%zu\n", run.Study.PeakWorkingSet, run.Study.PeakPrivate);
  std::fprintf(run.Log, "run\t%d\t%d\t%d\t%lu\n", run.Screens, run.DrivenBlocks, run.DrivenTrials, code);
  std::fclose(run.Log);
  std::printf("note: the driven run showed %d screens, sorted %d words in %d IAT blocks, exit code %lu\n", run.Screens,
              run.DrivenTrials, run.DrivenBlocks, code);
  return code == 0 ? 0 : 2;
}

// ---- The report of a driven run ----

struct RunLog {
  std::vector<InjectedKey> Keys;
  TickSteps Busy{}, Idle{};
  SIZE_T PeakWorkingSet = 0, PeakPrivate = 0;
  int Screens = 0, Blocks = 0, Trials = 0;
};

RunLog ReadLog(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) Fail(std::string("cannot read ") + path);
  RunLog log;
  char line[1024];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned block, position, right;
    unsigned long seen, before, after, a, b, c, d;
    char word[64], key;
    unsigned long long ws, priv;
    if (std::sscanf(line, "key\t%u\t%u\t%63s\t%lu\t%c\t%u\t%lu\t%lu", &block, &position, word, &seen, &key, &right,
                    &before, &after) == 8)
      log.Keys.push_back({block, position, right == 1, static_cast<uint32_t>(before), static_cast<uint32_t>(seen)});
    else if (std::sscanf(line, "tick\t%lu\t%lu\t%lu\t%lu", &a, &b, &c, &d) == 4)
      log.Busy = {a, b}, log.Idle = {c, d};
    else if (std::sscanf(line, "memory\t%llu\t%llu", &ws, &priv) == 2)
      log.PeakWorkingSet = ws, log.PeakPrivate = priv;
    else if (std::sscanf(line, "run\t%d\t%d\t%d", &log.Screens, &log.Blocks, &log.Trials) == 3) {
    }
  }
  std::fclose(file);
  return log;
}

bool ReadLastRecord(const char* path, ResultsRecord& record) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  const bool whole = size >= static_cast<long>(sizeof record) && size % sizeof record == 0;
  if (whole) {
    std::fseek(file, size - static_cast<long>(sizeof record), SEEK_SET);
    if (std::fread(record.Bytes, sizeof record, 1, file) != 1) return std::fclose(file), false;
  }
  std::fclose(file);
  return whole;
}

std::string Megabytes(SIZE_T bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

int ReportCommand(const char* resultsPath, const char* logPath) {
  // A sequence without IAT blocks or without the saving step leaves the IAT
  // rows empty; the rest of the report still stands.
  static ResultsRecord record;
  if (!ReadLastRecord(resultsPath, record)) {
    std::memset(record.Bytes, 0, sizeof record.Bytes);
    std::printf("note: the run wrote no results record to %s, so the IAT rows are empty\n", resultsPath);
  }
  const RunLog log = ReadLog(logPath);
  const Limit tick{"tick resolution", static_cast<double>(log.Busy.Smallest)};

  const std::vector<ShownBlock> shown = ShownBlocks(record);
  const std::vector<double> excess = InterTrialExcess(record, shown, kTrialGapMs);
  const KeyMatch match = MatchKeys(record, shown, log.Keys);
  PrintRow("Inter-trial interval beyond 500 ms", Summarize(excess), tick);
  PrintRow("Key-to-record: stored key time − injected tick", Summarize(match.KeyToRecord), tick);
  PrintRow("Word seen by the driver − onset tick", Summarize(match.SeenAfterOnset), tick);
  PrintValueRow("Peak working set of the run", Megabytes(log.PeakWorkingSet));
  PrintValueRow("Private memory of the run, largest sample", Megabytes(log.PeakPrivate));

  const Summary e = Summarize(excess), k = Summarize(match.KeyToRecord), w = Summarize(match.SeenAfterOnset);
  std::printf("note: %zu trial pairs from %zu IAT blocks that showed words; the driver sorted %d words in %d blocks\n",
              e.Count, shown.size(), log.Trials, log.Blocks);
  if (e.Count > 0 && k.Count > 0)
    std::printf("note: smallest values: inter-trial excess %s, key-to-record %s, word seen − onset %s\n",
                Ms(e.Min).c_str(), Ms(k.Min).c_str(), Ms(w.Min).c_str());
  std::printf("note: GetTickCount steps: %lu to %lu ms when the process talks to the Wine server between readings, "
              "%lu to %lu ms when it does not\n",
              log.Busy.Smallest, log.Busy.Largest, log.Idle.Smallest, log.Idle.Largest);
  std::printf("note: %u injected keys without a stored trial, %u first keys judged otherwise than injected\n",
              match.Unmatched, match.WrongJudged);
  for (const std::string& f : match.Faults) std::printf("note: disagreement: %s\n", f.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "startup" && argc == 5) return StartupCommand(argv[2], argv[3], std::atoi(argv[4]));
  if (command == "run" && argc == 7)
    return RunCommand(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
  if (command == "report" && argc == 4) return ReportCommand(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: bench_driver startup <program.exe> <folder> <starts>\n"
               "       bench_driver run <program.exe> <folder> <condition> <trials> <log>\n"
               "       bench_driver report <results.bin> <log>\n");
  return 2;
}
