#pragma once
// Kernel handles that close themselves. A handle is empty when it holds null
// or INVALID_HANDLE_VALUE, since the system's calls return either on failure.
#include <windows.h>

namespace winapi {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~Handle() { Close(); }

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
  // Closes now; false when CloseHandle failed (GetLastError tells why).
  bool Close() {
    if (!*this) return true;
    return CloseHandle(Release()) != 0;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace winapi
