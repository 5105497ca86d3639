#pragma once
// Handles that close themselves: kernel handles, and the searches of
// FindFirstFile. A handle is empty when it holds null or INVALID_HANDLE_VALUE,
// since the system's calls return either on failure.
#include <windows.h>

namespace winapi {

template <BOOL(WINAPI* CloseCall)(HANDLE)>
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~ScopedHandle() { Close(); }

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  // Gives the handle up without closing it.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset(HANDLE handle = nullptr) {
    Close();
    handle_ = handle;
  }
  // Closes now; false when that failed (GetLastError tells why).
  bool Close() {
    if (!*this) return true;
    return CloseCall(Release()) != 0;
  }

 private:
  HANDLE handle_ = nullptr;
};

using Handle = ScopedHandle<CloseHandle>;
using FindHandle = ScopedHandle<FindClose>;

}  // namespace winapi
