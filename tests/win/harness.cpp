#include "harness.h"

#include <algorithm>
#include <iterator>

#include "drivers/synthetic_input.h"
#include "engine/sequencer.h"
#include "engine/session_copy.h"
#include "engine/session_log.h"
#include "results/record_layout.h"
#include "shell/window.h"
#include "winapi/gdi.h"

ScreenStep TestSequence[8];

namespace {

bool stopped = false;
bool started = false;
DWORD stopTick = 0;

}  // namespace

void StopStep() {
  stopped = true;
  stopTick = GetTickCount();
}

namespace {

bool PumpUntilPostedHandled(std::source_location where = std::source_location::current());

void Send(INPUT* inputs, UINT count) { SendInput(count, inputs, sizeof(INPUT)); }

// Wine keeps the X pointer in step with injected moves; under load a late
// pointer event can briefly put the cursor back. A click is sent only once
// the cursor really stands where it should. The late event may go to a
// window of another process (the program under test), which this thread
// cannot see take it: the cursor is read again after a short while instead.
void MoveCursorAndSettle(POINT screen) {
  constexpr int kAttempts = 20;
  constexpr DWORD kLateEventMs = 30;
  const WaitStep step("moving the pointer", kAttempts * kLateEventMs);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    INPUT move = MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen);
    Send(&move, 1);
    PumpMessages(kLateEventMs);
    POINT at{};
    GetCursorPos(&at);
    if (at.x == screen.x && at.y == screen.y) return;
  }
}

}  // namespace

void PumpMessages(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    while (PeekMessageA(&State.LastMessage, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&State.LastMessage);
      DispatchMessageA(&State.LastMessage);
    }
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
  }
}

void ScreenTest::SetUpTestSuite() {
  if (State.MainWindow != nullptr) return;
  InitState();
  CreateMainWindow();
  SetForegroundWindow(State.MainWindow);
}

void ScreenTest::SetUp() {
  // Every screen slot starts at 0; the run header (times, machine, window
  // geometry) stays as the window's creation filled it.
  std::memset(State.Results.Bytes + RecordLayout::ChooserTime, 0, RecordLayout::RecordSize - RecordLayout::ChooserTime);
  State.Results.SetWord(RecordLayout::ConditionNumber, 0);
  State.NextScreenIndex = 0;
  SessionCopy = {};
  stopped = false;
  started = false;
  stopTick = 0;
  SetForegroundWindow(State.MainWindow);
  SetFocus(State.MainWindow);
  EXPECT_TRUE(PumpUntil([] { return GetForegroundWindow() == State.MainWindow; }, 3000))
      << "the main window did not come to the front";
  // The activation's messages are handled before the test begins.
  ASSERT_TRUE(PumpUntilPostedHandled());
}

void ScreenTest::TearDown() {
  // A screen a test left running is skipped so the next test starts clean.
  if (State.ControlSlots[0].Text != nullptr) SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
  if (started) PumpUntil([] { return stopped; }, 3000);
  KillTimer(State.MainWindow, TimerId(NextScreen));
  // A test ends its run on purpose: a copy of the record and a log it made go.
  DiscardSessionCopy();
  DiscardSessionLog();
}

void ScreenTest::StartScreen(ScreenKind kind, const ScreenRecord* record, std::source_location where) {
  TestSequence[0] = {kind, record};
  TestSequence[1] = {StopStep, nullptr};
  TestSequence[2] = {nullptr, nullptr};
  State.NextScreenIndex = 0;
  stopped = false;
  started = true;
  SetTimer(State.MainWindow, TimerId(NextScreen), 0, NextScreen);
  ASSERT_TRUE(PumpUntil([] { return State.NextScreenIndex == 1; }, 5000, where)) << "the screen was not started";
}

void ScreenTest::Pump(DWORD milliseconds) { PumpMessages(milliseconds); }

bool ScreenTest::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, std::source_location where) {
  const WaitStep step("PumpUntil", timeoutMs, where);
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Pump(5);
  }
  return true;
}

bool ScreenTest::ScreenEnded() { return stopped; }

namespace {

// What a "nothing happened" check compares.
struct Observed {
  ResultsRecord Record;
  LONG_PTR Procedure;
  const ScreenRecord* Screen;
  const char* FirstText;
  int32_t NextScreenIndex;
  bool Ended;
};

Observed Observe() {
  return {State.Results, GetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC), State.CurrentRecord,
          State.ControlSlots[0].Text, State.NextScreenIndex, stopped};
}

}  // namespace

void ScreenTest::ExpectNothingHappens(const std::function<void()>& act) {
  static Observed before;  // a record is too large for the stack of a test
  before = Observe();
  act();
  ASSERT_TRUE(PumpUntilInputHandled());
  static Observed after;
  after = Observe();
  const auto* first = std::mismatch(std::begin(before.Record.Bytes), std::end(before.Record.Bytes),
                                    std::begin(after.Record.Bytes)).first;
  EXPECT_TRUE(first == std::end(before.Record.Bytes))
      << "the record changed at byte " << (first - std::begin(before.Record.Bytes));
  EXPECT_EQ(after.Procedure, before.Procedure) << "another window procedure took over";
  EXPECT_EQ(after.Screen, before.Screen) << "another screen is shown";
  EXPECT_EQ(after.FirstText, before.FirstText) << "the screen's controls changed";
  EXPECT_EQ(after.NextScreenIndex, before.NextScreenIndex) << "the sequence moved on";
  EXPECT_EQ(after.Ended, before.Ended) << "the sequence reached its stop step";
}
DWORD ScreenTest::StopTick() { return stopTick; }

POINT CentreOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void MoveMouseTo(POINT screen) { MoveCursorAndSettle(screen); }

void ClickScreen(POINT screen, bool ctrl, bool alt) {
  MoveCursorAndSettle(screen);
  INPUT inputs[8];
  UINT n = 0;
  if (ctrl) inputs[n++] = KeyInput(VK_CONTROL, false);
  if (alt) inputs[n++] = KeyInput(VK_MENU, false);
  inputs[n++] = MouseInput(MOUSEEVENTF_LEFTDOWN);
  inputs[n++] = MouseInput(MOUSEEVENTF_LEFTUP);
  if (alt) inputs[n++] = KeyInput(VK_MENU, true);
  if (ctrl) inputs[n++] = KeyInput(VK_CONTROL, true);
  Send(inputs, n);
}

void ClickControl(HWND control, bool ctrl) { ClickScreen(CentreOf(control), ctrl); }

void RightClickScreen(POINT screen) {
  MoveCursorAndSettle(screen);
  INPUT inputs[2] = {MouseInput(MOUSEEVENTF_RIGHTDOWN), MouseInput(MOUSEEVENTF_RIGHTUP)};
  Send(inputs, 2);
}

void TypeText(const std::string& text) {
  for (char c : text) {
    const SHORT vk = VkKeyScanA(c);
    const bool shift = (vk >> 8) & 1;
    INPUT inputs[4];
    UINT n = 0;
    if (shift) inputs[n++] = KeyInput(VK_SHIFT, false);
    inputs[n++] = KeyInput(static_cast<WORD>(vk & 0xFF), false);
    inputs[n++] = KeyInput(static_cast<WORD>(vk & 0xFF), true);
    if (shift) inputs[n++] = KeyInput(VK_SHIFT, true);
    Send(inputs, n);
  }
}

void PressKey(WORD virtualKey) {
  INPUT inputs[2] = {KeyInput(virtualKey, false), KeyInput(virtualKey, true)};
  Send(inputs, 2);
}

namespace {

// A key nothing in the program answers; its scan code numbers the sentinels.
constexpr WORD kSentinelKey = VK_F24;
// A thread message nothing in the program answers: posted messages are taken
// in order, so once it has been taken, so has everything posted before it.
constexpr UINT kPostedSentinel = WM_APP + 0x3A5A;
constexpr DWORD kSentinelTimeoutMs = 5000;
WORD sentinelSent = 0;  // the number of the last sentinel sent
bool sentinelSeen = true;
bool postedSentinelSeen = true;
HHOOK sentinelHook = nullptr;

// Sees every message this thread takes from its queue, in any loop (a
// menu's or a dialog's too).
LRESULT CALLBACK WatchForSentinels(int code, WPARAM removed, LPARAM lParam) {
  const MSG& m = *reinterpret_cast<const MSG*>(lParam);
  const bool taken = code == HC_ACTION && removed == PM_REMOVE;
  // Without a focus window a key comes as a system key.
  const bool keyUp = m.message == WM_KEYUP || m.message == WM_SYSKEYUP;
  if (taken && keyUp && m.wParam == kSentinelKey && ((m.lParam >> 16) & 0xFF) == sentinelSent) sentinelSeen = true;
  if (taken && m.hwnd == nullptr && m.message == kPostedSentinel) postedSentinelSeen = true;
  return CallNextHookEx(nullptr, code, removed, lParam);
}

void WatchSentinels() {
  if (sentinelHook == nullptr)
    sentinelHook = SetWindowsHookExA(WH_GETMESSAGE, WatchForSentinels, nullptr, GetCurrentThreadId());
}

bool PumpUntilSeen(const bool& seen, void (*pump)(DWORD), const char* what, std::source_location where) {
  const WaitStep step(what, kSentinelTimeoutMs, where);
  const DWORD start = GetTickCount();
  while (!seen) {
    if (GetTickCount() - start > kSentinelTimeoutMs) return false;
    pump(5);
  }
  return true;
}

bool PumpUntilPostedHandled(std::source_location where) {
  WatchSentinels();
  postedSentinelSeen = false;
  PostThreadMessageA(GetCurrentThreadId(), kPostedSentinel, 0, 0);
  if (PumpUntilSeen(postedSentinelSeen, PumpMessages, "PumpUntilPostedHandled", where)) return true;
  ADD_FAILURE() << "the posted sentinel never came through: what was posted before it is not known to be handled";
  return false;
}

bool PaintPending() { return (HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT) != 0; }

}  // namespace

void SendSentinel() {
  WatchSentinels();
  sentinelSent = static_cast<WORD>(sentinelSent % 0xFF + 1);
  sentinelSeen = false;
  INPUT key[2] = {KeyInput(kSentinelKey, false), KeyInput(kSentinelKey, true)};
  for (INPUT& input : key) input.ki.wScan = sentinelSent;
  Send(key, 2);
}

bool SentinelSeen() { return sentinelSeen; }

bool PumpUntilInputHandled(void (*pump)(DWORD), std::source_location where) {
  SendSentinel();
  if (PumpUntilSeen(sentinelSeen, pump, "PumpUntilInputHandled", where)) return true;
  ADD_FAILURE() << "the sentinel input never arrived: the input before it is not known to be handled";
  return false;
}

bool PumpUntilScreenSettled(std::source_location where) {
  constexpr DWORD kSettleTimeoutMs = 5000;
  const WaitStep step("PumpUntilScreenSettled", kSettleTimeoutMs, where);
  const DWORD start = GetTickCount();
  if (!PumpUntilPostedHandled(where)) return false;
  while (PaintPending()) {
    if (GetTickCount() - start > kSettleTimeoutMs) {
      ADD_FAILURE() << "a window of this thread was still waiting to be painted";
      return false;
    }
    PumpMessages(1);
  }
  // Painting reaches the screen when the thread next waits for messages.
  Screenshot before;
  for (;;) {
    PumpMessages(1);
    Screenshot now;
    if (now == before) return true;
    if (GetTickCount() - start > kSettleTimeoutMs) {
      ADD_FAILURE() << "the screen kept changing";
      return false;
    }
    before = std::move(now);
  }
}

namespace {

HWND watchedWindow = nullptr;
DWORD watchedShownTick = 0;
bool watchedShown = false;
HHOOK showingHook = nullptr;

LRESULT CALLBACK WatchShowing(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT& m = *reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && m.hwnd == watchedWindow && m.message == WM_SHOWWINDOW && m.wParam && !watchedShown) {
    watchedShown = true;
    watchedShownTick = GetTickCount();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

ShowingWatch::ShowingWatch(HWND window) {
  watchedWindow = window;
  watchedShown = false;
  watchedShownTick = 0;
  showingHook = SetWindowsHookExA(WH_CALLWNDPROC, WatchShowing, nullptr, GetCurrentThreadId());
  EXPECT_NE(showingHook, nullptr);
}

ShowingWatch::~ShowingWatch() {
  UnhookWindowsHookEx(showingHook);
  showingHook = nullptr;
  watchedWindow = nullptr;
}

bool ShowingWatch::Shown() const { return watchedShown; }
DWORD ShowingWatch::Tick() const { return watchedShownTick; }

ControlInfo Inspect(HWND control) {
  ControlInfo info{};
  char buffer[512] = {};
  GetClassNameA(control, buffer, sizeof buffer);
  info.ClassName = buffer;
  GetWindowTextA(control, buffer, sizeof buffer);
  info.Text = buffer;
  info.Style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
  info.ExStyle = static_cast<DWORD>(GetWindowLongA(control, GWL_EXSTYLE));
  info.Id = static_cast<UINT_PTR>(GetWindowLongPtrA(control, GWLP_ID));
  GetWindowRect(control, &info.Rect);
  MapWindowPoints(nullptr, State.MainWindow, reinterpret_cast<POINT*>(&info.Rect), 2);
  info.Font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  return info;
}

Screenshot::Screenshot() {
  const winapi::WindowDC screen(nullptr);
  width_ = GetSystemMetrics(SM_CXSCREEN);
  height_ = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const winapi::GdiObject dib(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const winapi::MemoryDC memory(screen.Get());
  const winapi::Selection selected(memory.Get(), dib.Get());
  BitBlt(memory.Get(), 0, 0, width_, height_, screen.Get(), 0, 0, SRCCOPY);
  GdiFlush();
  const uint32_t* pixels = static_cast<const uint32_t*>(bits);
  pixels_.assign(pixels, pixels + width_ * height_);
}

COLORREF Screenshot::At(int x, int y) const {
  const uint32_t p = pixels_[static_cast<size_t>(y * width_ + x)];  // 0x00RRGGBB
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

namespace {

constexpr DWORD kMenuStepsTimeoutMs = 8000;

std::vector<std::function<bool()>> menuSteps;
size_t nextMenuStep = 0;
UINT_PTR menuStepTimer = 0;
DWORD menuStepsStart = 0;

void StopMenuStepTimer() {
  KillTimer(nullptr, menuStepTimer);
  menuStepTimer = 0;
}

bool AnyMenuShown();

// Runs the steps; once they are done, waits for every menu to close. A step
// that never comes true, or a menu left open, must not leave a menu's loop
// running: the test would hang in it.
void CALLBACK RunNextMenuStep(HWND, UINT, UINT_PTR, DWORD) {
  // A step that pumps messages would run the steps again from inside itself.
  static bool running = false;
  if (running) return;
  running = true;
  while (nextMenuStep < menuSteps.size() && menuSteps[nextMenuStep]()) ++nextMenuStep;
  const bool stepsDone = nextMenuStep >= menuSteps.size();
  running = false;
  if (stepsDone && !AnyMenuShown()) return StopMenuStepTimer();
  if (GetTickCount() - menuStepsStart < kMenuStepsTimeoutMs) return;
  if (stepsDone) {
    ADD_FAILURE() << "a menu stayed open after the last step";
  } else {
    ADD_FAILURE() << "menu step " << nextMenuStep << " did not come true";
  }
  StopMenuStepTimer();
  EndMenu();
}

struct MenuSearch {
  HMENU Menu;
  HWND Window;
};

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM lParam) {
  MenuSearch& search = *reinterpret_cast<MenuSearch*>(lParam);
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (std::string(className) != "#32768" || !IsWindowVisible(window)) return TRUE;
  // A null menu asks for any menu at all.
  const HMENU shown = reinterpret_cast<HMENU>(SendMessageA(window, MN_GETHMENU, 0, 0));
  if (search.Menu != nullptr && shown != search.Menu) return TRUE;
  search.Window = window;
  return FALSE;
}

bool AnyMenuShown() {
  MenuSearch search{nullptr, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&search));
  return search.Window != nullptr;
}

}  // namespace

void RunMenuSteps(std::vector<std::function<bool()>> steps) {
  if (menuStepTimer != 0) KillTimer(nullptr, menuStepTimer);
  menuSteps = std::move(steps);
  nextMenuStep = 0;
  menuStepsStart = GetTickCount();
  menuStepTimer = SetTimer(nullptr, 0, 10, RunNextMenuStep);
}

bool MenuStepsDone() { return nextMenuStep >= menuSteps.size(); }
bool MenuStepsRunning() { return menuStepTimer != 0; }

HWND MenuWindowOf(HMENU menu) {
  MenuSearch search{menu, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&search));
  return search.Window;
}

// The mouse goes to the item first and is pressed only once the menu has
// taken the move (the item is highlighted): a click that arrives while the
// menu is still settling can be lost and leave it open. Steps run inside the
// menu's loop, so the input is sent as it is, without pumping.
bool ClickMenuItem(HMENU menu, UINT position) {
  const HWND window = MenuWindowOf(menu);
  if (window == nullptr) return false;
  RECT item{};
  if (!GetMenuItemRect(window, menu, position, &item)) return false;
  // A move to where the cursor already is makes no mouse message, so the
  // point steps sideways within the item between tries.
  static LONG sideways = 0;
  sideways = sideways == 0 ? 2 : 0;
  const POINT centre{(item.left + item.right) / 2 + sideways, (item.top + item.bottom) / 2};
  INPUT inputs[3] = {MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, centre), MouseInput(MOUSEEVENTF_LEFTDOWN),
                     MouseInput(MOUSEEVENTF_LEFTUP)};
  if (!(GetMenuState(menu, position, MF_BYPOSITION) & MF_HILITE)) {
    Send(inputs, 1);
    return false;
  }
  Send(inputs, 3);
  return true;
}

namespace {

// The row of an open menu at `y` is drawn highlighted; sampled near its left
// end, clear of the item's text.
bool MenuRowHighlighted(HWND menuWindow, LONG y) {
  RECT menu{};
  GetWindowRect(menuWindow, &menu);
  const HDC screen = GetDC(nullptr);
  const COLORREF pixel = GetPixel(screen, menu.left + 5, y);
  ReleaseDC(nullptr, screen);
  return pixel == GetSysColor(COLOR_HIGHLIGHT);
}

}  // namespace

bool ClickMenuItemOfProgram(HWND menuWindow, POINT item) {
  const DWORD start = GetTickCount();
  LONG sideways = 0;
  while (!MenuRowHighlighted(menuWindow, item.y)) {
    if (GetTickCount() - start > 5000) return false;
    // A move to where the cursor already is makes no mouse message.
    sideways = sideways == 0 ? 2 : 0;
    MoveCursorAndSettle({item.x + sideways, item.y});
    PumpMessages(20);
  }
  INPUT click[2] = {MouseInput(MOUSEEVENTF_LEFTDOWN), MouseInput(MOUSEEVENTF_LEFTUP)};
  Send(click, 2);
  return true;
}
