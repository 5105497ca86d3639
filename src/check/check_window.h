#pragma once
// The window the PC check shows its report in: a read-only text field.
#include <string>

// Creates and shows the window with a note that measuring is under way.
bool OpenCheckWindow();
// Replaces the window's text (lines ending in CR LF) and allows closing it.
void ShowReport(const std::string& text);
// Runs until the window is closed.
void RunCheckWindow();
