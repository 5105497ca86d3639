#include "export/report/html_writer.h"

#include <cstdarg>
#include <cstdio>

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters are not allowed in the page; a file name could hold one.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          out += "&#xFFFD;";
        } else {
          out += c;
        }
    }
  }
  return out;
}

void HtmlWriter::Put(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    out_.Put(text.data(), static_cast<size_t>(length));
  }
  va_end(again);
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  if (text[0] == '-' && std::strspn(text, "-0.") == std::strlen(text)) {
    std::snprintf(text, sizeof text, "%.*f", decimals, 0.0);  // no "-0.000"
  }
  return text;
}

std::string Count(uint64_t value) { return std::to_string(value); }

std::string Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? "" : Fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1);
}

TableWriter::TableWriter(HtmlWriter& h, const char* id, std::initializer_list<const char*> header,
                         uint32_t textColumns, const char* tableClass)
    : h_(h), textColumns_(textColumns) {
  h_.Put("<table id=\"%s\"%s%s%s><thead><tr>", id, *tableClass ? " class=\"" : "", tableClass,
         *tableClass ? "\"" : "");
  int column = 0;
  for (const char* name : header) {
    h_.Put("<th%s>", IsText(column++) ? " class=\"text\"" : "");
    h_.Text(name);
    h_.Raw("</th>");
  }
  h_.Raw("</tr></thead><tbody>\n");
}

void TableWriter::Row(std::initializer_list<std::string> cells) {
  h_.Raw("<tr>");
  int column = 0;
  for (const std::string& cell : cells) {
    h_.Put("<td%s>", IsText(column++) ? " class=\"text\"" : "");
    h_.Text(cell);
    h_.Raw("</td>");
  }
  h_.Raw("</tr>\n");
}
