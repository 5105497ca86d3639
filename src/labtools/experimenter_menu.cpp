// The lab build's right-click menu: jump to any screen of the current
// condition, or end the run.
#include "engine/sequencer.h"
#include "labtools/labtools.h"

namespace {

constexpr UINT_PTR MENU_ID_EXIT = 1;
constexpr uint32_t GOTO_FIRST_ID = 65436;

// A menu asked for from the keyboard carries x = y = -1. Only the low 32 bits
// count: a 64-bit lParam may hold them sign- or zero-extended.
constexpr bool FromKeyboard(LPARAM lParam) { return (static_cast<uint64_t>(lParam) & 0xFFFFFFFFu) == 0xFFFFFFFFu; }

// Opens the menu where the click was; one asked for from the keyboard opens
// at the mouse cursor.
void OnContextMenu(HWND window, LPARAM lParam) {
  POINT at{static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
  if (FromKeyboard(lParam)) GetCursorPos(&at);
  TrackPopupMenu(LabTools.ExperimenterMenu, 0, at.x, at.y, 0, window, nullptr);
}

// Marks the screen being shown, or the one that has just ended.
void MarkCurrentScreen() {
  CheckMenuRadioItem(LabTools.GotoMenu, LabTools.FirstGotoId, LabTools.LastGotoId,
                     LabTools.FirstGotoId + static_cast<uint32_t>(State.NextScreenIndex) - 1, MF_BYCOMMAND);
}

bool OnMenuCommand(WPARAM command) {
  if (command == MENU_ID_EXIT) {
    EndRunOnPurpose();
    return true;
  }
  if (command >= LabTools.FirstGotoId && command <= LabTools.LastGotoId) {
    State.NextScreenIndex = static_cast<int32_t>(command - LabTools.FirstGotoId);
    SkipScreen();
    return true;
  }
  return false;
}

}  // namespace

void CreateExperimenterMenu() {
  LabTools.ExperimenterMenu = CreatePopupMenu();
  LabTools.GotoMenu = CreatePopupMenu();
  AppendMenuA(LabTools.ExperimenterMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(LabTools.GotoMenu), "Goto ...");
  AppendMenuA(LabTools.ExperimenterMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(LabTools.ExperimenterMenu, MF_STRING, MENU_ID_EXIT, "Exit");
  LabTools.FirstGotoId = GOTO_FIRST_ID;
  LabTools.LastGotoId = GOTO_FIRST_ID;
  LabTools.MenuPreviousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ExperimenterMenuProc)));
}

void DestroyExperimenterMenu() {
  SetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabTools.MenuPreviousProc));
  DestroyMenu(LabTools.ExperimenterMenu);
}

void BuildGotoMenu() {
  const HMENU fresh = CreatePopupMenu();
  const ScreenSequence sequence = ChosenSequence();
  LabTools.LastGotoId = LabTools.FirstGotoId;
  for (uint32_t i = 0; sequence[i].Kind != nullptr; ++i) {
    if (sequence[i].Record == nullptr) continue;  // steps without a screen use up their id
    const uint32_t id = LabTools.FirstGotoId + i;
    const char* title = sequence[i].Record->Title;
    UINT flags = MF_STRING;
    if (title[0] == '*') {
      flags = MF_MENUBREAK;
      ++title;
    }
    AppendMenuA(fresh, flags, id, title);
    LabTools.LastGotoId = id;
  }
  UINT flags = MF_POPUP;
  if (State.NextScreenIndex == 1 || LabTools.LastGotoId == LabTools.FirstGotoId) flags |= MF_GRAYED;
  const HMENU previous = LabTools.GotoMenu;
  ModifyMenuA(LabTools.ExperimenterMenu, static_cast<UINT>(reinterpret_cast<UINT_PTR>(previous)),
              MF_BYCOMMAND | flags, reinterpret_cast<UINT_PTR>(fresh), "Goto ...");
  // Windows destroys the replaced submenu here, Wine keeps it: one would be
  // left behind at every opening.
  if (IsMenu(previous)) DestroyMenu(previous);
  LabTools.GotoMenu = fresh;
}

LRESULT CALLBACK ExperimenterMenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CONTEXTMENU:
      OnContextMenu(window, lParam);
      return 0;
    case WM_INITMENUPOPUP:
      if (reinterpret_cast<HMENU>(wParam) == LabTools.ExperimenterMenu) {
        BuildGotoMenu();
        return 0;
      }
      if (reinterpret_cast<HMENU>(wParam) == LabTools.GotoMenu) {
        MarkCurrentScreen();
        return 0;
      }
      break;
    case WM_COMMAND:
      if (lParam == 0 && OnMenuCommand(wParam)) return 0;
      break;
  }
  return CallWindowProcA(LabTools.MenuPreviousProc, window, message, wParam, lParam);
}
