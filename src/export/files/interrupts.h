#pragma once
// Ctrl+C, SIGTERM, a closed terminal (SIGHUP) or a closed console window
// while the export writes: the interruption is only noted, the file layer
// fails its next write, the run removes the temporaries and the lock it
// created as after any failure, and then ends as the interruption asked.
// The install step runs to its end (or its undo) first, so the folder
// holds one whole set.

namespace interrupts {

// While a Guard lives, interruptions are noted instead of ending the
// process at once; a second one ends it at once.
class Guard {
 public:
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// True once an interruption came.
bool Requested();
// Its name for the messages ("SIGINT", "Ctrl+C", ...).
const char* Name();
// Ends the process as the interruption would have (after the clean-up).
[[noreturn]] void EndProcess();

}  // namespace interrupts
