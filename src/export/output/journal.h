#pragma once
// The install step's journal as text: what a run writes before it moves
// anything, and the strict reading of it. Anyone who can write the folder
// can write the journal, so a journal is obeyed only when every entry names
// one of the set's own files and that run's own temporary and set-aside
// names in the folder itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/txn/run_names.h"

// A journal is a few short lines; more than this is not a journal.
inline constexpr size_t kJournalLimit = 4096;

// Whether `name` is one of the files of an export's set (the CSV files,
// the report page, the manifest).
bool IsSetFileName(std::string_view name);

struct JournalEntry {
  std::string Final;      // one of the set's file names
  std::string Temporary;  // Final.PID-N.part: the new file
  std::string Aside;      // Final.PID-N.old: the earlier file's second name; empty for none
};

struct Journal {
  bool Forward = true;  // "finish": put the new set in place; "undo": put the earlier one back
  uint32_t Pid = 0;     // the run that wrote it
  std::vector<JournalEntry> Entries;
};

std::string JournalText(const Journal& journal);

// False, with what is wrong in `problem` (naming the line and quoting it),
// when `text` is not a whole journal whose entries all name the set's files
// and the writing run's own names in the folder itself.
bool ParseJournal(std::string_view text, Journal& journal, std::string& problem);
