#pragma once
// A seam in the export's file layer for the tests: every operation of the
// output step is counted, and the k-th one of a kind can be made to fail
// (as on a full disk or a pulled USB stick) or to end the process right
// there (as a crash or a kill would). Unarmed it only counts.
#include <cstdint>

namespace file_faults {

enum class Op : uint8_t { Lock, Create, Write, Flush, SetAside, Rename, Remove, Count };
inline constexpr const char* kOpNames[] = {"lock", "create", "write", "flush", "set-aside", "rename", "remove"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<int>(Op::Count));

enum class Action : uint8_t {
  Fail,        // the k-th operation fails
  FailOnward,  // the k-th and every later one fail (a full disk)
  Kill,        // the process ends at the k-th, before it is done
  Interrupt,   // the k-th goes on, an interruption (a signal) having come just before
};

// Counts `op` afresh from now on; its k-th operation (from 1) takes `action`.
void Arm(Op op, uint64_t k, Action action);
void Disarm();
// Operations of `op` since the last Arm or Disarm.
uint64_t Count(Op op);

// Called by the file layer before each operation; true when it must fail.
// The first call reads IATSTUDY_EXPORT_FAULT=OP:K:ACTION (ACTION fail,
// fail-onward, kill, or a signal: sigint, sigterm, sighup), so that a test
// can drive the real executable.
bool Hit(Op op);

// The file system the POSIX layer meets: one with hard links (ext4, tmpfs),
// or FAT (a USB stick), which refuses them with EPERM; FAT's kernel driver
// renames without replacing (RENAME_NOREPLACE), a FUSE driver may refuse
// that with EINVAL. The tests pretend the FAT ones where none can be
// mounted; also read from IATSTUDY_EXPORT_FILE_SYSTEM=NAME.
enum class FileSystem : uint8_t { HardLinks, Fat, FatWithoutNoReplace, Count };
inline constexpr const char* kFileSystemNames[] = {"hard-links", "fat", "fat-without-noreplace"};
static_assert(sizeof kFileSystemNames / sizeof kFileSystemNames[0] == static_cast<int>(FileSystem::Count));
void Pretend(FileSystem system);
FileSystem Pretended();

}  // namespace file_faults
