#pragma once
// The one scheme for the names a change to a folder gives its own files
// while it works: NAME.PID-N.part for a new version, NAME.PID-N.old for the
// earlier file set aside, NAME.PID-N.stale for a file on its way out. Every
// writing command names its temporaries so, and --recover and --verify
// know each of them by this rule alone.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kNewSuffix[] = ".part";
inline constexpr char kAsideSuffix[] = ".old";
inline constexpr char kStaleSuffix[] = ".stale";

// NAME.PID-N followed by `suffix`.
std::string RunName(std::string_view final, uint32_t pid, uint32_t n, std::string_view suffix);

// The suffix (".part", ".stale" or ".old") when `name` is such a name, with
// the run's process id in `pid`; nullptr when it is not.
const char* RunTemporarySuffix(const std::string& name, uint32_t& pid);

// Whether `name` is exactly FINAL.PID-N followed by `suffix`, N written as
// the tools write it (digits, no leading zero).
bool IsRunName(std::string_view name, std::string_view final, uint32_t pid, std::string_view suffix);
