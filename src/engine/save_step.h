#pragma once
// The step that appends the results record to results.bin and results.txt,
// and the file and folder operations it needs.
#include <windows.h>

#include <cstdint>

// A step without a screen: stamps SaveTick, appends both files in the
// working folder (or a folder the user picks when that fails), restores the
// working folder and arms the next step at once.
void SaveResultsStep();

// Both files get one complete record each, or are left as they were and the
// record goes whole to a folder the user picks.
void WriteResultsBin();
void WriteResultsText();

// Opens a file of the working folder for writing at its end, creating it
// when missing and never truncating it; no other open may share it.
HANDLE OpenForAppend(const char* name);
inline constexpr uint32_t kWriteFailed = 0xFFFFFFFF;
// One WriteFile: the bytes written, or kWriteFailed.
uint32_t WriteBytes(HANDLE file, const void* data, uint32_t count);

// The system's text for GetLastError in a message box.
void ShowLastError(HWND owner, const char* caption, UINT style);
// The shell's folder browser: the picked folder's path in path, or null
// (path unchanged) when the user cancels.
char* BrowseForFolder(HWND owner, char* path);
// Tells the user why the last file operation failed and asks for another
// folder until the working folder could be changed to it.
void ChooseOutputFolder();
