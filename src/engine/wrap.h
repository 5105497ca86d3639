#pragma once
// The word-wrapping scan that decides the height of every text control.
// Lines break at spaces and always at a line feed; a word wider than the
// width is never split. The measurer gives the pixel width of a run of bytes.
#include <cstdint>

enum class Fit {
  AtMost,     // a run fits when its width <= the given width (WrappedHeight)
  LessThan,   // a run fits when its width < the given width (WrappedSize)
};

struct WrapResult {
  uint32_t Lines;
  uint32_t Widest;  // widest fitting run
};

constexpr bool IsBreak(char c) { return c == ' ' || c == '\n' || c == '\0'; }

template <class Measure>  // uint32_t measure(const char* run, uint32_t length)
constexpr WrapResult WrapScan(const char* text, uint32_t width, Fit fit, Measure&& measure) {
  const char* lineStart = text;
  const char* nextLine = text;
  uint32_t k = 0;
  WrapResult result{1, 0};
  for (;;) {
    while (!IsBreak(lineStart[k])) ++k;
    const char c = lineStart[k];
    const uint32_t runWidth = measure(lineStart, k);
    const bool fits = fit == Fit::AtMost ? runWidth <= width : runWidth < width;
    if (fits) {
      if (runWidth > result.Widest) result.Widest = runWidth;
      nextLine = lineStart + k + 1;
      if (c == '\0') return result;
      if (c == ' ') {
        ++k;
        continue;
      }
    }
    // Break the line: after a fitting line feed, or at a run that did not fit.
    // A word that did not fit at the start of a line stays whole on it.
    if (nextLine == lineStart) nextLine = lineStart + k + 1;
    ++result.Lines;
    lineStart = nextLine;
    k = 0;
    if (c == '\0') return result;
  }
}
