#include "check/check_window.h"

#include <windows.h>

#include <string>

#include "winapi/text.h"

namespace {

constexpr wchar_t kClassName[] = L"IatstudyCheckWindow";
constexpr wchar_t kTitle[] = L"iatstudy PC check";
constexpr wchar_t kMeasuringText[] =
    L"Measuring this PC: the screen, the fonts, the keyboard, the working folder and the clock.\r\n"
    L"This takes about ten seconds; please do not use the PC meanwhile.";

HWND Window = nullptr;     // the check's top-level window
HWND TextField = nullptr;  // the read-only multi-line EDIT filling it
HFONT TextFont = nullptr;  // the system's message font
bool Measuring = true;     // closing waits until the report is there

// The text field fills the client area.
void OnSize(int width, int height) { MoveWindow(TextField, 0, 0, width, height, TRUE); }

void OnCreate(HWND window) {
  TextField = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", kMeasuringText,
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0,
                              0, 0, window, nullptr, GetModuleHandleW(nullptr), nullptr);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    TextFont = CreateFontIndirectW(&metrics.lfMessageFont);
  if (TextFont != nullptr) SendMessageW(TextField, WM_SETFONT, reinterpret_cast<WPARAM>(TextFont), TRUE);
}

LRESULT CALLBACK CheckWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_CLOSE:
      if (Measuring) return 0;  // the report is on its way
      break;
    case WM_DESTROY:
      if (TextFont != nullptr) DeleteObject(TextFont);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool OpenCheckWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = CheckWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));      // IDI_APPLICATION
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  if (RegisterClassW(&windowClass) == 0) return false;

  // Most of the work area, centred.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = (work.right - work.left) * 4 / 5;
  const int height = (work.bottom - work.top) * 4 / 5;
  Window = CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, work.left + (work.right - work.left - width) / 2,
                           work.top + (work.bottom - work.top - height) / 2, width, height, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
  if (Window == nullptr) return false;
  ShowWindow(Window, SW_SHOWNORMAL);
  UpdateWindow(Window);
  return true;
}

void ShowReport(const std::string& text) {
  Measuring = false;
  std::wstring wide(winapi::Utf16Size(text.c_str(), static_cast<int>(text.size())), L'\0');
  winapi::ToUtf16(text.c_str(), static_cast<int>(text.size()), wide.data(), wide.size() + 1);
  SetWindowTextW(TextField, wide.c_str());
}

void RunCheckWindow() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
