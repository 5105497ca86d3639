#pragma once
// Input records for SendInput, as a keyboard and a mouse would produce them.
// drivers/ holds code that drives the real programs from outside, shared by
// the Win32 tests and the benchmark's driver.
#include <windows.h>

inline INPUT KeyInput(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// `screen` is used with MOUSEEVENTF_ABSOLUTE: screen pixels mapped onto the
// 0..65535 range, one unit past the pixel's edge so that rounding stays in it.
inline INPUT MouseInput(DWORD flags, POINT screen = {}) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    input.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    input.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  }
  return input;
}
