#include "shell/window.h"

#include <cstring>

#include "engine/build_flavour.h"
#include "engine/display.h"
#include "engine/layout.h"
#include "engine/sequencer.h"
#include "engine/session_log.h"
#include "engine/state.h"
#include "iat/random.h"
#include "labtools/labtools.h"
#include "results/record_layout.h"
#include "shell/run_state.h"

namespace {

constexpr int kStartupFailureCode = 1;

constexpr const char* kMainClassName = "BGWIN";

// The main window: a topmost popup without a frame, kept off the taskbar,
// that clips its children so the background never paints over a control.
constexpr WindowArgs kMainWindowArgs = {
    WS_EX_TOPMOST | WS_EX_TOOLWINDOW,   // 0x88
    kMainClassName,
    "",
    WS_POPUP | WS_CLIPCHILDREN,         // 0x82000000
    static_cast<int32_t>(CW_USEDEFAULT),
    static_cast<int32_t>(CW_USEDEFAULT),
    static_cast<int32_t>(CW_USEDEFAULT),
    static_cast<int32_t>(CW_USEDEFAULT),
    nullptr,
    0,
    nullptr,
    nullptr,
};

// The window class of the main window, but for what the process gives it.
const WNDCLASSEXA kMainClass = {
    sizeof(WNDCLASSEXA),
    CS_OWNDC | CS_PARENTDC | CS_NOCLOSE | CS_BYTEALIGNCLIENT | CS_BYTEALIGNWINDOW,  // 0x32A0
    MainWndProc,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
    nullptr,
    kMainClassName,
    nullptr,
};

// SYSTEM_INFO goes to the results in its 32-bit layout (36 bytes), whatever
// the program's own pointer size; addresses and the mask keep their low 32 bits.
void RecordSystemInfo(const SYSTEM_INFO& info) {
  namespace S = RecordLayout::System;
  ResultsRecord& r = Results();
  r.SetHalf(S::ProcessorArchitecture, info.wProcessorArchitecture);
  r.SetHalf(S::Reserved, info.wReserved);
  r.SetWord(S::PageSize, info.dwPageSize);
  r.SetWord(S::MinimumApplicationAddress, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress)));
  r.SetWord(S::MaximumApplicationAddress, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress)));
  r.SetWord(S::ActiveProcessorMask, static_cast<uint32_t>(info.dwActiveProcessorMask));
  r.SetWord(S::NumberOfProcessors, info.dwNumberOfProcessors);
  r.SetWord(S::ProcessorType, info.dwProcessorType);
  r.SetWord(S::AllocationGranularity, info.dwAllocationGranularity);
  r.SetHalf(S::ProcessorLevel, info.wProcessorLevel);
  r.SetHalf(S::ProcessorRevision, info.wProcessorRevision);
}


// While the window is up, neither a screen saver nor sleep may interrupt a
// participant who sits still reading a long text.
constexpr EXECUTION_STATE kStayAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;

// Sets up the display, the random generator and (lab build) the tools.
void OnCreate(HWND window) {
  SetThreadExecutionState(kStayAwake);
  SetUpDisplay(window);
  LayoutCursor.Parent = window;  // every control is a child of the main window
  SeedRandom();
  if constexpr (kLabBuild) {
    CreateExperimenterMenu();
    CreateLayoutOverlay();
  }
}

// The program is over when its window goes.
void OnDestroy() {
  if constexpr (kLabBuild) {
    DestroyLayoutOverlay();
    DestroyExperimenterMenu();
  }
  DeleteFonts();
  SetThreadExecutionState(ES_CONTINUOUS);
  PostQuitMessage(0);
}

// Ctrl+click skips the screen being shown; with Alt as well it also closes.
void OnLeftButtonDown(WPARAM wParam) {
  if ((wParam & MK_CONTROL) == 0) return;
  if (GetKeyState(VK_MENU) & 0x8000) {
    EndRunOnPurpose();
  } else {
    SkipScreen();
  }
}

}  // namespace

void StartUpFailed(const char* what) {
  MessageBoxA(nullptr, what, "iatstudy", MB_ICONERROR | MB_OK);
  ExitProcess(kStartupFailureCode);
}

void InitState() {
  ResetRunState();
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  static_assert(sizeof(OSVERSIONINFOA) == RecordLayout::Version::StructSize);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&version);
#pragma GCC diagnostic pop
  std::memcpy(State.Results.Bytes + RecordLayout::VersionInfo, &version, sizeof version);

  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  RecordSystemInfo(info);

  SYSTEMTIME now{};
  GetLocalTime(&now);
  static_assert(sizeof now == 16);
  std::memcpy(State.Results.Bytes + RecordLayout::LocalTime, &now, sizeof now);

  State.Results.SetWord(RecordLayout::StartTick, GetTickCount());
}

void ClearClipboard() {
  OpenClipboard(nullptr);
  EmptyClipboard();
  CloseClipboard();
}

HWND CreateMainWindow() {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA mainClass = kMainClass;
  mainClass.hInstance = instance;
  mainClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));    // IDI_APPLICATION
  mainClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  if (RegisterClassExA(&mainClass) == 0) StartUpFailed("The program's window class could not be registered.");
  // Every child control is later created from the same cursor, so it keeps
  // the instance.
  LayoutCursor = kMainWindowArgs;
  LayoutCursor.Instance = instance;
  const HWND window = CreateWindowFromCursor();
  if (window == nullptr) StartUpFailed("The program's window could not be created.");
  return window;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_QUERYENDSESSION:
      LogEvent(EventKind::SessionEnding, 1, 0);
      return 0;  // the session may not end while a participant is at work
    case WM_ENDSESSION:
      if (wParam) {
        LogEvent(EventKind::SessionEnding, 2, 0);
        FinishSessionLog();  // the process ends without another message
      }
      break;
    case WM_ACTIVATEAPP:
      LogActivation(wParam != 0);
      break;
    case WM_DISPLAYCHANGE:
      LogEvent(EventKind::DisplayChanged, LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DPICHANGED:
      LogEvent(EventKind::DpiChanged, HIWORD(wParam), 0);
      break;
    case WM_POWERBROADCAST:
      LogEvent(EventKind::Power, wParam, 0);
      break;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_LBUTTONDOWN:
      if (wParam & MK_CONTROL) {
        OnLeftButtonDown(wParam);
        return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunMessageLoop() {
  while (GetMessageA(&State.LastMessage, nullptr, 0, 0) > 0) {
    NoteMessageTaken();
    TranslateMessage(&State.LastMessage);
    DispatchMessageA(&State.LastMessage);
  }
  return static_cast<int>(State.LastMessage.wParam);
}
