// Windows side of safe_files.h: CreateFileW(CREATE_NEW), FlushFileBuffers,
// MoveFileExW, through the programs' Windows layer where it has the call.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "export/file_faults.h"
#include "export/safe_files.h"
#include "winapi/files.h"
#include "winapi/handles.h"
#include "winapi/text.h"

namespace safe_files {
namespace {
DWORD LastError = 0;
bool Failed() {
  LastError = GetLastError();
  return false;
}
using file_faults::Op;
// A failure the tests' seam asks for, with the error a real one would give.
bool Injected(Op op) {
  if (!file_faults::Hit(op)) return false;
  LastError = op == Op::Write || op == Op::Create || op == Op::Flush ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
  return true;
}
HANDLE HandleOf(const NewFile& file) { return reinterpret_cast<HANDLE>(file.Handle); }
}  // namespace

Created CreateNew(const Path& path, NewFile& file) {
  // CREATE_NEW fails on any existing name, a link included, so nothing is
  // opened through one.
  if (Injected(Op::Create)) return Created::Failed;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    LastError = GetLastError();
    return LastError == ERROR_FILE_EXISTS || LastError == ERROR_ALREADY_EXISTS ? Created::NameTaken
                                                                                 : Created::Failed;
  }
  file.Handle = reinterpret_cast<intptr_t>(handle);
  return Created::Yes;
}

bool WriteAll(NewFile& file, const void* data, size_t size) {
  if (Injected(Op::Write)) return false;
  const winapi::WriteResult wrote = winapi::WriteAll(HandleOf(file), data, size);
  if (!wrote.Ok()) LastError = wrote.Error;
  return wrote.Ok();
}

bool FlushAndClose(NewFile& file) {
  const HANDLE handle = HandleOf(file);
  file.Handle = -1;
  const bool flushed = !Injected(Op::Flush) && (FlushFileBuffers(handle) || Failed());
  const bool closed = CloseHandle(handle) || Failed();
  return flushed && closed;
}

void Close(NewFile& file) {
  if (file.IsOpen()) CloseHandle(HandleOf(file));
  file.Handle = -1;
}

bool MoveReplacing(const Path& from, const Path& to) {
  if (Injected(Op::Rename)) return false;
  return winapi::MoveIntoPlace(from.c_str(), to.c_str()) || Failed();
}

bool SetAside(const Path& from, const Path& aside) {
  if (Injected(Op::SetAside)) return false;
  return MoveFileExW(from.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH) || Failed();
}

bool Remove(const Path& path) {
  if (Injected(Op::Remove)) return false;
  return DeleteFileW(path.c_str()) || Failed();
}

Kind KindOf(const Path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::Missing : Kind::Other;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Folder;
  return Kind::File;
}

FILE* OpenForReading(const Path& path) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) LastError = GetLastError();
  return file;
}

uint32_t ProcessId() { return GetCurrentProcessId(); }

bool ProcessRunning(uint32_t pid) {
  const winapi::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  return GetExitCodeProcess(process.Get(), &code) && code == STILL_ACTIVE;
}

void HostName(char* name, size_t size) {
  wchar_t wide[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(wide, &length)) length = 0;
  winapi::ToUtf8(wide, static_cast<int>(length), name, size);
}

const char* LastErrorText() {
  static char text[512];
  if (winapi::ErrorSentence(LastError, text, sizeof text) == 0)
    std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(LastError));
  return text;
}

}  // namespace safe_files
#endif
