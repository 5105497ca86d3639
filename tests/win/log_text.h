#pragma once
// Reading the session log's text: its lines, and the fields of a line.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The value of " name=" in a line, up to the next space ("" when absent).
inline std::string Field(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 2;
  return line.substr(from, name == "word" ? std::string::npos : line.find(' ', from) - from);
}
inline uint64_t Number(const std::string& line, const std::string& name) {
  return std::strtoull(Field(line, name).c_str(), nullptr, 10);
}

inline bool StartsWith(const std::string& line, const char* head) { return line.rfind(head, 0) == 0; }

// The lines that begin with `head` ("trial ", "event ", ...), in order.
inline std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const char* head) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (StartsWith(line, head)) found.push_back(line);
  return found;
}
