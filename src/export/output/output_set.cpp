#include "export/output/output_set.h"

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/output/manifest.h"
#include "export/output/recovery.h"
#include "export/output/withdrawal_journal.h"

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
// runs on this computer, or when its start is more than kStaleLockSeconds
// away: a time in the future is another computer's clock, which cannot
// keep the folder closed until then.
bool TextLockStale(const LockOwner& owner) {
  const int64_t age = Now() - owner.Since;
  if (age > kStaleLockSeconds || age < -kStaleLockSeconds) return true;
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
  // Unique among the runs (the process id) and within this run, and taken
  // by no file now: one an earlier run left under this process id, given
  // again by the system, is passed over. CreateNew and SetAside still
  // refuse a name taken meanwhile.
  fs::path name;
  do {
    const std::string text = RunName(Utf8(base.filename()), sf::ProcessId(), ++nameCounter_, suffix);
    name = base.parent_path() / fs::path(std::u8string(text.begin(), text.end()));
  } while (sf::KindOf(name) != sf::Kind::Missing);
  return name;
}

bool OutputSet::NothingToRecover() const {
  return sf::KindOf(lock_) == sf::Kind::Missing && sf::KindOf(journal_) == sf::Kind::Missing &&
         sf::KindOf(folder_ / kWithdrawalJournalName) == sf::Kind::Missing;
}

bool OutputSet::TakeLock(FILE* err) {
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
  return ReadEarlierLock(existed, earlierLockNote_, err);
}

bool OutputSet::ReplayJournals(FILE* err) {
  // The lock file keeps naming the run that ended until its journal is
  // dealt with and its temporaries are gone, so a run killed meanwhile
  // leaves them to the next one. A journal first: its temporaries may be
  // the new set to put in place. A withdrawal's journal the same: it shares
  // the folder's lock.
  if (!Recover(err) || !RecoverWithdrawal(folder_, err)) {
    keepLock_ = endedRun_ != 0;
    Release();
    return false;
  }
  std::fputs(earlierLockNote_.c_str(), err);
  if (endedRun_ != 0) RemoveLeftovers(endedRun_, err);
  return WriteLockText(err);
}

// The system's lock is ours: what the file says is from an earlier run. The
// note that its lock is taken over goes into `note`.
bool OutputSet::ReadEarlierLock(bool existed, std::string& note, FILE* err) {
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
    note = "iatstudy-export: note: removed the stale lock " + Utf8(lock_) + " of an export that ended (process " +
           std::to_string(owner.Pid) + " on " + owner.Host + ")\n";
    char host[256];
    sf::HostName(host, sizeof host);
    if (std::strcmp(host, owner.Host) == 0) endedRun_ = owner.Pid;
  } else if (existed) {
    note = "iatstudy-export: note: removed the stale lock " + Utf8(lock_) + ": it names no export, and none holds it\n";
  }
  return true;
}

bool OutputSet::WriteLockText(FILE* err) {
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

bool OutputSet::Finish(int output, FILE* err, uint64_t* size) {
  if (!files_[output].IsOpen() || sf::FlushAndClose(files_[output], size)) return true;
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
  if (const Journalled journalled = WriteJournal(true, err); journalled != Journalled::Yes) {
    // In place but not flushed, it goes again: nothing has been moved.
    if (journalled == Journalled::Unflushed && !sf::Remove(journal_)) {
      LeaveToJournal(std::string("the journal could not be removed again: ") + sf::LastErrorText(), err);
    }
    return false;
  }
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
  // Journalled as an undo before anything is put back: should the journal
  // still say "finish", putting files back would have the next run finish
  // over a mix.
  if (const Journalled journalled = WriteJournal(false, err); journalled != Journalled::Yes) {
    LeaveToJournal(journalled == Journalled::No ? "the journal could not be switched to an undo"
                                                : "the journal's switch to an undo could not be flushed to the disk",
                   err);
    return false;
  }
  for (int o = 0; o < count_; ++o) {
    if (!PutBack(o, o < installed, err)) {
      LeaveToJournal("the earlier files could not all be put back", err);
      return false;
    }
  }
  // The temporaries go last, while the undo journal still names them: the
  // new manifest among them is what shows a recovery which files are new.
  for (int o = 0; o < count_; ++o) {
    if (!created_[o]) continue;
    if (!sf::Remove(temporary_[o])) {
      LeaveToJournal("the temporary file " + Utf8(temporary_[o]) + " could not be removed: " + sf::LastErrorText(),
                     err);
      return false;
    }
    created_[o] = false;
  }
  return DropJournal(err);
}

// Output `o` as it was before the install step: its earlier file back, or,
// where there was none and `moved` the new one in, no file.
bool OutputSet::PutBack(int o, bool moved, FILE* err) {
  if (!setAside_[o]) {
    if (!moved || sf::Remove(final_[o])) return true;
    std::fprintf(err, "iatstudy-export: the new %s could not be removed: %s\n", Utf8(final_[o]).c_str(),
                 sf::LastErrorText());
    return false;
  }
  // On POSIX an output not yet replaced and its second name are one file:
  // the move back does nothing and the second name is removed.
  if (!sf::MoveReplacing(aside_[o], final_[o])) {
    std::fprintf(err, "iatstudy-export: the earlier %s could not be put back; it is kept as %s: %s\n",
                 Utf8(final_[o]).c_str(), Utf8(aside_[o]).c_str(), sf::LastErrorText());
    return false;
  }
  if (sf::KindOf(aside_[o]) != sf::Kind::Missing && !sf::Remove(aside_[o])) {
    std::fprintf(err, "iatstudy-export: %s could not be removed: %s\n", Utf8(aside_[o]).c_str(), sf::LastErrorText());
    return false;
  }
  setAside_[o] = false;
  return true;
}

// The run stops in the middle of its install step: its journal and the
// files it names stay as they are, for the next run to complete.
void OutputSet::LeaveToJournal(const std::string& outcome, FILE* err) {
  unfinished_ = true;
  keepLock_ = true;
  std::fprintf(err,
               "iatstudy-export: %s; nothing more is moved or removed: the folder %s is left between the earlier set "
               "and the new one, with the journal %s and the files it names; the next export into the folder, or "
               "iatstudy-export --recover, completes it as the journal says\n",
               outcome.c_str(), Utf8(folder_).c_str(), Utf8(journal_).c_str());
}

void OutputSet::Release() {
  for (int o = 0; o < count_; ++o) {
    sf::Close(files_[o]);
    // A journal left for the next run names the temporaries. One that
    // cannot be removed is left to the next run, which finds this run's pid
    // in the lock file kept for it.
    if (created_[o] && (unfinished_ || !sf::Remove(temporary_[o]))) keepLock_ = true;
    created_[o] = false;
  }
  sf::ReleaseLock(lock_, heldLock_, !keepLock_);
}

OutputSet::Journalled OutputSet::WriteJournal(bool forward, FILE* err) {
  Journal journal{forward, sf::ProcessId(), {}};
  for (int o = 0; o < count_; ++o) {
    journal.Entries.push_back({Utf8(final_[o].filename()), Utf8(temporary_[o].filename()),
                               aside_[o].empty() ? std::string() : Utf8(aside_[o].filename())});
  }
  const std::string text = JournalText(journal);
  // Whole or not at all: written under a name of its own, then moved over.
  const fs::path next = UniqueName(journal_, ".part");
  sf::NewFile file;
  bool written = sf::CreateNew(next, file) == sf::Created::Yes;
  if (written) {
    written = sf::WriteAll(file, text.data(), text.size());
    written = sf::FlushAndClose(file) && written;
  }
  const bool moved = written && sf::MoveReplacing(next, journal_);
  if (moved && sf::FlushFolder(folder_)) return Journalled::Yes;
  std::fprintf(err, "iatstudy-export: the journal %s could not be written: %s\n", Utf8(journal_).c_str(),
               sf::LastErrorText());
  sf::Close(file);
  if (!moved && sf::KindOf(next) != sf::Kind::Missing) sf::Remove(next);
  return moved ? Journalled::Unflushed : Journalled::No;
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

bool OutputSet::RefuseJournal(const char* what, const std::string& problem, FILE* err) {
  std::fprintf(err,
               "iatstudy-export: the journal %s %s: %s; nothing was moved or removed; look at the files in %s, then "
               "remove the journal\n",
               Utf8(journal_).c_str(), what, problem.c_str(), Utf8(folder_).c_str());
  return false;
}

bool OutputSet::Recover(FILE* err) {
  std::string text;
  sf::Kind kind = sf::Kind::File;
  if (!ReadSetFile(journal_, kJournalLimit + 1, text, kind)) {
    if (kind == sf::Kind::Missing) return true;
    if (kind != sf::Kind::File) return RefuseJournal("is refused", std::string("it is ") + sf::KindText(kind), err);
    return RefuseJournal("cannot be read", sf::LastErrorText(), err);
  }
  Journal journal;
  std::string problem;
  if (!ParseJournal(text, journal, problem)) return RefuseJournal("is refused", problem, err);
  problem = StateProblem(folder_, journal);
  if (!problem.empty()) {
    return RefuseJournal("does not describe a state the folder can be in", problem, err);
  }
  const char* done = journal.Forward ? "finished" : "undone";
  if (!CarryOut(folder_, journal) || !sf::FlushFolder(folder_)) {
    problem = sf::LastErrorText();
  } else {
    problem = ResultProblem(folder_, journal);
  }
  if (!problem.empty() || !sf::Remove(journal_)) {
    std::fprintf(err, "iatstudy-export: the export (process %" PRIu32 ") that stopped in %s could not be %s: %s; the "
                      "journal %s is kept for the next try\n",
                 journal.Pid, Utf8(folder_).c_str(), done, problem.empty() ? sf::LastErrorText() : problem.c_str(),
                 Utf8(journal_).c_str());
    return false;
  }
  sf::FlushFolder(folder_);
  std::fprintf(err,
               journal.Forward ? "iatstudy-export: note: an export (process %" PRIu32 ") had stopped in %s while "
                                 "putting its complete new files in place; finished: the folder holds its new set\n"
                               : "iatstudy-export: note: an export (process %" PRIu32 ") had stopped in %s while "
                                 "undoing a failed install; undone: the folder holds the earlier set\n",
               journal.Pid, Utf8(folder_).c_str());
  return true;
}
