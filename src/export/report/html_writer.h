#pragma once
// Markup into the export's buffered sink. Markup goes out as given; every
// text from the data goes through Text or through HtmlEscape.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "export/text/buffered_sink.h"

// Text made safe for HTML content and quoted attribute values.
std::string HtmlEscape(std::string_view text);

class HtmlWriter {
 public:
  HtmlWriter(BufferedSink::Sink sink, void* context) : out_(sink, context) {}
  HtmlWriter(const HtmlWriter&) = delete;
  HtmlWriter& operator=(const HtmlWriter&) = delete;

  void Raw(const char* markup) { out_.Put(markup, std::strlen(markup)); }
  void Text(std::string_view text) { Raw(HtmlEscape(text).c_str()); }
  [[gnu::format(printf, 2, 3)]] void Put(const char* format, ...);
  // Hands on what is buffered; false once any hand-on has failed.
  bool Flush() { return out_.Flush(); }

 private:
  BufferedSink out_;
};

// Numbers as the page shows them: fixed decimals (never "-0.0"), counts,
// and a percentage (empty when whole is 0).
std::string Fixed(double value, int decimals);
std::string Count(uint64_t value);
std::string Percent(uint64_t part, uint64_t whole);

// A table beneath a plot: a header of column names, then rows of cells.
// Bit i of `textColumns` makes column i left-aligned text; the others are numbers.
class TableWriter {
 public:
  TableWriter(HtmlWriter& h, const char* id, std::initializer_list<const char*> header, uint32_t textColumns = 0,
              const char* tableClass = "");
  ~TableWriter() { h_.Raw("</tbody></table>\n"); }
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;
  void Row(std::initializer_list<std::string> cells);

 private:
  bool IsText(int column) const { return (textColumns_ >> column) & 1; }
  HtmlWriter& h_;
  uint32_t textColumns_;
};
