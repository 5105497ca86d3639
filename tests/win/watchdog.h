#pragma once
// The watchdog of the Win32 tests: a test that stops moving on (a wait whose
// condition blocks, a modal loop nobody ends, a message sent to a thread that
// waits for us) fails within a minute, saying which test case it was in and
// which wait, instead of hanging until CTest's timeout.
//
// Every wait of the harness marks itself with a WaitStep. A watchdog thread
// ends the test program, with a message on standard error and exit code 124,
// when the innermost wait runs past its own timeout by kHangGraceMs (and at
// least kHangMs), or when kHangMs pass outside any wait, after the last test
// case as well.
#include <windows.h>

#include <source_location>

inline constexpr DWORD kHangMs = 45000;
inline constexpr DWORD kHangGraceMs = 15000;

class WaitStep {
 public:
  // `what` names the wait (a literal); `timeoutMs` is its own timeout, after
  // which it should have returned; `where` is the line that waits.
  WaitStep(const char* what, DWORD timeoutMs, std::source_location where = std::source_location::current());
  ~WaitStep();
  WaitStep(const WaitStep&) = delete;
  WaitStep& operator=(const WaitStep&) = delete;
};
