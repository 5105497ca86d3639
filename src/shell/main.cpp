// Entry of iatstudy-lab and iatstudy-field. The program reads no command
// line, environment or file: everything it shows is built in.
#include <windows.h>

#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "engine/state.h"
#include "shell/window.h"
#include "iatstudy_version.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  InitState();
  ClearClipboard();
  const HWND window = CreateMainWindow();
  static_assert(sizeof IATSTUDY_VERSION - 1 <= log_limits::kLongestVersion, "a version the export takes from the log");
  StartSessionLog(IATSTUDY_VERSION, IATSTUDY_COMMIT);
  // The sequencer's first step runs from the first timer message.
  SetTimer(window, TimerId(NextScreen), 0, NextScreen);
  ExitProcess(static_cast<UINT>(RunMessageLoop()));
}
