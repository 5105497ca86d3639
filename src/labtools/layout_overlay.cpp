// The lab build's layout overlay: the Stage's outline, an 8-pixel grid and
// a border on every control. The main window's background is always painted
// from a memory canvas, which holds the plain background while the overlay is
// off.
#include "labtools/labtools.h"

#include "engine/layout.h"
#include "winapi/gdi.h"

namespace {

constexpr COLORREF kGridColour = RGB(128, 128, 192);
constexpr int32_t kGridSpacing = 8;
constexpr UINT kFrameOnlyFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_FRAMECHANGED;
static_assert(kFrameOnlyFlags == 0x2F);

RECT ClientArea() {
  const ResultsRecord& r = State.Results;
  return {static_cast<LONG>(r.Word(RecordLayout::ClientRect)), static_cast<LONG>(r.Word(RecordLayout::ClientRect + 4)),
          static_cast<LONG>(r.Word(RecordLayout::ClientRect + 8)), static_cast<LONG>(r.Word(RecordLayout::ClientRect + 12))};
}

void FillCanvasWithBackground() {
  const RECT client = ClientArea();
  FillRect(LabTools.OverlayCanvas, &client, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
}

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

void SetBorderBit(HWND control, DWORD border) {
  const DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
  SetWindowLongA(control, GWL_STYLE, static_cast<LONG>((style & ~static_cast<DWORD>(WS_BORDER)) | border));
  SetWindowPos(control, nullptr, 0, 0, 0, 0, kFrameOnlyFlags);
}

// Flips the check mark of "Layout" so it shows exactly while the overlay is on.
void FlipLayoutCheckMark() {
  const UINT state = GetMenuState(LabTools.ExperimenterMenu, MENU_ID_LAYOUT, MF_BYCOMMAND);
  CheckMenuItem(LabTools.ExperimenterMenu, MENU_ID_LAYOUT, MF_BYCOMMAND | ((state & MF_CHECKED) ^ MF_CHECKED));
}

void ToggleLayoutOverlay() {
  LockWindowUpdate(State.MainWindow);
  LabTools.LayoutOverlayOn ^= 1;
  if (LabTools.LayoutOverlayOn) {
    DrawLayoutGrid();
    AddControlBorders();
  } else {
    FillCanvasWithBackground();
    RestoreControlBorders();
  }
  // The controls' frames changed without a redraw, and the main window clips
  // its children: they are invalidated too, frames included, or the borders
  // would not show (nor go) until each control happened to repaint.
  RedrawWindow(State.MainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  LockWindowUpdate(nullptr);
  UpdateWindow(State.MainWindow);
}

void PaintFromCanvas() {
  PAINTSTRUCT paint{};
  BeginPaint(State.MainWindow, &paint);
  const RECT& r = paint.rcPaint;
  BitBlt(paint.hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, LabTools.OverlayCanvas, r.left, r.top, SRCCOPY);
  EndPaint(State.MainWindow, &paint);
}

// Every screen's new controls get their borders while the overlay is on.
void BorderNewControls() {
  if (LabTools.LayoutOverlayOn) AddControlBorders();
}

}  // namespace

void CreateLayoutOverlay() {
  const RECT client = ClientArea();
  LabTools.OverlayCanvas = CreateCompatibleDC(State.MainDC);
  const HBITMAP bitmap = CreateCompatibleBitmap(State.MainDC, client.right, client.bottom);
  LabTools.CanvasPreviousBitmap = static_cast<HBITMAP>(SelectObject(LabTools.OverlayCanvas, bitmap));
  FillCanvasWithBackground();
  InsertMenuA(LabTools.ExperimenterMenu, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  InsertMenuA(LabTools.ExperimenterMenu, 0, MF_BYPOSITION, MENU_ID_LAYOUT, "Layout");
  LabTools.OverlayPreviousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LayoutOverlayProc)));
  SetLayoutFinishedHook(BorderNewControls);
}

void DestroyLayoutOverlay() {
  SetLayoutFinishedHook(nullptr);
  SetWindowLongPtrA(State.MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabTools.OverlayPreviousProc));
  DeleteMenu(LabTools.ExperimenterMenu, MENU_ID_LAYOUT, MF_BYCOMMAND);
  DeleteMenu(LabTools.ExperimenterMenu, 0, MF_BYCOMMAND);
  const HGDIOBJ bitmap = SelectObject(LabTools.OverlayCanvas, LabTools.CanvasPreviousBitmap);
  DeleteObject(bitmap);
  DeleteDC(LabTools.OverlayCanvas);
}

// The table ends at the first entry without a text; an entry whose control
// could not be created has no window and is passed over.
void AddControlBorders() {
  for (int k = 0; State.ControlSlots[k].Text != nullptr; ++k) {
    const HWND control = State.ControlSlots[k].Window;
    if (control == nullptr) continue;
    LabTools.SavedBorderBits[k] = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & WS_BORDER;
    SetBorderBit(control, WS_BORDER);
  }
}

void RestoreControlBorders() {
  for (int k = 0; State.ControlSlots[k].Text != nullptr; ++k) {
    const HWND control = State.ControlSlots[k].Window;
    if (control != nullptr) SetBorderBit(control, LabTools.SavedBorderBits[k]);
  }
}

void DrawLayoutGrid() {
  const HDC canvas = LabTools.OverlayCanvas;
  const RECT client = ClientArea();
  const Box& stage = State.Stage;
  const winapi::GdiObject pen(CreatePen(PS_SOLID, 0, kGridColour));
  const winapi::Selection selected(canvas, pen.Get());

  const int32_t right = stage.X + stage.Width;
  const int32_t bottom = stage.Y + stage.Height;
  Line(canvas, stage.X, 0, stage.X, client.bottom);
  Line(canvas, right, 0, right, client.bottom);
  Line(canvas, 0, stage.Y, client.right, stage.Y);
  Line(canvas, 0, bottom, client.right, bottom);
  // Counted from the Stage's bottom-right corner.
  for (int32_t r = bottom - kGridSpacing; r > stage.Y; r -= kGridSpacing) Line(canvas, stage.X, r, right, r);
  for (int32_t c = right - kGridSpacing; c > stage.X; c -= kGridSpacing) Line(canvas, c, stage.Y, c, bottom);
}

LRESULT CALLBACK LayoutOverlayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintFromCanvas();
      return 0;
    case WM_ERASEBKGND:
      return -1;  // the canvas paints the whole background
    case WM_COMMAND:
      if (lParam == 0 && wParam == MENU_ID_LAYOUT) {
        ToggleLayoutOverlay();
        FlipLayoutCheckMark();
        return 0;
      }
      break;
  }
  return CallWindowProcA(LabTools.OverlayPreviousProc, window, message, wParam, lParam);
}
