#pragma once
// What the two journals on disk share, the output set's
// (.iatstudy-export.journal) and the withdrawal's
// (.iatstudy-export.withdrawal): the mode line, the rule for the bytes a
// journal may hold, and the files no change may remove.
#include <cstdint>
#include <string>
#include <string_view>

// "finish pid N" or "undo pid N".
std::string ModeLine(bool forward, uint32_t pid);
// False unless `line` is a mode line as ModeLine writes it (N from 1, no
// sign, no leading zero).
bool ReadModeLine(std::string_view line, bool& forward, uint32_t& pid);

// The number (from 1) of the first line holding a control character other
// than a tab, or DEL; 0 when there is none. A journal holding one is damage.
size_t LineWithControl(std::string_view text);

// Whether `name` is a file a change keeps whatever its journal says: the
// study's results files and the list of withdrawals are given new versions,
// never removed.
bool NeverRemoved(std::string_view name);
