#include "export/txn/file_version.h"

#include <memory>

#include "export/files/sha256.h"

namespace fs = std::filesystem;
namespace sf = safe_files;

bool SizeAndDigest(FILE* file, uint64_t& size, std::string& sha256) {
  constexpr size_t kChunk = 1 << 16;
  const auto buffer = std::make_unique<char[]>(kChunk);
  Sha256 hash;
  size = 0;
  size_t n;
  while ((n = std::fread(buffer.get(), 1, kChunk, file)) > 0) {
    hash.Update(buffer.get(), n);
    size += n;
  }
  const bool fine = !sf::ReadFailed(file);
  sha256 = hash.FinishHex();
  return fine && !sha256.empty();
}

FileState StateOf(const fs::path& path) {
  FileState state;
  const sf::Kind kind = sf::KindOf(path);
  if (kind == sf::Kind::Missing) return state;
  state.Exists = true;
  state.Sha256 = "unreadable";  // never equal to a journalled digest
  FILE* file = kind == sf::Kind::File ? sf::OpenForReading(path, sf::Links::Refuse) : nullptr;
  if (file == nullptr) return state;
  std::string sha256;
  if (SizeAndDigest(file, state.Size, sha256)) state.Sha256 = sha256;
  std::fclose(file);
  return state;
}

bool CheckedVersion::HoldAndCheck(const fs::path& path, const FileState& expected) {
  LetGo();
  // A missing file is held by nothing: the move that follows refuses a
  // name taken meanwhile (safe_files::MoveNoReplace).
  if (expected.Exists && !sf::HoldFromWriters(path, held_)) return false;
  return StateOf(path) == expected;
}

std::string Printable(std::string_view text, size_t limit) {
  std::string shown;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c >= 0x7f || c == '"') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return text.size() > limit ? shown + "..." : shown;
}
