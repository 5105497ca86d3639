#pragma once
// Layout arithmetic of the screens: the Stage, font heights, the Continue
// button, scale rows and option columns. Pure functions of measured numbers,
// so tests can check them without a display.
#include <cstdint>

struct Box {
  int32_t X, Y, Width, Height;
  constexpr bool operator==(const Box&) const = default;
};

inline constexpr uint32_t kStageWidthAt96 = 800;
inline constexpr uint32_t kStageHeightAt96 = 600;

// 800 x 600 at 96 dpi scaled to the display, rounded half up.
constexpr int32_t StageExtent(uint32_t dpi, uint32_t extentAt96) {
  return static_cast<int32_t>(static_cast<uint32_t>((uint64_t{dpi} * extentAt96 + 48) / 96));
}

// Centred in the client area; a client smaller than the Stage gives a
// negative origin (arithmetic shift rounds toward minus infinity).
constexpr int32_t StageOrigin(int32_t clientExtent, int32_t stageExtent) {
  return (clientExtent - stageExtent) >> 1;
}

constexpr Box StageBox(uint32_t dpiX, uint32_t dpiY, int32_t clientRight, int32_t clientBottom) {
  const int32_t width = StageExtent(dpiX, kStageWidthAt96);
  const int32_t height = StageExtent(dpiY, kStageHeightAt96);
  return {StageOrigin(clientRight, width), StageOrigin(clientBottom, height), width, height};
}

// The point sizes of the eight study fonts (FontTable's order).
inline constexpr uint32_t FontPoints[8] = {8, 10, 12, 14, 16, 18, 24, 48};

// lfHeight for a point size: the negated pixel height rounded half up.
constexpr int32_t FontHeight(uint32_t points, uint32_t dpiY) {
  return static_cast<int32_t>(-static_cast<int64_t>((uint64_t{points} * dpiY + 36) / 72));
}

// A button of the label's width plus four average characters and two lines
// high, centred at the bottom of the area.
constexpr Box ContinueButtonBox(Box area, int32_t textWidth, int32_t aveCharWidth, int32_t lineHeight) {
  const int32_t width = textWidth + 4 * aveCharWidth;
  const int32_t height = 2 * lineHeight;
  return {area.X + ((area.Width - width) >> 1), area.Y + area.Height - height, width, height};
}

// A row of n scale buttons centred in [x, x + width): one step before the
// first button, button k at Start + k * Step, Total the row's whole extent.
struct ScaleRowGeometry {
  int32_t Start;
  int32_t Step;
  int32_t Total;
  constexpr int32_t ButtonX(uint32_t k) const { return Start + static_cast<int32_t>(k) * Step; }
};

constexpr ScaleRowGeometry ScaleRow(int32_t x, int32_t width, uint32_t count, int32_t cxSize, int32_t aveCharWidth) {
  const int32_t step = cxSize + 4 * aveCharWidth;
  const int32_t total = static_cast<int32_t>(count + 2) * step - 2 * aveCharWidth;
  return {x + ((width - total) >> 1), step, total};
}

// Room an option needs beside its text: the check glyph, the borders and one
// average character.
constexpr int32_t OptionMargin(int32_t checkWidth, int32_t cxBorder2, int32_t aveCharWidth) {
  return checkWidth + cxBorder2 + aveCharWidth;
}

// An option is as wide as its widest line plus the margin, or the whole
// column when its text filled the width.
constexpr int32_t OptionWidth(int32_t widest, int32_t textWidth, int32_t margin, int32_t full) {
  return static_cast<uint32_t>(widest) < static_cast<uint32_t>(textWidth) ? widest + margin : full;
}
