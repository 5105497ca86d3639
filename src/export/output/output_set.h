#pragma once
// The output files of one run as a set: written under temporary names
// this run created itself, then put in place all together or not at all,
// while a lock file keeps other exports out of the folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "export/common/file_names.h"
#include "export/files/safe_files.h"

// The four CSV files, the report page and the manifest.
inline constexpr int kMaxOutputs = 6;
// A lock in the older text-only form older than this is taken as left by a
// run that died.
inline constexpr int64_t kStaleLockSeconds = 15 * 60;

// The suffix (".part", ".stale" or ".old") when `name` is a temporary name
// a run gives (NAME.PID-N.part ...), with the run's process id in `pid`;
// nullptr when it is not.
const char* RunTemporarySuffix(const std::string& name, uint32_t& pid);
// "process N on HOST" as the lock file names its run; empty when it names
// none or cannot be read.
std::string LockHolder(const std::filesystem::path& lock);

class OutputSet {
 public:
  // count names (at most kMaxOutputs), each a file name in folder.
  OutputSet(const std::filesystem::path& folder, const char* const* names, int count);
  ~OutputSet();

  // Takes the folder's lock, one the system holds for this process; false
  // (with a message) when another export holds it or something other than
  // a lock file has its name. Never waits.
  bool Lock(FILE* err);
  // Creates the temporary files under names of their own.
  bool CreateTemporaries(FILE* err);
  safe_files::NewFile& Temporary(int output) { return files_[output]; }
  const std::filesystem::path& TemporaryPath(int output) const { return temporary_[output]; }
  // Flushes and closes the temporaries still open; false (with a message)
  // when one could not be written completely.
  bool Finish(FILE* err);
  // The same for one of them.
  bool Finish(int output, FILE* err);
  // Replaces the earlier set by the temporaries. On any failure the earlier
  // files are put back as they were and false is returned.
  bool Install(FILE* err);
  // Removes the temporaries this run created (after a failure) and the lock.
  void Release();
  // With the lock held: finishes or undoes what the journal of a run that
  // stopped in the middle of its install step describes. False (with a
  // message) when that could not be done; the journal is then kept.
  bool Recover(FILE* err);

 private:
  bool TakeOverLockText(bool existed, FILE* err);
  void RemoveLeftovers(uint32_t pid, FILE* err);
  bool Undo(int installed, FILE* err);
  bool WriteJournal(bool forward, FILE* err);
  bool DropJournal(FILE* err);
  std::filesystem::path UniqueName(const std::filesystem::path& base, const char* suffix);

  std::filesystem::path folder_, final_[kMaxOutputs], temporary_[kMaxOutputs], aside_[kMaxOutputs], lock_, journal_;
  safe_files::NewFile files_[kMaxOutputs];
  safe_files::HeldLock heldLock_;
  bool created_[kMaxOutputs] = {}, setAside_[kMaxOutputs] = {}, keepLock_ = false;
  int count_;
  uint32_t nameCounter_ = 0;
  uint32_t endedRun_ = 0;  // the run whose lock this one took over, when it ran here
};
