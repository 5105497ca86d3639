#pragma once
// COM on the calling thread, and memory COM hands out.
#include <objbase.h>

namespace winapi {

// CoInitializeEx for this scope. A thread that already has another
// apartment refuses it (RPC_E_CHANGED_MODE); then nothing is undone.
class ComApartment {
 public:
  explicit ComApartment(DWORD model) : result_(CoInitializeEx(nullptr, model)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// A block COM allocated for the caller: CoTaskMemFree on scope exit.
template <typename Pointer>
class CoTaskMem {
 public:
  explicit CoTaskMem(Pointer pointer) : pointer_(pointer) {}
  CoTaskMem(const CoTaskMem&) = delete;
  CoTaskMem& operator=(const CoTaskMem&) = delete;
  ~CoTaskMem() { CoTaskMemFree(const_cast<void*>(static_cast<const void*>(pointer_))); }
  Pointer Get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Pointer pointer_;
};

}  // namespace winapi
