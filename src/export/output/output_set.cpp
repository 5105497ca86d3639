#include "export/output/output_set.h"

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
  uint32_t run = 0;
  const char* suffix = RunTemporarySuffix(name, run);
  return run == pid ? suffix : nullptr;
}

}  // namespace

const char* RunTemporarySuffix(const std::string& name, uint32_t& pid) {
  constexpr const char* kDigits = "0123456789";
  for (const char* suffix : {".part", ".stale", ".old"}) {
    if (!name.ends_with(suffix) || name.size() == std::strlen(suffix)) continue;
    // NAME . PID - N suffix, with PID and N digits and NAME not empty.
    const size_t end = name.size() - std::strlen(suffix);
    const size_t dash = name.find_last_not_of(kDigits, end - 1);
    if (dash == std::string::npos || dash == 0 || dash + 1 == end || name[dash] != '-') continue;
    const size_t dot = name.find_last_not_of(kDigits, dash - 1);
    if (dot == std::string::npos || dot == 0 || dot + 1 == dash || name[dot] != '.') continue;
    const std::string digits = name.substr(dot + 1, dash - dot - 1);
    if (digits.size() > 10) continue;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
    if (value > UINT32_MAX) continue;
    pid = static_cast<uint32_t>(value);
    return suffix;
  }
  return nullptr;
}

std::string LockHolder(const fs::path& lock) {
  std::string text;
  if (FILE* file = sf::OpenForReading(lock, sf::Links::Refuse)) {
    char buffer[512];
    text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, file));
    std::fclose(file);
  }
  LockOwner owner;
  if (!ParseLock(text, owner)) return "";
  return "process " + std::to_string(owner.Pid) + " on " + owner.Host;
}

OutputSet::OutputSet(const fs::path& folder, const char* const* names, int count)
    : folder_(folder), count_(count < kMaxOutputs ? count : kMaxOutputs) {
  for (int o = 0; o < count_; ++o) final_[o] = folder / names[o];
  lock_ = folder / kLockName;
  journal_ = folder / kJournalName;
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
    if (FILE* file = sf::OpenForReading(lock_, sf::Links::Refuse)) {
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
                 Utf8(lock_).c_str(), sf::KindText(found), Utf8(folder_).c_str());
    return false;
  }
  if (locked == sf::Locked::Failed) {
    std::fprintf(err, "iatstudy-export: the lock %s could not be created or locked: %s\n", Utf8(lock_).c_str(),
                 sf::LastErrorText());
    return false;
  }
  if (!TakeOverLockText(existed, err)) return false;
  // A journal first: its temporaries may be the new set to put in place.
  if (!Recover(err)) {
    Release();
    return false;
  }
  if (endedRun_ != 0) RemoveLeftovers(endedRun_, err);
  return true;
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
    if (std::strcmp(host, owner.Host) == 0) endedRun_ = owner.Pid;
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
  for (int o = 0; o < count_; ++o) fine = Finish(o, err) && fine;
  return fine;
}

bool OutputSet::Finish(int output, FILE* err) {
  if (!files_[output].IsOpen() || sf::FlushAndClose(files_[output])) return true;
  std::fprintf(err, "iatstudy-export: %s could not be written completely: %s\n", Utf8(temporary_[output]).c_str(),
               sf::LastErrorText());
  return false;
}

bool OutputSet::Install(FILE* err) {
  for (int o = 0; o < count_; ++o) {
    const sf::Kind kind = sf::KindOf(final_[o]);
    if (kind == sf::Kind::File || kind == sf::Kind::Link) aside_[o] = UniqueName(final_[o], ".old");
  }
  // 0. What follows is journalled first, so a crash at any point of it
  // can be finished or undone by the next run.
  if (!WriteJournal(true, err)) return false;
  // 1. Every earlier file (or link) is kept under a second name.
  for (int o = 0; o < count_; ++o) {
    if (aside_[o].empty()) continue;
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
  if (!sf::FlushFolder(folder_)) {
    std::fprintf(err, "iatstudy-export: note: the folder %s could not be flushed to the disk: %s\n",
                 Utf8(folder_).c_str(), sf::LastErrorText());
  }
  // 3. The earlier set is dropped; what cannot be is left to the journal.
  bool dropped = true;
  for (int o = 0; o < count_; ++o) {
    if (setAside_[o] && !sf::Remove(aside_[o])) dropped = false;
    setAside_[o] = false;
  }
  if (!dropped) {
    std::fprintf(err, "iatstudy-export: note: an earlier file set aside could not be removed (%s); the next export "
                      "into the folder removes it\n",
                 sf::LastErrorText());
    keepLock_ = true;
    return true;
  }
  DropJournal(err);
  return true;
}

// Puts the earlier set back after `installed` new files were moved in.
bool OutputSet::Undo(int installed, FILE* err) {
  // Journalled as an undo, so a crash in it is undone, not finished.
  bool fine = WriteJournal(false, err);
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
    if (sf::KindOf(aside_[o]) != sf::Kind::Missing && !sf::Remove(aside_[o])) fine = false;
    setAside_[o] = false;
  }
  if (fine) return DropJournal(err);
  keepLock_ = true;  // the next run finishes the undo
  std::fprintf(err, "iatstudy-export: the journal %s is kept: the next export into the folder (or --recover) puts the "
                    "earlier files back\n",
               Utf8(journal_).c_str());
  return false;
}

void OutputSet::Release() {
  for (int o = 0; o < count_; ++o) {
    sf::Close(files_[o]);
    // A temporary that cannot be removed is left to the next run, which
    // finds this run's pid in the lock file kept for it.
    if (created_[o] && !sf::Remove(temporary_[o])) keepLock_ = true;
    created_[o] = false;
  }
  sf::ReleaseLock(lock_, heldLock_, !keepLock_);
}

namespace {

struct JournalEntry {
  std::string Final, Temporary, Aside;  // file names in the folder; Aside "-" for none
};

constexpr char kJournalHead[] = "iatstudy-export journal\n";

bool ReadJournal(const fs::path& path, bool& forward, uint32_t& pid, std::vector<JournalEntry>& entries) {
  FILE* file = sf::OpenForReading(path, sf::Links::Refuse);
  if (file == nullptr) return false;
  char line[1024];
  bool fine = std::fgets(line, sizeof line, file) != nullptr && std::strcmp(line, kJournalHead) == 0;
  char mode[16] = {};
  fine = fine && std::fgets(line, sizeof line, file) != nullptr && std::sscanf(line, "%15s pid %" SCNu32, mode, &pid) == 2;
  forward = std::strcmp(mode, "finish") == 0;
  fine = fine && (forward || std::strcmp(mode, "undo") == 0);
  while (fine && std::fgets(line, sizeof line, file) != nullptr) {
    char a[300], b[300], c[300];
    if (std::sscanf(line, "%299[^\t]\t%299[^\t]\t%299[^\n]", a, b, c) != 3) {
      fine = false;
      break;
    }
    entries.push_back({a, b, c});
  }
  std::fclose(file);
  return fine && !entries.empty();
}

fs::path InFolder(const fs::path& folder, const std::string& name) {
  return folder / fs::path(std::u8string(name.begin(), name.end()));
}

bool Exists(const fs::path& path) { return sf::KindOf(path) != sf::Kind::Missing; }

// Finishes an install: every new file still under its temporary name goes
// into place, the earlier files set aside go.
bool FinishEntry(const fs::path& folder, const JournalEntry& e) {
  const fs::path temporary = InFolder(folder, e.Temporary), aside = InFolder(folder, e.Aside);
  if (Exists(temporary) && !sf::MoveReplacing(temporary, InFolder(folder, e.Final))) return false;
  return e.Aside == "-" || !Exists(aside) || sf::Remove(aside);
}

// Undoes an install: the earlier files go back, a new file where there was
// none goes, and so do the temporaries.
bool UndoEntry(const fs::path& folder, const JournalEntry& e) {
  const fs::path final = InFolder(folder, e.Final), temporary = InFolder(folder, e.Temporary),
                 aside = InFolder(folder, e.Aside);
  if (e.Aside != "-" && Exists(aside)) {
    // On POSIX an output never replaced and its second name are one file:
    // the move does nothing, and the second name is removed.
    if (!sf::MoveReplacing(aside, final)) return false;
    if (Exists(aside) && !sf::Remove(aside)) return false;
  } else if (e.Aside == "-" && !Exists(temporary) && Exists(final) && !sf::Remove(final)) {
    return false;
  }
  return !Exists(temporary) || sf::Remove(temporary);
}

}  // namespace

bool OutputSet::WriteJournal(bool forward, FILE* err) {
  std::string text = kJournalHead;
  text += (forward ? "finish pid " : "undo pid ") + std::to_string(sf::ProcessId()) + "\n";
  for (int o = 0; o < count_; ++o) {
    text += Utf8(final_[o].filename()) + "\t" + Utf8(temporary_[o].filename()) + "\t" +
            (aside_[o].empty() ? std::string("-") : Utf8(aside_[o].filename())) + "\n";
  }
  // Whole or not at all: written under a name of its own, then moved over.
  const fs::path next = UniqueName(journal_, ".part");
  sf::NewFile file;
  bool fine = sf::CreateNew(next, file) == sf::Created::Yes;
  if (fine) {
    fine = sf::WriteAll(file, text.data(), text.size());
    fine = sf::FlushAndClose(file) && fine;
    fine = fine && sf::MoveReplacing(next, journal_) && sf::FlushFolder(folder_);
  }
  if (!fine) {
    std::fprintf(err, "iatstudy-export: the journal %s could not be written: %s\n", Utf8(journal_).c_str(),
                 sf::LastErrorText());
    sf::Close(file);
    if (Exists(next)) sf::Remove(next);
  }
  return fine;
}

bool OutputSet::DropJournal(FILE* err) {
  if (sf::Remove(journal_)) {
    sf::FlushFolder(folder_);
    return true;
  }
  keepLock_ = true;
  std::fprintf(err, "iatstudy-export: note: the journal %s could not be removed: %s; the next export removes it\n",
               Utf8(journal_).c_str(), sf::LastErrorText());
  return true;
}

bool OutputSet::Recover(FILE* err) {
  if (!Exists(journal_)) return true;
  bool forward = false;
  uint32_t pid = 0;
  std::vector<JournalEntry> entries;
  if (!ReadJournal(journal_, forward, pid, entries)) {
    std::fprintf(err, "iatstudy-export: the journal %s cannot be read; look at the files in %s, then remove it\n",
                 Utf8(journal_).c_str(), Utf8(folder_).c_str());
    return false;
  }
  bool fine = true;
  for (const JournalEntry& e : entries) fine = (forward ? FinishEntry(folder_, e) : UndoEntry(folder_, e)) && fine;
  fine = fine && sf::FlushFolder(folder_) && sf::Remove(journal_);
  if (!fine) {
    std::fprintf(err, "iatstudy-export: the export (process %" PRIu32 ") that stopped in %s could not be %s: %s; the "
                      "journal %s is kept for the next try\n",
                 pid, Utf8(folder_).c_str(), forward ? "finished" : "undone", sf::LastErrorText(),
                 Utf8(journal_).c_str());
    return false;
  }
  sf::FlushFolder(folder_);
  std::fprintf(err,
               forward ? "iatstudy-export: note: an export (process %" PRIu32 ") had stopped in %s while putting its "
                         "complete new files in place; finished: the folder holds its new set\n"
                       : "iatstudy-export: note: an export (process %" PRIu32 ") had stopped in %s while undoing a "
                         "failed install; undone: the folder holds the earlier set\n",
               pid, Utf8(folder_).c_str());
  return true;
}
