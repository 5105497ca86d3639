#pragma once
// The version of a file a change to a folder was made from: its size and
// SHA-256. Before a change replaces, sets aside or removes a file it reads
// the file again and compares; a file that differs was written meanwhile
// (the study saving a run), and the change is undone rather than lose it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/files/safe_files.h"

struct FileState {
  bool Exists = false;
  uint64_t Size = 0;
  std::string Sha256;
  bool operator==(const FileState&) const = default;
};

// Reads `file` to its end: its size and SHA-256 (64 lower-case hexadecimal
// digits). False when a read or the hash failed.
bool SizeAndDigest(FILE* file, uint64_t& size, std::string& sha256);

// A file's state, read through no link; a name that is no readable regular
// file has a state no digest equals.
FileState StateOf(const std::filesystem::path& path);

// The file at `path`, held from the check that it is still the version the
// change was made from until the change has replaced, set aside or removed
// it: on Windows no other open may write it meanwhile (the study's save
// waits for the folder or asks for another); POSIX has no such lock, and a
// write there is found by the check after the change (see Changed()).
class CheckedVersion {
 public:
  CheckedVersion() = default;
  CheckedVersion(const CheckedVersion&) = delete;
  CheckedVersion& operator=(const CheckedVersion&) = delete;
  ~CheckedVersion() { LetGo(); }
  // Holds `path` and reads it again: true when it is `expected`.
  bool HoldAndCheck(const std::filesystem::path& path, const FileState& expected);
  void LetGo() { safe_files::LetGo(held_); }

 private:
  safe_files::HeldFile held_;
};

// `text` as a message may show it: control bytes, DEL and non-ASCII bytes
// as \xNN, a tab as \t, a quote as \x22; cut after `limit` bytes with "...".
std::string Printable(std::string_view text, size_t limit = 200);
