#include "export/files/interrupts.h"

#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace interrupts {
namespace {

volatile std::sig_atomic_t requested = 0;  // the signal or console event, plus one

#ifdef _WIN32
HANDLE cleanedUp = nullptr;  // set when the run has removed its files

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (requested != 0) return FALSE;  // a second one: the default, which ends the process
  requested = static_cast<std::sig_atomic_t>(event + 1);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // A closed console ends the process when this returns: wait (the system
  // allows some seconds) for the run to clean up.
  WaitForSingleObject(cleanedUp, 4000);
  return TRUE;
}
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

void OnSignal(int signal) {
  if (requested != 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  requested = signal + 1;
}
#endif

}  // namespace

Guard::Guard() {
#ifdef _WIN32
  if (cleanedUp == nullptr) cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns and the flag is seen
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous[i]);
#endif
}

Guard::~Guard() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
#endif
}

bool Requested() { return requested != 0; }

const char* Name() {
  const int which = requested - 1;
#ifdef _WIN32
  switch (which) {
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "the console window closing";
    default:
      return "the session ending";
  }
#else
  switch (which) {
    case SIGINT:
      return "SIGINT (Ctrl+C)";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP (the terminal closed)";
  }
#endif
}

void EndProcess() {
#ifdef _WIN32
  if (cleanedUp != nullptr) SetEvent(cleanedUp);
  ExitProcess(STATUS_CONTROL_C_EXIT);
#else
  const int signal = requested - 1;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  std::_Exit(128 + signal);
#endif
}

}  // namespace interrupts
