#include "export/txn/run_names.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kDigits = "0123456789";

// A decimal number from 1 to `max` written as the tools write it: digits
// only, no sign, no leading zero.
bool ReadNumber(std::string_view digits, uint64_t max) {
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return false;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= max;
}

}  // namespace

std::string RunName(std::string_view final, uint32_t pid, uint32_t n, std::string_view suffix) {
  return std::string(final) + "." + std::to_string(pid) + "-" + std::to_string(n) + std::string(suffix);
}

const char* RunTemporarySuffix(const std::string& name, uint32_t& pid) {
  for (const char* suffix : {kNewSuffix, kStaleSuffix, kAsideSuffix}) {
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

bool IsRunName(std::string_view name, std::string_view final, uint32_t pid, std::string_view suffix) {
  const std::string prefix = std::string(final) + "." + std::to_string(pid) + "-";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  return ReadNumber(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), UINT32_MAX);
}
