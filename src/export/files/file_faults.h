#pragma once
// A seam in the export's file layer for the tests: every operation of the
// output step is counted, and the k-th one of a kind can be made to fail
// (as on a full disk or a pulled USB stick) or to end the process right
// there (as a crash or a kill would). Unarmed it only counts.
//
// Only the test build carries it (iatstudy-export-faults and the tests that
// link the export in): it is compiled with IATSTUDY_FILE_FAULTS=1. In the
// released iatstudy-export (IATSTUDY_FILE_FAULTS=0) the seam is the three
// constant functions at the end, which the compiler removes with every call.
#include <cstdint>
#include <cstdio>

#ifndef IATSTUDY_FILE_FAULTS
#error "IATSTUDY_FILE_FAULTS is 1 in the export's test build and 0 in the released one"
#endif

namespace file_faults {

enum class Op : uint8_t { Lock, Create, Write, Flush, SetAside, Rename, Remove, Count };
inline constexpr const char* kOpNames[] = {"lock", "create", "write", "flush", "set-aside", "rename", "remove"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<int>(Op::Count));

enum class Action : uint8_t {
  Fail,        // the k-th operation fails
  FailOnward,  // the k-th and every later one fail (a full disk)
  Kill,        // the process ends at the k-th, before it is done
  Interrupt,   // the k-th goes on, an interruption (a signal) having come just before
  Pause,       // the k-th goes on after kPauseMs (a slow disk, a busy machine)
};
inline constexpr int kPauseMs = 2000;

// The file system the POSIX layer meets: one with hard links (ext4, tmpfs),
// or FAT (a USB stick), which refuses them with EPERM; FAT's kernel driver
// renames without replacing (RENAME_NOREPLACE), a FUSE driver may refuse
// that with EINVAL. The tests pretend the FAT ones where none can be
// mounted.
enum class FileSystem : uint8_t { HardLinks, Fat, FatWithoutNoReplace, Count };
inline constexpr const char* kFileSystemNames[] = {"hard-links", "fat", "fat-without-noreplace"};
static_assert(sizeof kFileSystemNames / sizeof kFileSystemNames[0] == static_cast<int>(FileSystem::Count));

#if IATSTUDY_FILE_FAULTS

// Counts `op` afresh from now on; its k-th operation (from 1) takes `action`.
void Arm(Op op, uint64_t k, Action action);
void Disarm();
// Operations of `op` since the last Arm or Disarm.
uint64_t Count(Op op);
void Pretend(FileSystem system);

// The test build's main arms the seam from its environment, so that a test
// can drive the real executable: IATSTUDY_EXPORT_FAULT=OP:K:ACTION (ACTION
// fail, fail-onward, kill, or a signal: sigint, sigterm, sighup) and
// IATSTUDY_EXPORT_FILE_SYSTEM=NAME. What it arms it says on `err`; a
// malformed value it names there and gives false: the program refuses to run.
bool ArmFromEnvironment(FILE* err);

// Called by the file layer before each operation; true when it must fail.
bool Hit(Op op);
FileSystem Pretended();

#else

constexpr bool ArmFromEnvironment(FILE*) { return true; }
constexpr bool Hit(Op) { return false; }
constexpr FileSystem Pretended() { return FileSystem::HardLinks; }

#endif

}  // namespace file_faults
