#include "export/file_faults.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace file_faults {
namespace {

constexpr int kOps = static_cast<int>(Op::Count);
// Atomic: the clean-up on a signal may run file operations too.
std::atomic<uint64_t> counts[kOps];
std::atomic<int> armedOp{-1};
std::atomic<uint64_t> armedAt{0};
std::atomic<Action> armedAction{Action::Fail};

[[noreturn]] void KillSelf() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  ::kill(::getpid(), SIGKILL);
#endif
  std::_Exit(137);
}

}  // namespace

void Arm(Op op, uint64_t k, Action action) {
  Disarm();
  armedAt = k;
  armedAction = action;
  armedOp = static_cast<int>(op);
}

void Disarm() {
  armedOp = -1;
  for (auto& count : counts) count = 0;
}

uint64_t Count(Op op) { return counts[static_cast<int>(op)]; }

bool Hit(Op op) {
  const int which = static_cast<int>(op);
  const uint64_t n = ++counts[which];
  if (armedOp != which) return false;
  const uint64_t k = armedAt;
  switch (armedAction.load()) {
    case Action::Fail:
      return n == k;
    case Action::FailOnward:
      return n >= k;
    case Action::Kill:
      if (n == k) KillSelf();
      return false;
  }
  return false;
}

}  // namespace file_faults
