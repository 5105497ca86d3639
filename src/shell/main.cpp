// Entry of iatstudy-lab and iatstudy-field. The program reads no command
// line or environment, and of the files only the lab's public key
// (iatstudy.public) when its working folder holds one, and the folder's small
// files to be sure the lab's private key is not among them: everything it
// shows is built in.
#include <windows.h>

#include "engine/sealed_saving.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "engine/state.h"
#include "shell/window.h"
#include "iatstudy_version.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  InitState();
  // The lab's key is looked for before anything is shown: a key file that
  // cannot be used stops the study rather than let it save in the clear, and
  // so does the lab's private key left in the folder.
  char sealingProblem[2048];
  if (StartSealedSaving(sealingProblem, sizeof sealingProblem) == SealedSavingStart::Refused) {
    StartUpFailed(sealingProblem);
  }
  ClearClipboard();
  const HWND window = CreateMainWindow();
  static_assert(sizeof IATSTUDY_VERSION - 1 <= log_limits::kLongestVersion, "a version the export takes from the log");
  StartSessionLog(IATSTUDY_VERSION, IATSTUDY_COMMIT);
  // The sequencer's first step runs from the first timer message.
  SetTimer(window, TimerId(NextScreen), 0, NextScreen);
  ExitProcess(static_cast<UINT>(RunMessageLoop()));
}
