#include "engine/display.h"

#include "engine/placement.h"
#include "results/record_layout.h"
#include "engine/state.h"
#include "engine/study_fonts.h"

namespace {

void RecordGeometry(const RECT& client, const Box& stage) {
  ResultsRecord& results = Results();
  const int32_t clientValues[4] = {client.left, client.top, client.right, client.bottom};
  const int32_t stageValues[4] = {stage.X, stage.Y, stage.Width, stage.Height};
  for (uint32_t i = 0; i < 4; ++i) {
    results.SetWord(RecordLayout::ClientRect + 4 * i, static_cast<uint32_t>(clientValues[i]));
    results.SetWord(RecordLayout::StageRect + 4 * i, static_cast<uint32_t>(stageValues[i]));
  }
}

void ReadSystemMetrics() {
  SystemSizes& m = State.Metrics;
  m.CxBorder2 = 2 * GetSystemMetrics(SM_CXBORDER);
  m.CyBorder2 = 2 * GetSystemMetrics(SM_CYBORDER);
  m.CyEdge2 = 2 * GetSystemMetrics(SM_CYEDGE);
  m.CxSize = GetSystemMetrics(SM_CXSIZE);

  // The check-box bitmap holds the glyphs four across.
  HBITMAP checkBoxes = LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CHECKBOXES));
  BITMAP info{};
  GetObjectA(checkBoxes, sizeof info, &info);
  m.CheckWidth = static_cast<int32_t>(static_cast<uint32_t>(info.bmWidth) / 4);
  DeleteObject(checkBoxes);
}

void CreateFonts() {
  for (int i = 0; i < kFontCount; ++i) {
    LOGFONTA font = FontTemplate;
    font.lfHeight = FontHeight(FontPoints[i], State.DpiY);
    State.FontTable[i] = CreateFontIndirectA(&font);
  }
}

}  // namespace

void SetUpDisplay(HWND window) {
  State.MainWindow = window;
  State.MainDC = GetDC(window);
  ReadSystemMetrics();
  ShowWindow(window, SW_SHOWMAXIMIZED);

  RECT client{};
  GetClientRect(window, &client);
  const uint32_t dpiX = static_cast<uint32_t>(GetDeviceCaps(State.MainDC, LOGPIXELSX));
  State.DpiY = static_cast<uint32_t>(GetDeviceCaps(State.MainDC, LOGPIXELSY));
  State.Stage = StageBox(dpiX, State.DpiY, client.right, client.bottom);
  RecordGeometry(client, State.Stage);
  CreateFonts();
}

void DeleteFonts() {
  SelectObject(State.MainDC, GetStockObject(SYSTEM_FONT));
  for (HFONT font : State.FontTable) DeleteObject(font);
}

void SelectFont(int index) {
  State.CurrentFont = State.FontTable[index];
  SelectObject(State.MainDC, State.CurrentFont);
}

TextMetricsPair LineMetrics() {
  TEXTMETRICA tm{};
  GetTextMetricsA(State.MainDC, &tm);
  return {tm.tmAveCharWidth, tm.tmHeight};
}
