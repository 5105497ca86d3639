// The wrapping scan with a measurer whose every byte is 10 pixels wide.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/wrap.h"

namespace {

uint32_t TenPerByte(const char*, uint32_t length) { return 10 * length; }

WrapResult Wrap(const char* text, uint32_t width, Fit fit) { return WrapScan(text, width, fit, TenPerByte); }

}  // namespace

TEST(WrapScan, Cases) {
  struct Case {
    const char* text;
    uint32_t width;
    Fit fit;
    uint32_t lines;
    uint32_t widest;
  };
  const Case cases[] = {
      {"hello", 100, Fit::AtMost, 1, 50},
      {"", 100, Fit::LessThan, 1, 0},
      // A word wider than the width: two lines and no fitting run.
      {"abcdefghijkl", 100, Fit::AtMost, 2, 0},
      {"abcdefghijkl", 100, Fit::LessThan, 2, 0},
      // Only the first of two words fits.
      {"abc defghijklmn", 100, Fit::LessThan, 2, 30},
      // A word and a line feed; a word, two line feeds and a word.
      {"abc\n", 100, Fit::AtMost, 2, 30},
      {"abc\n\nde", 100, Fit::AtMost, 3, 30},
      // A run exactly as wide as the width fits only with AtMost.
      {"abcde fghij", 110, Fit::AtMost, 1, 110},
      {"abcde fghij", 110, Fit::LessThan, 2, 50},
      // Words move to the next line by width; a line feed still ends a line.
      {"aaa bbb ccc\nd", 75, Fit::LessThan, 3, 70},
      // An overlong word in the middle stands on a line of its own.
      {"ab cdefghijklmnop qr", 100, Fit::AtMost, 3, 20},
  };
  for (const Case& c : cases) {
    const WrapResult r = Wrap(c.text, c.width, c.fit);
    EXPECT_EQ(r.Lines, c.lines) << '"' << c.text << "\" at " << c.width;
    EXPECT_EQ(r.Widest, c.widest) << '"' << c.text << "\" at " << c.width;
  }
}

TEST(WrapScan, MeasuresWholeLinesFromTheirStart) {
  // The measurer sees each candidate line from its first byte.
  std::string seen;
  // After a run that does not fit, the next line is scanned from its start;
  // at the end of the text the last word is not measured again.
  const WrapResult r = WrapScan("one two three four", 75, Fit::AtMost, [&](const char* run, uint32_t length) {
    seen += std::string(run, length) + "|";
    return 10 * length;
  });
  EXPECT_EQ(seen, "one|one two|one two three|three|three four|");
  EXPECT_EQ(r.Lines, 3u);
}
