#pragma once
// The exit status of iatstudy-export in each mode.

inline constexpr int kExitOk = 0;
inline constexpr int kExitPartialRecord = 1;  // written, but a file ended in a partial record
inline constexpr int kExitNotWhole = 1;       // --verify: the folder does not hold one whole set
inline constexpr int kExitRefused = 2;        // nothing written: bad arguments or input
inline constexpr int kExitWriteFailed = 3;    // nothing written: an output could not be written
// The install step could neither end nor be undone: the folder is left
// between two sets with the journal that lets the next run complete it.
inline constexpr int kExitUnfinished = 4;
