#include "export/output/manifest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "export/common/file_names.h"
#include "export/files/safe_files.h"
#include "export/files/sha256.h"

namespace {

constexpr char kHead[] = "iatstudy-export manifest, format ";

// Paths and option values go on one line each: a control character (a
// line break in a file name) and '%' itself are written as %XX, so a
// Windows path keeps its backslashes as they are.
std::string Escaped(std::string_view text) {
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '%' || byte == 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      line += hex;
    } else {
      line += c;
    }
  }
  return line;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescaped(std::string_view line, std::string& text) {
  text.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      text += line[i];
      continue;
    }
    if (i + 2 >= line.size()) return false;
    const int high = HexValue(line[i + 1]), low = HexValue(line[i + 2]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string DigestLine(const char* kind, const FileDigest& file) {
  return std::string(kind) + " " + std::to_string(file.Size) + " " + file.Sha256 + " " + Escaped(file.Name) + "\n";
}

bool IsHex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "SIZE SHA256 NAME" after the line's kind.
bool ParseDigest(std::string_view rest, FileDigest& file) {
  const size_t space = rest.find(' ');
  if (space == 0 || space == std::string_view::npos || space > 20) return false;
  const std::string size(rest.substr(0, space));
  if (size.find_first_not_of("0123456789") != std::string::npos) return false;
  file.Size = std::strtoull(size.c_str(), nullptr, 10);
  rest.remove_prefix(space + 1);
  if (rest.size() < 66 || rest[64] != ' ' || !IsHex64(rest.substr(0, 64))) return false;
  file.Sha256 = rest.substr(0, 64);
  return Unescaped(rest.substr(65), file.Name) && !file.Name.empty();
}

}  // namespace

std::string SetIdOf(const std::vector<FileDigest>& outputs) {
  Sha256 hash;
  for (const FileDigest& output : outputs) {
    if (output.Name == kReportName) continue;
    const std::string line = DigestLine("output", output);
    hash.Update(line.data(), line.size());
  }
  return hash.FinishHex();
}

std::string ManifestText(const Manifest& m) {
  std::string text = kHead + std::to_string(m.Format) + "\n";
  text += "tool " + Escaped(m.Tool) + "\n";
  text += "commit " + Escaped(m.Commit) + "\n";
  text += "time " + m.Time + "\n";
  for (const std::string& option : m.Options) text += "option " + Escaped(option) + "\n";
  for (const FileDigest& input : m.Inputs) text += DigestLine("input", input);
  for (const FileDigest& output : m.Outputs) text += DigestLine("output", output);
  text += "set " + m.SetId + "\n";
  return text;
}

bool ParseManifest(std::string_view text, Manifest& m, std::string& problem) {
  m = {};
  if (!text.starts_with(kHead)) {
    problem = "it does not begin with \"iatstudy-export manifest\"";
    return false;
  }
  bool ended = false;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      problem = "its last line is cut off";
      return false;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++number;
    const size_t space = line.find(' ');
    const std::string_view kind = line.substr(0, space), rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    bool fine = true;
    if (ended) {
      fine = false;
    } else if (number == 1) {
      const std::string format(line.substr(std::strlen(kHead)));
      m.Format = std::atoi(format.c_str());
      if (m.Format != kManifestFormat) {
        problem = "it is of format " + format + ", which this version of the tool does not read";
        return false;
      }
    } else if (kind == "tool") {
      fine = Unescaped(rest, m.Tool);
    } else if (kind == "commit") {
      fine = Unescaped(rest, m.Commit);
    } else if (kind == "time") {
      m.Time = rest;
    } else if (kind == "option") {
      fine = Unescaped(rest, m.Options.emplace_back());
    } else if (kind == "input" || kind == "output") {
      fine = ParseDigest(rest, (kind == "input" ? m.Inputs : m.Outputs).emplace_back());
    } else if (kind == "set") {
      m.SetId = rest;
      fine = IsHex64(rest);
      ended = true;
    } else {
      fine = false;
    }
    if (!fine) {
      problem = "line " + std::to_string(number) + " cannot be read";
      return false;
    }
  }
  if (!ended) {
    problem = "it ends before its \"set\" line";
    return false;
  }
  if (m.Outputs.empty()) {
    problem = "it names no output";
    return false;
  }
  return true;
}

bool DigestOfFile(const std::filesystem::path& path, FileDigest& digest) {
  FILE* file = safe_files::OpenForReading(path);
  if (file == nullptr) return false;
  constexpr size_t kChunk = 1 << 16;
  const auto buffer = std::make_unique<char[]>(kChunk);
  Sha256 hash;
  uint64_t size = 0;
  size_t n;
  while ((n = std::fread(buffer.get(), 1, kChunk, file)) > 0) {
    hash.Update(buffer.get(), n);
    size += n;
  }
  const bool fine = std::ferror(file) == 0;
  std::fclose(file);
  digest.Size = size;
  digest.Sha256 = hash.FinishHex();
  return fine && !digest.Sha256.empty();
}

std::string UtcTimeText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}
