#include "watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "winapi/handles.h"

namespace {

constexpr int kMostSteps = 8;  // nested waits kept for the report
constexpr DWORD kCheckEveryMs = 500;
constexpr UINT kHungExitCode = 124;  // as timeout(1) ends a command

struct Step {
  const char* What;
  DWORD TimeoutMs;
  std::source_location Where;
  DWORD Start;
};

// Where the test program is. Written by the test's thread, read by the
// watchdog's, both under the lock.
struct Place {
  CRITICAL_SECTION Lock;
  char Phase[320];    // the test case running, or what the program does between them
  Step Steps[kMostSteps];
  int Depth = 0;      // waits entered and not yet left; only the outermost kMostSteps are kept
  Step LastLeft{};    // the last wait that returned
  bool AnyLeft = false;
  DWORD LastEvent = 0;  // a test case started or ended, or a wait returned
};
Place place;

// The part of a source path from tests/ on.
const char* Short(const char* path) {
  const char* tests = std::strstr(path, "tests/");
  return tests != nullptr ? tests : path;
}

// `what`, followed by the test case's name when there is one.
void SetPhase(const char* what, const testing::TestInfo* test = nullptr) {
  EnterCriticalSection(&place.Lock);
  if (test != nullptr) {
    std::snprintf(place.Phase, sizeof place.Phase, "%s %s.%s", what, test->test_suite_name(), test->name());
  } else {
    std::snprintf(place.Phase, sizeof place.Phase, "%s", what);
  }
  place.LastEvent = GetTickCount();
  LeaveCriticalSection(&place.Lock);
}

// The innermost kept wait's deadline, or the deadline outside any wait.
DWORD Deadline(const Place& p) {
  if (p.Depth == 0) return p.LastEvent + kHangMs;
  const Step& inner = p.Steps[std::min(p.Depth, kMostSteps) - 1];
  return inner.Start + std::max(kHangMs, inner.TimeoutMs + kHangGraceMs);
}

// Writes the report into `out` when the test program is past its deadline.
bool Overdue(char* out, size_t size) {
  EnterCriticalSection(&place.Lock);
  const DWORD now = GetTickCount();
  const bool overdue = static_cast<LONG>(now - Deadline(place)) > 0;
  if (overdue) {
    int n = std::snprintf(out, size, "\nwatchdog: %s: no progress", place.Phase);
    auto add = [&](const char* format, auto... values) {
      if (n >= 0 && static_cast<size_t>(n) < size) n += std::snprintf(out + n, size - n, format, values...);
    };
    if (place.Depth == 0) {
      add(" for %lu s outside any wait", (now - place.LastEvent) / 1000);
      if (place.AnyLeft)
        add("; the last wait to return was %s at %s:%u", place.LastLeft.What, Short(place.LastLeft.Where.file_name()),
            place.LastLeft.Where.line());
    }
    for (int k = std::min(place.Depth, kMostSteps) - 1; k >= 0; --k) {
      const Step& s = place.Steps[k];
      add("%s %s (timeout %lu ms) at %s:%u, entered %lu s ago", k == std::min(place.Depth, kMostSteps) - 1 ? ", in" : "; within",
          s.What, s.TimeoutMs, Short(s.Where.file_name()), s.Where.line(), (now - s.Start) / 1000);
    }
    add(". The test program is ended as hung.\n");
  }
  LeaveCriticalSection(&place.Lock);
  return overdue;
}

// Reports through the system alone: the hung thread may hold the C
// library's locks.
DWORD WINAPI Watch(void*) {
  char report[2048];
  for (;;) {
    Sleep(kCheckEveryMs);
    if (!Overdue(report, sizeof report)) continue;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), report, static_cast<DWORD>(std::strlen(report)), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kHungExitCode);
  }
}

class PhaseListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    SetPhase("test case", &test);
  }
  void OnTestEnd(const testing::TestInfo& test) override {
    SetPhase("between test cases, after", &test);
  }
  void OnTestProgramEnd(const testing::UnitTest&) override {
    SetPhase("after the last test case, while the test program ends");
  }
};

// Linked into every Win32 test program: watching starts before main.
const bool watching = [] {
  InitializeCriticalSection(&place.Lock);
  SetPhase("before the first test case");
  testing::UnitTest::GetInstance()->listeners().Append(new PhaseListener);
  // The thread runs on once its handle is closed; nothing waits for it.
  const winapi::Handle thread(CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr));
  return static_cast<bool>(thread);
}();

}  // namespace

WaitStep::WaitStep(const char* what, DWORD timeoutMs, std::source_location where) {
  EnterCriticalSection(&place.Lock);
  if (place.Depth < kMostSteps) place.Steps[place.Depth] = {what, timeoutMs, where, GetTickCount()};
  ++place.Depth;
  LeaveCriticalSection(&place.Lock);
}

WaitStep::~WaitStep() {
  EnterCriticalSection(&place.Lock);
  --place.Depth;
  if (place.Depth < kMostSteps) {
    place.LastLeft = place.Steps[place.Depth];
    place.AnyLeft = true;
  }
  place.LastEvent = GetTickCount();
  LeaveCriticalSection(&place.Lock);
}
