#include "export/output/withdrawal_journal.h"

#include <cinttypes>
#include <cstring>

#include "export/files/safe_files.h"
#include "export/inputs/withdrawals.h"
#include "export/output/journal.h"
#include "export/output/manifest.h"
#include "export/output/withdrawal_search.h"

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

// Whether `name` is FINAL.PID-N followed by `suffix`, as the run names them.
bool IsRunName(const std::string& name, const std::string& final, uint32_t pid, const char* suffix) {
  uint32_t of = 0;
  const char* found = RunTemporarySuffix(name, of);
  return found != nullptr && std::strcmp(found, suffix) == 0 && of == pid && name.starts_with(final + ".") &&
         name.find_first_of("/\\:") == std::string::npos && name.find('.', final.size() + 1) == name.rfind('.');
}

std::string EntryProblem(const WithdrawalEntry& e, const WithdrawalJournal& journal) {
  if (e.Final.find_first_of("/\\:") != std::string::npos || !IsWithdrawableName(e.Final)) {
    return "\"" + e.Final + "\" is not a file of the study's folder a withdrawal changes";
  }
  for (const WithdrawalEntry& earlier : journal.Entries) {
    if (earlier.Final == e.Final) return "it names " + e.Final + " a second time";
  }
  if (!e.Temporary.empty() && !IsRunName(e.Temporary, e.Final, journal.Pid, ".part")) {
    return "\"" + e.Temporary + "\" is not a temporary name of that run for " + e.Final;
  }
  if (!e.Aside.empty() && !IsRunName(e.Aside, e.Final, journal.Pid, ".old")) {
    return "\"" + e.Aside + "\" is not a second name of that run for " + e.Final;
  }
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

bool Finish(const fs::path& folder, const WithdrawalJournal& journal, bool& inPlace) {
  // 1. The earlier files keep a second name until the new ones are in place.
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path final = InFolder(folder, e.Final), aside = InFolder(folder, e.Aside);
    const bool replaced = !e.Temporary.empty() && !Exists(InFolder(folder, e.Temporary));
    if (!e.Aside.empty() && !replaced && !Exists(aside) && Exists(final) && !sf::SetAside(final, aside)) return false;
  }
  // 2. The new versions go in place, the run's own files go.
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path final = InFolder(folder, e.Final), temporary = InFolder(folder, e.Temporary);
    if (!e.Temporary.empty() && Exists(temporary) && !sf::MoveReplacing(temporary, final)) return false;
    if (e.Temporary.empty() && Exists(final) && !sf::Remove(final)) return false;
  }
  inPlace = true;
  if (!sf::FlushFolder(folder)) return false;
  // 3. The earlier files, which hold the run, go.
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path aside = InFolder(folder, e.Aside);
    if (!e.Aside.empty() && Exists(aside) && !sf::Remove(aside)) return false;
  }
  return true;
}

bool Undo(const fs::path& folder, const WithdrawalJournal& journal) {
  for (const WithdrawalEntry& e : journal.Entries) {
    const fs::path final = InFolder(folder, e.Final), aside = InFolder(folder, e.Aside);
    if (!e.Aside.empty() && Exists(aside)) {
      // On POSIX a file not yet replaced and its second name are one file:
      // the move does nothing, and the second name is removed.
      if (!sf::MoveReplacing(aside, final)) return false;
      if (Exists(aside) && !sf::Remove(aside)) return false;
    } else if (!e.Old.Exists && Exists(final) && !Exists(InFolder(folder, e.Temporary)) && !sf::Remove(final)) {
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
    const fs::path temporary = InFolder(folder, e.Temporary), aside = InFolder(folder, e.Aside);
    // A new version, under its temporary name or in place; a file removed,
    // still there as it was or gone.
    const bool fits = e.Temporary.empty() ? OldInPlace(folder, e) || NewInPlace(folder, e)
                      : Exists(temporary) ? StateOf(temporary) == e.New
                                          : NewInPlace(folder, e);
    if (!fits) return "neither the new " + e.Final + " nor the earlier one is there as the journal describes it";
    if (!e.Aside.empty() && Exists(aside) && StateOf(aside) != e.Old) return e.Aside + " is not the earlier " + e.Final;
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

FileState StateOf(const fs::path& path) {
  FileState state;
  FileDigest digest;
  const sf::Kind kind = sf::KindOf(path);
  if (kind == sf::Kind::Missing) return state;
  state.Exists = true;
  if (kind != sf::Kind::File || !DigestOfFile(path, digest, sf::Links::Refuse)) {
    state.Sha256 = "unreadable";  // never equal to a journalled digest
    return state;
  }
  state.Size = digest.Size;
  state.Sha256 = digest.Sha256;
  return state;
}

std::string WithdrawalJournalText(const WithdrawalJournal& journal) {
  std::string text = std::string(kHead) + "\n" + (journal.Forward ? "finish pid " : "undo pid ") +
                     std::to_string(journal.Pid) + "\n";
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
      const bool forward = line.starts_with("finish pid "), undo = line.starts_with("undo pid ");
      const std::string digits(line.substr(forward ? 11 : 9));
      if ((!forward && !undo) || digits.empty() || digits.size() > 10 ||
          digits.find_first_not_of("0123456789") != std::string::npos || std::stoull(digits) > UINT32_MAX) {
        what = "neither \"finish pid N\" nor \"undo pid N\"";
      } else {
        journal.Forward = forward;
        journal.Pid = static_cast<uint32_t>(std::stoull(digits));
      }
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

bool CarryOutWithdrawal(const fs::path& folder, const WithdrawalJournal& journal, bool* inPlace) {
  bool done = false;
  const bool carried = journal.Forward ? Finish(folder, journal, done) : Undo(folder, journal);
  if (inPlace != nullptr) *inPlace = done;
  return carried;
}

std::string WithdrawalStateProblem(const fs::path& folder, const WithdrawalJournal& journal) {
  return journal.Forward ? FinishProblem(folder, journal) : UndoProblem(folder, journal);
}

std::string WithdrawalResultProblem(const fs::path& folder, const WithdrawalJournal& journal) {
  for (const WithdrawalEntry& e : journal.Entries) {
    if (!e.Temporary.empty() && Exists(InFolder(folder, e.Temporary))) return e.Temporary + " is still there";
    if (!e.Aside.empty() && Exists(InFolder(folder, e.Aside))) return e.Aside + " is still there";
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
  if (!CarryOutWithdrawal(folder, journal)) {
    problem = sf::LastErrorText();
  } else {
    problem = WithdrawalResultProblem(folder, journal);
  }
  if (!problem.empty() || !sf::Remove(path)) {
    std::fprintf(err, "iatstudy-export: the withdrawal (process %" PRIu32 ") that stopped in %s could not be %s: %s; "
                      "its journal %s is kept for the next try\n",
                 journal.Pid, sf::Utf8(folder).c_str(), journal.Forward ? "finished" : "undone",
                 problem.empty() ? sf::LastErrorText() : problem.c_str(), sf::Utf8(path).c_str());
    return false;
  }
  sf::FlushFolder(folder);
  std::fprintf(err, "iatstudy-export: note: a withdrawal (process %" PRIu32 ") had stopped in %s; %s\n", journal.Pid,
               sf::Utf8(folder).c_str(),
               journal.Forward ? "finished: the run is removed from the folder's files"
                               : "undone: the folder's files are as before it");
  return true;
}
