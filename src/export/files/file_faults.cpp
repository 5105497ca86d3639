#include "export/files/file_faults.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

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
int armedSignal = 0;
std::atomic<FileSystem> pretended{FileSystem::HardLinks};

struct ActionName {
  const char* Name;
  Action What;
  int Signal;
};
#ifdef _WIN32
constexpr int kSigHup = 0;
#else
constexpr int kSigHup = SIGHUP;
#endif
constexpr ActionName kActions[] = {
    {"fail", Action::Fail, 0},          {"fail-onward", Action::FailOnward, 0}, {"kill", Action::Kill, 0},
    {"sigint", Action::Interrupt, SIGINT}, {"sigterm", Action::Interrupt, SIGTERM}, {"sighup", Action::Interrupt, kSigHup},
};

// OP:K:ACTION from the environment, once.
void ArmFromEnvironment() {
  static bool read = false;
  if (read) return;
  read = true;
  if (const char* system = std::getenv("IATSTUDY_EXPORT_FILE_SYSTEM")) {
    for (int f = 0; f < static_cast<int>(FileSystem::Count); ++f) {
      if (std::strcmp(system, kFileSystemNames[f]) == 0) pretended = static_cast<FileSystem>(f);
    }
  }
  const char* text = std::getenv("IATSTUDY_EXPORT_FAULT");
  if (text == nullptr) return;
  char op[16] = {}, action[16] = {};
  unsigned long long k = 0;
  if (std::sscanf(text, "%15[a-z-]:%llu:%15[a-z-]", op, &k, action) != 3) return;
  for (int o = 0; o < kOps; ++o) {
    if (std::strcmp(op, kOpNames[o]) != 0) continue;
    for (const ActionName& a : kActions) {
      if (std::strcmp(action, a.Name) != 0) continue;
      Arm(static_cast<Op>(o), k, a.What);
      armedSignal = a.Signal;
    }
  }
}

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
  ArmFromEnvironment();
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
    case Action::Interrupt:
      if (n == k && armedSignal != 0) std::raise(armedSignal);
      return false;
  }
  return false;
}

void Pretend(FileSystem system) { pretended = system; }

FileSystem Pretended() {
  ArmFromEnvironment();
  return pretended;
}

}  // namespace file_faults
