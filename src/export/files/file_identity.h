#pragma once
// Which file a path names, as the file system tells it: two paths name the
// same file (through a link, another spelling of its folder, a drive
// mapped twice) exactly when their identities are equal. Identities sort,
// so a set of them finds a file seen before in logarithmic time, where
// comparing every pair of paths (std::filesystem::equivalent) takes
// quadratic time.
#include <compare>
#include <cstdint>
#include <filesystem>

struct FileIdentity {
  // POSIX: st_dev and st_ino. Windows: the volume's serial number and the
  // file index.
  uint64_t Device = 0, File = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file or folder `path` names, a link followed; false
// when it cannot be found out (nothing there, or no access).
bool IdentityOf(const std::filesystem::path& path, FileIdentity& identity);
