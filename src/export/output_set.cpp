#include "export/output_set.h"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <string>

namespace fs = std::filesystem;
namespace sf = safe_files;

namespace {

using safe_files::Utf8;

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The lock's text: who holds it and since when. The system's lock is what
// keeps other runs out; the text names the holder in their messages. A lock
// in the older text-only form (no "held by the system" line) is still
// honoured by the older rules, since such a tool may be running.
constexpr char kHeldLine[] = "held by the system";
struct LockOwner {
  uint32_t Pid = 0;
  int64_t Since = 0;
  char Host[256] = {};
  bool TextOnly = false;
};

bool ParseLock(const std::string& text, LockOwner& owner) {
  if (std::sscanf(text.c_str(), "iatstudy-export lock\npid %" SCNu32 "\nsince %" SCNd64 "\nhost %255[^\n]", &owner.Pid,
                  &owner.Since, owner.Host) != 3) {
    return false;
  }
  owner.TextOnly = text.find(kHeldLine) == std::string::npos;
  return true;
}

// A text-only lock is left by a run that ended when its process no longer
// runs on this computer, or when it is older than kStaleLockSeconds.
bool TextLockStale(const LockOwner& owner) {
  if (Now() - owner.Since > kStaleLockSeconds) return true;
  char host[256];
  sf::HostName(host, sizeof host);
  return std::strcmp(host, owner.Host) == 0 && !sf::ProcessRunning(owner.Pid);
}

// The suffix when `name` is a temporary name of process `pid`
// (NAME.PID-N.part, .stale or .old), or nullptr.
const char* SuffixOfRun(const std::string& name, uint32_t pid) {
  char text[16];
  const std::string marker(text, static_cast<size_t>(std::snprintf(text, sizeof text, ".%" PRIu32 "-", pid)));
  for (const char* suffix : {".part", ".stale", ".old"}) {
    const size_t length = std::strlen(suffix);
    if (!name.ends_with(suffix)) continue;
    const size_t end = name.size() - length;
    const size_t at = name.rfind(marker, end);
    if (at == std::string::npos || at == 0 || at + marker.size() >= end) continue;
    const size_t digits = name.find_first_not_of("0123456789", at + marker.size());
    if (digits == end) return suffix;
  }
  return nullptr;
}

const char* KindText(sf::Kind kind) {
  switch (kind) {
    case sf::Kind::Folder:
      return "a folder";
    case sf::Kind::Link:
      return "a link (a symbolic link or junction)";
    case sf::Kind::Pipe:
      return "a FIFO (a named pipe)";
    default:
      return "not a regular file (a device or socket)";
  }
}

}  // namespace

OutputSet::OutputSet(const fs::path& folder, const char* const* names, int count)
    : folder_(folder), count_(count < kMaxOutputs ? count : kMaxOutputs) {
  for (int o = 0; o < count_; ++o) final_[o] = folder / names[o];
  lock_ = folder / kLockName;
}

OutputSet::~OutputSet() { Release(); }

fs::path OutputSet::UniqueName(const fs::path& base, const char* suffix) {
  // Unique among the runs (the process id) and within this run; CreateNew
  // and SetAside still refuse a name that is taken.
  const std::string name = Utf8(base.filename()) + "." + std::to_string(sf::ProcessId()) + "-" +
                           std::to_string(++nameCounter_) + suffix;
  return base.parent_path() / fs::path(std::u8string(name.begin(), name.end()));
}

bool OutputSet::Lock(FILE* err) {
  const bool existed = sf::KindOf(lock_) != sf::Kind::Missing;
  sf::Kind found;
  const sf::Locked locked = sf::TakeLock(lock_, heldLock_, found);
  if (locked == sf::Locked::Busy) {
    LockOwner owner;
    std::string text;
    if (FILE* file = sf::OpenForReading(lock_)) {
      char buffer[512];
      text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, file));
      std::fclose(file);
    }
    if (ParseLock(text, owner)) {
      std::fprintf(err,
                   "iatstudy-export: another export (process %" PRIu32 " on %s) is writing into %s; try again when it "
                   "has finished\n",
                   owner.Pid, owner.Host, Utf8(folder_).c_str());
    } else {
      std::fprintf(err, "iatstudy-export: another export is writing into %s (it holds the lock %s); try again when it "
                        "has finished\n",
                   Utf8(folder_).c_str(), Utf8(lock_).c_str());
    }
    return false;
  }
  if (locked == sf::Locked::NotAFile) {
    std::fprintf(err,
                 "iatstudy-export: %s is %s, not an export's lock file, so no export can lock the folder %s; remove "
                 "it and export again\n",
                 Utf8(lock_).c_str(), KindText(found), Utf8(folder_).c_str());
    return false;
  }
  if (locked == sf::Locked::Failed) {
    std::fprintf(err, "iatstudy-export: the lock %s could not be created or locked: %s\n", Utf8(lock_).c_str(),
                 sf::LastErrorText());
    return false;
  }
  return TakeOverLockText(existed, err);
}

// The system's lock is ours: what the file says is from an earlier run.
bool OutputSet::TakeOverLockText(bool existed, FILE* err) {
  char buffer[512];
  const std::string earlier(buffer, sf::ReadLock(heldLock_, buffer, sizeof buffer - 1));
  LockOwner owner;
  const bool named = ParseLock(earlier, owner);
  if (named && owner.TextOnly && !TextLockStale(owner)) {
    std::fprintf(err,
                 "iatstudy-export: another export (process %" PRIu32 " on %s) is writing into %s; try again when it "
                 "has finished, or remove %s if no export runs\n",
                 owner.Pid, owner.Host, Utf8(folder_).c_str(), Utf8(lock_).c_str());
    sf::ReleaseLock(lock_, heldLock_, false);
    return false;
  }
  if (named) {
    std::fprintf(err, "iatstudy-export: note: removed the stale lock %s of an export that ended (process %" PRIu32
                      " on %s)\n",
                 Utf8(lock_).c_str(), owner.Pid, owner.Host);
    char host[256];
    sf::HostName(host, sizeof host);
    if (std::strcmp(host, owner.Host) == 0) RemoveLeftovers(owner.Pid, err);
  } else if (existed) {
    std::fprintf(err, "iatstudy-export: note: removed the stale lock %s: it names no export, and none holds it\n",
                 Utf8(lock_).c_str());
  }
  char host[256];
  sf::HostName(host, sizeof host);
  char text[400];
  const int n = std::snprintf(text, sizeof text, "iatstudy-export lock\npid %" PRIu32 "\nsince %" PRId64 "\nhost %s\n%s\n",
                              sf::ProcessId(), Now(), host, kHeldLine);
  if (!sf::WriteLock(heldLock_, text, static_cast<size_t>(n))) {
    std::fprintf(err, "iatstudy-export: %s could not be written: %s\n", Utf8(lock_).c_str(), sf::LastErrorText());
    sf::ReleaseLock(lock_, heldLock_, true);
    return false;
  }
  return true;
}

// The temporary files of the run that held the lock before and ended (on
// this computer, its lock no longer held) go; the earlier outputs it had
// set aside are named but kept, since they may be all that is left of them.
void OutputSet::RemoveLeftovers(uint32_t pid, FILE* err) {
  std::string removed, kept;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = Utf8(entry.path().filename());
    const char* suffix = SuffixOfRun(name, pid);
    const sf::Kind kind = suffix != nullptr ? sf::KindOf(entry.path()) : sf::Kind::Missing;
    if (kind != sf::Kind::File && kind != sf::Kind::Link) continue;
    const bool keep = std::strcmp(suffix, ".old") == 0;
    if (!keep && !sf::Remove(entry.path())) continue;
    std::string& list = keep ? kept : removed;
    if (!list.empty()) list += ", ";
    list += name;
  }
  if (!removed.empty()) {
    std::fprintf(err, "iatstudy-export: note: removed the temporary files of that export (process %" PRIu32 "): %s\n",
                 pid, removed.c_str());
  }
  if (!kept.empty()) {
    std::fprintf(err,
                 "iatstudy-export: note: kept %s of that export (process %" PRIu32 "): an earlier output it had set "
                 "aside; remove it once the files in %s are as wanted\n",
                 kept.c_str(), pid, Utf8(folder_).c_str());
  }
}

bool OutputSet::CreateTemporaries(FILE* err) {
  for (int o = 0; o < count_; ++o) {
    for (int attempt = 0; !created_[o]; ++attempt) {
      temporary_[o] = UniqueName(final_[o], ".part");
      const sf::Created created = sf::CreateNew(temporary_[o], files_[o]);
      if (created == sf::Created::Yes) created_[o] = true;
      if (created == sf::Created::Failed || (created == sf::Created::NameTaken && attempt == 100)) {
        std::fprintf(err, "iatstudy-export: %s could not be created: %s\n", Utf8(temporary_[o]).c_str(),
                     sf::LastErrorText());
        return false;
      }
    }
  }
  return true;
}

bool OutputSet::Finish(FILE* err) {
  bool fine = true;
  for (int o = 0; o < count_; ++o) {
    if (files_[o].IsOpen() && !sf::FlushAndClose(files_[o])) {
      std::fprintf(err, "iatstudy-export: %s could not be written completely: %s\n", Utf8(temporary_[o]).c_str(),
                   sf::LastErrorText());
      fine = false;
    }
  }
  return fine;
}

bool OutputSet::Install(FILE* err) {
  // 1. Every earlier file (or link) is kept under a second name.
  for (int o = 0; o < count_; ++o) {
    const sf::Kind kind = sf::KindOf(final_[o]);
    if (kind != sf::Kind::File && kind != sf::Kind::Link) continue;
    aside_[o] = UniqueName(final_[o], ".old");
    if (!sf::SetAside(final_[o], aside_[o])) {
      std::fprintf(err, "iatstudy-export: the earlier %s could not be set aside to be replaced: %s\n",
                   Utf8(final_[o]).c_str(), sf::LastErrorText());
      Undo(0, err);
      return false;
    }
    setAside_[o] = true;
  }
  // 2. The new files move into place.
  for (int o = 0; o < count_; ++o) {
    if (!sf::MoveReplacing(temporary_[o], final_[o])) {
      std::fprintf(err, "iatstudy-export: %s could not be put in place: %s\n", Utf8(final_[o]).c_str(),
                   sf::LastErrorText());
      Undo(o, err);
      return false;
    }
    created_[o] = false;  // now the output itself
  }
  // 3. The earlier set is dropped.
  for (int o = 0; o < count_; ++o) {
    if (setAside_[o] && !sf::Remove(aside_[o])) {
      std::fprintf(err, "iatstudy-export: note: the earlier %s is left as %s: %s\n", Utf8(final_[o]).c_str(),
                   Utf8(aside_[o]).c_str(), sf::LastErrorText());
    }
    setAside_[o] = false;
  }
  return true;
}

// Puts the earlier set back after `installed` new files were moved in.
bool OutputSet::Undo(int installed, FILE* err) {
  bool fine = true;
  for (int o = 0; o < count_; ++o) {
    if (o < installed && !setAside_[o]) {
      // There was no earlier file: the new one goes.
      if (!sf::Remove(final_[o])) fine = false;
      continue;
    }
    if (!setAside_[o]) continue;
    // On POSIX an output not yet replaced and its second name are one file:
    // the move back does nothing and the second name is removed.
    if (!sf::MoveReplacing(aside_[o], final_[o])) {
      std::fprintf(err, "iatstudy-export: the earlier %s could not be put back; it is kept as %s: %s\n",
                   Utf8(final_[o]).c_str(), Utf8(aside_[o]).c_str(), sf::LastErrorText());
      fine = false;
      continue;
    }
    if (sf::KindOf(aside_[o]) != sf::Kind::Missing) sf::Remove(aside_[o]);
    setAside_[o] = false;
  }
  return fine;
}

void OutputSet::Release() {
  for (int o = 0; o < count_; ++o) {
    sf::Close(files_[o]);
    if (created_[o]) sf::Remove(temporary_[o]);
    created_[o] = false;
  }
  sf::ReleaseLock(lock_, heldLock_, true);
}
