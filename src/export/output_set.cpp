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

// The lock's contents: who holds it and since when.
struct LockOwner {
  uint32_t Pid = 0;
  int64_t Since = 0;
  char Host[256] = {};
};

bool ReadLock(const fs::path& path, LockOwner& owner, std::string& raw) {
  FILE* file = sf::OpenForReading(path);
  if (file == nullptr) return false;
  char text[512] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  raw.assign(text, n);
  return std::sscanf(text, "iatstudy-export lock\npid %" SCNu32 "\nsince %" SCNd64 "\nhost %255[^\n]", &owner.Pid,
                     &owner.Since, owner.Host) == 3;
}

bool IsStale(const LockOwner& owner, bool readable, const fs::path& path) {
  int64_t age;
  if (readable) {
    age = Now() - owner.Since;
  } else {
    // Still being written by its run, or damaged: judged by its file time.
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return false;
    age = std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - written).count();
  }
  if (age > kStaleLockSeconds) return true;
  char host[256];
  sf::HostName(host, sizeof host);
  return readable && std::strcmp(host, owner.Host) == 0 && !sf::ProcessRunning(owner.Pid);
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
  for (int attempt = 0; attempt < 2; ++attempt) {
    sf::NewFile file;
    const sf::Created created = sf::CreateNew(lock_, file);
    if (created == sf::Created::Yes) {
      char host[256];
      sf::HostName(host, sizeof host);
      char text[400];
      const int n = std::snprintf(text, sizeof text, "iatstudy-export lock\npid %" PRIu32 "\nsince %" PRId64 "\nhost %s\n",
                                  sf::ProcessId(), Now(), host);
      const bool written = sf::WriteAll(file, text, static_cast<size_t>(n));
      sf::Close(file);
      locked_ = true;
      if (!written) {
        std::fprintf(err, "iatstudy-export: %s could not be written: %s\n", Utf8(lock_).c_str(), sf::LastErrorText());
        return false;
      }
      return true;
    }
    if (created == sf::Created::Failed) {
      std::fprintf(err, "iatstudy-export: %s could not be created: %s\n", Utf8(lock_).c_str(), sf::LastErrorText());
      return false;
    }
    LockOwner owner;
    std::string raw;
    const bool readable = ReadLock(lock_, owner, raw);
    if (attempt == 0 && IsStale(owner, readable, lock_)) {
      // Broken by moving it aside first: if another run replaced the stale
      // lock by its own meanwhile, that one is moved back untouched.
      const fs::path stale = UniqueName(lock_, ".stale");
      if (sf::MoveReplacing(lock_, stale)) {
        LockOwner moved;
        std::string movedRaw;
        ReadLock(stale, moved, movedRaw);
        if (movedRaw == raw) {
          if (readable) {
            std::fprintf(err, "iatstudy-export: note: removed the stale lock %s of an export that ended (process %" PRIu32
                              " on %s)\n",
                         Utf8(lock_).c_str(), owner.Pid, owner.Host);
          } else {
            std::fprintf(err, "iatstudy-export: note: removed the stale lock %s: it names no export and is older than %d minutes\n",
                         Utf8(lock_).c_str(), static_cast<int>(kStaleLockSeconds / 60));
          }
          sf::Remove(stale);
          continue;
        }
        sf::SetAside(stale, lock_);
        sf::Remove(stale);
      }
    }
    if (readable) {
      std::fprintf(err,
                   "iatstudy-export: another export (process %" PRIu32 " on %s) is writing into %s; try again when it "
                   "has finished, or remove %s if no export runs\n",
                   owner.Pid, owner.Host, Utf8(folder_).c_str(), Utf8(lock_).c_str());
    } else {
      std::fprintf(err, "iatstudy-export: another export is writing into %s (its lock %s is held)\n",
                   Utf8(folder_).c_str(), Utf8(lock_).c_str());
    }
    return false;
  }
  return false;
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
  if (locked_) sf::Remove(lock_);
  locked_ = false;
}
