// The export's file seam as the test build carries it (see file_faults.h).
#include "export/files/file_faults.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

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

constexpr const char* kProgram = "iatstudy-export-faults";
constexpr const char* kFaultVariable = "IATSTUDY_EXPORT_FAULT";
constexpr const char* kFileSystemVariable = "IATSTUDY_EXPORT_FILE_SYSTEM";

struct ActionName {
  const char* Name;
  Action What;
  int Signal;
};
constexpr ActionName kActions[] = {
    {"fail", Action::Fail, 0},
    {"fail-onward", Action::FailOnward, 0},
    {"kill", Action::Kill, 0},
    {"pause", Action::Pause, 0},
    {"sigint", Action::Interrupt, SIGINT},
    {"sigterm", Action::Interrupt, SIGTERM},
#ifndef _WIN32
    {"sighup", Action::Interrupt, SIGHUP},
#endif
};

// Only the POSIX layer has a choice of file system to meet; Windows always
// sets earlier files aside by moving them.
#ifdef _WIN32
constexpr bool kFileSystemsPretendable = false;
#else
constexpr bool kFileSystemsPretendable = true;
#endif

// The place of `text` among `count` names, or -1.
int IndexOf(std::string_view text, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (text == names[i]) return i;
  }
  return -1;
}

int ActionIndexOf(std::string_view text) {
  for (int a = 0; a < static_cast<int>(std::size(kActions)); ++a) {
    if (text == kActions[a].Name) return a;
  }
  return -1;
}

// OP:K:ACTION, whole: a known operation, a count from 1, a known action.
bool ParseFault(std::string_view text, Op& op, uint64_t& k, const ActionName*& action) {
  const size_t first = text.find(':');
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  const int o = IndexOf(text.substr(0, first), kOpNames, kOps);
  const std::string_view count = text.substr(first + 1, second - first - 1);
  const int a = ActionIndexOf(text.substr(second + 1));
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), k);
  if (o < 0 || a < 0 || error != std::errc() || end != count.data() + count.size() || k == 0) return false;
  op = static_cast<Op>(o);
  action = &kActions[a];
  return true;
}

void PrintNames(FILE* err, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) std::fprintf(err, "%s%s", i == 0 ? "" : ", ", names[i]);
}

bool ArmFault(const char* text, FILE* err) {
  Op op{};
  uint64_t k = 0;
  const ActionName* action = nullptr;
  if (!ParseFault(text, op, k, action)) {
    std::fprintf(err, "%s: %s=\"%s\" is not OP:K:ACTION with OP one of ", kProgram, kFaultVariable, text);
    PrintNames(err, kOpNames, kOps);
    std::fputs(", K a count from 1, ACTION one of ", err);
    for (const ActionName& a : kActions) std::fprintf(err, "%s%s", &a == kActions ? "" : ", ", a.Name);
    std::fputs("; nothing done\n", err);
    return false;
  }
  Arm(op, k, action->What);
  armedSignal = action->Signal;
  std::fprintf(err, "%s: test seam armed: %s=%s\n", kProgram, kFaultVariable, text);
  return true;
}

bool ArmFileSystem(const char* text, FILE* err) {
  const int f = kFileSystemsPretendable ? IndexOf(text, kFileSystemNames, static_cast<int>(FileSystem::Count)) : -1;
  if (f < 0) {
    std::fprintf(err, "%s: %s=\"%s\" ", kProgram, kFileSystemVariable, text);
    if (kFileSystemsPretendable) {
      std::fputs("is not one of ", err);
      PrintNames(err, kFileSystemNames, static_cast<int>(FileSystem::Count));
    } else {
      std::fputs("cannot be pretended on Windows", err);
    }
    std::fputs("; nothing done\n", err);
    return false;
  }
  pretended = static_cast<FileSystem>(f);
  std::fprintf(err, "%s: test seam armed: %s=%s\n", kProgram, kFileSystemVariable, text);
  return true;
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

bool ArmFromEnvironment(FILE* err) {
  const char* system = std::getenv(kFileSystemVariable);
  if (system != nullptr && !ArmFileSystem(system, err)) return false;
  const char* fault = std::getenv(kFaultVariable);
  return fault == nullptr || ArmFault(fault, err);
}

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
    case Action::Interrupt:
      if (n == k && armedSignal != 0) std::raise(armedSignal);
      return false;
    case Action::Pause:
      if (n == k) std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
      return false;
  }
  return false;
}

void Pretend(FileSystem system) { pretended = system; }

FileSystem Pretended() { return pretended; }

}  // namespace file_faults
