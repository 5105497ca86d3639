#pragma once
// Process start, the full-screen main window and its message loop.
#include <windows.h>

void InitState();
void ClearClipboard();
// Registers BGWIN and creates the main window; on failure tells the user and
// ends the process with a non-zero code.
HWND CreateMainWindow();
// Tells the user why the program cannot start and ends it with a non-zero code.
[[noreturn]] void StartUpFailed(const char* what);
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the loop into LastMessage until WM_QUIT; returns its exit code.
int RunMessageLoop();
