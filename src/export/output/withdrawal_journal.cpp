#include "export/output/withdrawal_journal.h"

#include <cinttypes>
#include <cstring>

#include "export/files/safe_files.h"
#include "export/inputs/withdrawals.h"
#include "export/output/journal.h"
#include "export/output/manifest.h"
#include "export/output/withdrawal_search.h"
#include "export/txn/journal_lines.h"
#include "export/txn/run_names.h"

namespace fs = std::filesystem;
namespace sf = safe_files;

namespace {

constexpr char kHead[] = "iatstudy-export withdrawal journal";
// A few lines per file of one run; more is not a journal.
constexpr size_t kLimit = 16384;

fs::path InFolder(const fs::path& folder, const std::string& name) {
  return folder / fs::path(std::u8string(name.begin(), name.end()));
}

bool Exists(const fs::path& path) { return sf::KindOf(path) != sf::Kind::Missing; }

std::string StateText(const FileState& s) { return s.Exists ? std::to_string(s.Size) + " " + s.Sha256 : "-"; }

bool ReadState(std::string_view text, FileState& s) {
  s = {};
  if (text == "-") return true;
  const size_t space = text.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 20 || text.size() - space - 1 != 64) return false;
  for (size_t i = 0; i < space; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    s.Size = s.Size * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  s.Sha256 = text.substr(space + 1);
  for (const char c : s.Sha256) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  s.Exists = true;
  return true;
}

// A name from the journal as a message shows it, in quotes.
std::string Quote(const std::string& name) {
  std::string text(1, '"');
  text += Printable(name);
  text += '"';
  return text;
}

std::string EntryProblem(const WithdrawalEntry& e, const WithdrawalJournal& journal) {
  if (e.Final.find_first_of("/\\:") != std::string::npos || !IsWithdrawableName(e.Final)) {
    return Quote(e.Final) + " is not a file of the study's folder a withdrawal changes";
  }
  for (const WithdrawalEntry& earlier : journal.Entries) {
    if (earlier.Final == e.Final) return "it names " + e.Final + " a second time";
  }
  if (!e.Temporary.empty() && !IsRunName(e.Temporary, e.Final, journal.Pid, kNewSuffix)) {
    return Quote(e.Temporary) + " is not a temporary name of that run for " + e.Final;
  }
  if (!e.Aside.empty() && !IsRunName(e.Aside, e.Final, journal.Pid, kAsideSuffix)) {
    return Quote(e.Aside) + " is not a second name of that run for " + e.Final;
  }
  // The results files and the list are given new versions, never removed.
  if (e.Temporary.empty() && NeverRemoved(e.Final)) return "a withdrawal never removes " + e.Final;
  // A new version has a state after; a removed file none. Only a file the
  // run creates (withdrawals.txt) has no state before, and then no second name.
  if (e.Temporary.empty() == e.New.Exists || e.Aside.empty() == e.Old.Exists || (!e.Old.Exists && !e.New.Exists)) {
    return "its entry for " + e.Final + " does not fit together";
  }
  return "";
}

bool SplitFields(std::string_view line, std::string_view (&fields)[5]) {
  for (int f = 0; f < 5; ++f) {
    const size_t tab = line.find('\t');
    if ((tab == std::string_view::npos) != (f == 4)) return false;
    fields[f] = line.substr(0, tab);
    if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
  }
  return true;
}

std::string NameOrDash(std::string_view field) { return field == "-" ? std::string() : std::string(field); }

// The state of `e`'s file under the name it has now: the new version under
// its temporary name or already in place.
bool NewInPlace(const fs::path& folder, const WithdrawalEntry& e) {
  return e.New.Exists ? StateOf(InFolder(folder, e.Final)) == e.New : !Exists(InFolder(folder, e.Final));
}

bool OldInPlace(const fs::path& folder, const WithdrawalEntry& e) {
  return e.Old.Exists ? StateOf(InFolder(folder, e.Final)) == e.Old : !Exists(InFolder(folder, e.Final));
}

// Whether the entry's change is done: its new version moved in, or its
// file removed.
bool Done(const fs::path& folder, const WithdrawalEntry& e) {
  return e.Temporary.empty() ? !Exists(InFolder(folder, e.Final)) : !Exists(InFolder(folder, e.Temporary));
}

// The file a step would replace or remove, still the version the journal
// was made from: in place (with its second name the same file on a file
// system with hard links), or moved to its second name with nothing new at
// the name meanwhile. Held from writers on Windows when it is.
bool StillAsBefore(const fs::path& folder, const WithdrawalEntry& e, CheckedVersion& held) {
  const fs::path final = InFolder(folder, e.Final), aside = InFolder(folder, e.Aside);
  if (!e.Aside.empty() && Exists(aside)) {
    if (!held.HoldAndCheck(aside, e.Old)) return false;
    return !Exists(final) || StateOf(final) == e.Old;
  }
  return held.HoldAndCheck(final, e.Old);
}

// The name of the first file not yet replaced or removed that is no longer
// the version the journal was made from; empty when there is none.
std::string ChangedFile(const fs::path& folder, const WithdrawalJournal& journal, std::vector<CheckedVersion>* held) {
  std::vector<CheckedVersion> local(journal.Entries.size());
  std::vector<CheckedVersion>& versions = held != nullptr ? *held : local;
  for (size_t i = 0; i < journal.Entries.size(); ++i) {
    const WithdrawalEntry& e = journal.Entries[i];
    const fs::path aside = InFolder(folder, e.Aside);
    if (!Done(folder, e) ? !StillAsBefore(folder, e, versions[i])
                         : !e.Aside.empty() && Exists(aside) && StateOf(aside) != e.Old) {
      return e.Final;  // a new version in place, and a save reached the earlier file first
    }
  }
  return "";
}

bool Finish(const fs::path& folder, const WithdrawalJournal& journal, bool& inPlace, std::string& changed) {
  // 0. Nothing that was written since the journal was made is replaced:
  // every file still to be replaced or removed is read again, and held
  // from the study's save (on Windows) until it is.
  std::vector<CheckedVersion> held(journal.Entries.size());
  changed = ChangedFile(folder, journal, &held);
  if (!changed.empty()) return false;
  // 1. The earlier files keep a second name until the new ones are in place.
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path final = InFolder(folder, e.Final), aside = InFolder(folder, e.Aside);
    if (!e.Aside.empty() && !Done(folder, e) && !Exists(aside) && Exists(final) && !sf::SetAside(final, aside)) {
      return false;
    }
  }
  // 2. The new versions go in place, never over a file made meanwhile at a
  // name set aside by a move; the run's own files go.
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path final = InFolder(folder, e.Final), temporary = InFolder(folder, e.Temporary);
    if (!e.Temporary.empty() && Exists(temporary)) {
      const bool moved = Exists(final) ? sf::MoveReplacing(temporary, final) : sf::MoveNoReplace(temporary, final);
      if (!moved) return false;
    }
    if (e.Temporary.empty() && Exists(final) && !sf::Remove(final)) return false;
  }
  held.clear();
  // 3. The earlier files, read once more: a save that reached one of them
  // between the check and the move is found here, and the change undone.
  for (const WithdrawalEntry& e : journal.Entries) {
    if (!e.Aside.empty() && Exists(InFolder(folder, e.Aside)) && StateOf(InFolder(folder, e.Aside)) != e.Old) {
      changed = e.Final;
      return false;
    }
  }
  inPlace = true;
  if (!sf::FlushFolder(folder)) return false;
  // 4. The earlier files, which hold the run, go.
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path aside = InFolder(folder, e.Aside);
    if (!e.Aside.empty() && Exists(aside) && !sf::Remove(aside)) return false;
  }
  return true;
}

// Puts the earlier files back, never over a file that holds more than the
// run's own new version: a file written meanwhile stays, and its earlier
// version keeps its second name (named in `kept`).
bool Undo(const fs::path& folder, const WithdrawalJournal& journal, std::string& kept) {
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path final = InFolder(folder, e.Final), aside = InFolder(folder, e.Aside);
    const FileState now = StateOf(final);
    bool ours = !now.Exists || now == e.Old || (e.New.Exists && now == e.New);
    if (!e.Aside.empty() && Exists(aside)) {
      // Written meanwhile while the earlier file had both names (a hard
      // link): one file, with nothing to lose by dropping its second name.
      ours = ours || now == StateOf(aside);
      if (!ours) {
        kept += (kept.empty() ? "" : ", ") + e.Aside;
        continue;
      }
      // On POSIX a file not yet replaced and its second name are one file:
      // the move does nothing, and the second name is removed.
      const bool back = now.Exists ? sf::MoveReplacing(aside, final) : sf::MoveNoReplace(aside, final);
      if (!back) return false;
      if (Exists(aside) && !sf::Remove(aside)) return false;
    } else if (!e.Old.Exists && now.Exists && now == e.New && !Exists(InFolder(folder, e.Temporary)) &&
               !sf::Remove(final)) {
      return false;
    }
  }
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path temporary = InFolder(folder, e.Temporary);
    if (!e.Temporary.empty() && Exists(temporary) && !sf::Remove(temporary)) return false;
  }
  return sf::FlushFolder(folder);
}

std::string FinishProblem(const fs::path& folder, const WithdrawalJournal& journal) {
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path temporary = InFolder(folder, e.Temporary);
    // A new version, under its temporary name or in place; a file removed,
    // still there as it was or gone.
    const bool fits = e.Temporary.empty() ? OldInPlace(folder, e) || NewInPlace(folder, e)
                      : Exists(temporary) ? StateOf(temporary) == e.New
                                          : NewInPlace(folder, e);
    if (!fits) return "neither the new " + e.Final + " nor the earlier one is there as the journal describes it";
    // An earlier file that differs from the journal's was written meanwhile
    // (ChangedFile): the withdrawal is then undone.
  }
  return "";
}

std::string UndoProblem(const fs::path& folder, const WithdrawalJournal& journal) {
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path temporary = InFolder(folder, e.Temporary), aside = InFolder(folder, e.Aside);
    if (!e.Temporary.empty() && Exists(temporary) && sf::KindOf(temporary) != sf::Kind::File) {
      return e.Temporary + " is " + sf::KindText(sf::KindOf(temporary)) + ", not a temporary file";
    }
    const bool oldThere = e.Aside.empty() || !Exists(aside) ? OldInPlace(folder, e) : StateOf(aside) == e.Old;
    // A file the run created goes only when it is the run's new version.
    const bool newOnly = !e.Old.Exists && Exists(InFolder(folder, e.Final)) && NewInPlace(folder, e);
    if (!oldThere && !newOnly) return "the earlier " + e.Final + " is not there as the journal describes it";
  }
  return "";
}

}  // namespace

bool IsWithdrawableName(const std::string& name) { return name == kWithdrawalsName || IsRunFileName(name); }

std::string WithdrawalJournalText(const WithdrawalJournal& journal) {
  std::string text = std::string(kHead) + "\n" + ModeLine(journal.Forward, journal.Pid) + "\n";
  for (const WithdrawalEntry& e : journal.Entries) {
    text += e.Final + "\t" + (e.Temporary.empty() ? "-" : e.Temporary) + "\t" + (e.Aside.empty() ? "-" : e.Aside) +
            "\t" + StateText(e.New) + "\t" + StateText(e.Old) + "\n";
  }
  return text;
}

bool ParseWithdrawalJournal(std::string_view text, WithdrawalJournal& journal, std::string& problem) {
  journal = {};
  if (text.size() > kLimit) {
    problem = "it is longer than any withdrawal's journal";
    return false;
  }
  if (!text.ends_with('\n')) {
    problem = "it ends without a line break: the journal was cut short";
    return false;
  }
  if (const size_t line = LineWithControl(text); line != 0) {
    problem = "line " + std::to_string(line) + ": it holds a control character";
    return false;
  }
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    std::string what;
    std::string_view fields[5];
    WithdrawalEntry e;
    if (number == 1) {
      if (line != kHead) what = "not the first line of a withdrawal's journal";
    } else if (number == 2) {
      if (!ReadModeLine(line, journal.Forward, journal.Pid)) what = "neither \"finish pid N\" nor \"undo pid N\"";
    } else if (!SplitFields(line, fields) || !ReadState(fields[3], e.New) || !ReadState(fields[4], e.Old)) {
      what = "not a file's five fields separated by tabs";
    } else {
      e.Final = std::string(fields[0]);
      e.Temporary = NameOrDash(fields[1]);
      e.Aside = NameOrDash(fields[2]);
      what = EntryProblem(e, journal);
      if (what.empty()) journal.Entries.push_back(std::move(e));
    }
    if (!what.empty()) {
      problem = "line " + std::to_string(number) + ": " + what;
      return false;
    }
  }
  if (journal.Entries.empty()) {
    problem = "it names no files";
    return false;
  }
  return true;
}

bool WriteWithdrawalJournal(const fs::path& folder, const WithdrawalJournal& journal, uint32_t& counter) {
  const std::string text = WithdrawalJournalText(journal);
  const fs::path path = folder / kWithdrawalJournalName;
  const fs::path next = folder / (std::string(kWithdrawalJournalName) + "." + std::to_string(sf::ProcessId()) + "-" +
                                  std::to_string(++counter) + ".part");
  sf::NewFile file;
  bool written = sf::CreateNew(next, file) == sf::Created::Yes;
  if (written) {
    written = sf::WriteAll(file, text.data(), text.size());
    written = sf::FlushAndClose(file) && written;
  }
  sf::Close(file);
  const bool moved = written && sf::MoveReplacing(next, path);
  if (!moved && Exists(next)) sf::Remove(next);
  return moved && sf::FlushFolder(folder);
}

bool CarryOutWithdrawal(const fs::path& folder, const WithdrawalJournal& journal, CarryNotes* notes) {
  CarryNotes local;
  CarryNotes& n = notes != nullptr ? *notes : local;
  n = {};
  return journal.Forward ? Finish(folder, journal, n.InPlace, n.Changed) : Undo(folder, journal, n.Kept);
}

std::string WithdrawalStateProblem(const fs::path& folder, const WithdrawalJournal& journal) {
  return journal.Forward ? FinishProblem(folder, journal) : UndoProblem(folder, journal);
}

std::string WithdrawalResultProblem(const fs::path& folder, const WithdrawalJournal& journal, const std::string& kept,
                                    bool writtenMeanwhile) {
  for (const WithdrawalEntry& e : journal.Entries) {
    if (!e.Aside.empty() && kept.find(e.Aside) != std::string::npos) continue;
    if (!e.Temporary.empty() && Exists(InFolder(folder, e.Temporary))) return e.Temporary + " is still there";
    if (!e.Aside.empty() && Exists(InFolder(folder, e.Aside))) return e.Aside + " is still there";
    // After an undo for a file written meanwhile, the files hold what was
    // written: only the run's own names are checked.
    if (writtenMeanwhile) continue;
    if (journal.Forward ? !NewInPlace(folder, e) : !OldInPlace(folder, e)) {
      return e.Final + (journal.Forward ? " is not the new version" : " is not the earlier version");
    }
  }
  return "";
}

bool RecoverWithdrawal(const fs::path& folder, FILE* err) {
  const fs::path path = folder / kWithdrawalJournalName;
  std::string text, problem;
  sf::Kind kind = sf::Kind::File;
  if (!ReadSetFile(path, kLimit + 1, text, kind)) {
    if (kind == sf::Kind::Missing) return true;
    problem = kind != sf::Kind::File ? std::string("it is ") + sf::KindText(kind) : sf::LastErrorText();
  }
  WithdrawalJournal journal;
  if (problem.empty() && ParseWithdrawalJournal(text, journal, problem)) {
    problem = WithdrawalStateProblem(folder, journal);
    if (!problem.empty()) problem = "it does not describe a state the folder can be in: " + problem;
  }
  if (!problem.empty()) {
    std::fprintf(err, "iatstudy-export: the withdrawal's journal %s is refused: %s; nothing was moved or removed; look "
                      "at the files in %s, then remove the journal\n",
                 sf::Utf8(path).c_str(), problem.c_str(), sf::Utf8(folder).c_str());
    return false;
  }
  CarryNotes notes;
  if (journal.Forward && !(notes.Changed = ChangedFile(folder, journal, nullptr)).empty()) {
    // Written since the withdrawal read it (the study saved a run): it is
    // undone, whatever it had done, rather than lose that run.
    journal.Forward = false;
  }
  const std::string changed = notes.Changed;
  if (!CarryOutWithdrawal(folder, journal, &notes)) {
    problem = sf::LastErrorText();
  } else {
    problem = WithdrawalResultProblem(folder, journal, notes.Kept, !changed.empty());
  }
  if (!problem.empty() || !sf::Remove(path)) {
    std::fprintf(err, "iatstudy-export: the withdrawal (process %" PRIu32 ") that stopped in %s could not be %s: %s; "
                      "its journal %s is kept for the next try\n",
                 journal.Pid, sf::Utf8(folder).c_str(), journal.Forward ? "finished" : "undone",
                 problem.empty() ? sf::LastErrorText() : problem.c_str(), sf::Utf8(path).c_str());
    return false;
  }
  sf::FlushFolder(folder);
  if (!changed.empty()) {
    std::fprintf(err, "%s", ChangedMeanwhileText(folder, changed, journal.Pid, notes.Kept).c_str());
    return false;
  }
  std::fprintf(err, "iatstudy-export: note: a withdrawal (process %" PRIu32 ") had stopped in %s; %s\n", journal.Pid,
               sf::Utf8(folder).c_str(),
               journal.Forward ? "finished: the run is removed from the folder's files"
                               : "undone: the folder's files are as before it");
  return true;
}

std::string ChangedMeanwhileText(const fs::path& folder, const std::string& changed, uint32_t pid,
                                 const std::string& kept) {
  std::string text = "iatstudy-export: " + sf::Utf8(folder / changed) +
                     " was written after the withdrawal (process " + std::to_string(pid) +
                     ") had read it: the run saved meanwhile is kept, nothing of the withdrawal is put in place, and "
                     "it is undone";
  if (!kept.empty()) {
    text += "; the earlier version of a file written meanwhile is kept as " + kept + " beside it: join the two by hand";
  }
  return text + "; the run is not withdrawn: withdraw it again when no session runs in the folder\n";
}
