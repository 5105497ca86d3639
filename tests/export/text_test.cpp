// Windows-1252 to UTF-8 and the quoting of CSV fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "export/text/cp1252.h"
#include "export/text/csv.h"
#include "support.h"

namespace {

struct Conversion {
  const char* Input;
  const char* Utf8;
};

TEST(Cp1252, ConvertsEveryRangeOfTheCodePage) {
  const Conversion cases[] = {
      {"Student", "Student"},
      {"20\xB0", "20\xC2\xB0"},                            // degree sign
      {"L\xE6rer p\xE5 \xF8ya", "L\xC3\xA6rer p\xC3\xA5 \xC3\xB8ya"},  // æ å ø
      {"\xC6\xD8\xC5", "\xC3\x86\xC3\x98\xC3\x85"},        // Æ Ø Å
      {"\x80", "\xE2\x82\xAC"},                            // euro sign
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"\x8C\x9C\x9F", "\xC5\x92\xC5\x93\xC5\xB8"},      // Œ œ Ÿ
      {"\xFF", "\xC3\xBF"},                                // ÿ
      {"\x81\x9D", "\xC2\x81\xC2\x9D"},                    // undefined bytes keep their number
      {"a\r\nb", "a\r\nb"},
      {"", ""},
  };
  for (const Conversion& c : cases) {
    char out[64];
    const size_t length = Cp1252ToUtf8(c.Input, 40, out, sizeof out);
    EXPECT_EQ(std::string(out, length), c.Utf8) << c.Input;
    EXPECT_EQ(out[length], '\0');
  }
}

TEST(Cp1252, StopsAtTheBufferEndAndAtWholeCharacters) {
  char out[16];
  // A record's text buffer need not hold its NUL where the tool looks.
  EXPECT_EQ(std::string(out, Cp1252ToUtf8("abcdef", 3, out, sizeof out)), "abc");
  EXPECT_EQ(std::string(out, Cp1252ToUtf8("ab\0cd", 5, out, sizeof out)), "ab");
  // Room for "a" and the first two-byte letter, not the second.
  EXPECT_EQ(std::string(out, Cp1252ToUtf8("a\xF8\xF8", 3, out, 5)), "a\xC3\xB8");
  EXPECT_EQ(Cp1252ToUtf8("\x80", 1, out, 3), 0u);  // a three-byte sign never half-written
  EXPECT_EQ(out[0], '\0');
}

std::string WrittenRow(void (*write)(CsvWriter&)) {
  FILE* file = TemporaryStream();
  if (file == nullptr) return "<no temporary file>";
  CsvWriter csv(file);
  write(csv);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

struct Quoting {
  const char* Field;
  const char* Written;
};

TEST(Csv, QuotesFieldsWithCommasQuotesAndLineBreaks) {
  const Quoting cases[] = {
      {"plain", "plain"},
      {"with space", "with space"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"crlf\r\nend", "\"crlf\r\nend\""},
      {"", ""},
  };
  for (const Quoting& c : cases) {
    static const char* field;
    field = c.Field;
    const std::string row = WrittenRow([](CsvWriter& csv) {
      csv.Text("x");
      csv.Text(field);
      csv.Text("y");
      csv.EndRow();
    });
    EXPECT_EQ(row, std::string("x,") + c.Written + ",y\r\n") << c.Field;
    // The independent reader gets the field back unchanged.
    const auto rows = ParseCsv(row);
    ASSERT_EQ(rows.size(), 1u) << c.Field;
    ASSERT_EQ(rows[0].size(), 3u) << c.Field;
    EXPECT_EQ(rows[0][1], c.Field);
  }
}

TEST(Csv, WritesNumbersEmptyFieldsAndWindows1252Text) {
  const std::string row = WrittenRow([](CsvWriter& csv) {
    csv.Number(4294967295u);
    csv.Signed(-8);
    csv.Decimal(1.5223604178);
    csv.Decimal(-0.25);
    csv.Decimal(-1e-9);  // rounds to zero without a minus sign
    csv.Empty();
    csv.Cp1252Text("S\xF8r, 30\xB0", 129);
    csv.EndRow();
    csv.Empty();
    csv.Empty();
    csv.EndRow();
  });
  EXPECT_EQ(row, "4294967295,-8,1.522360,-0.250000,0.000000,,\"S\xC3\xB8r, 30\xC2\xB0\"\r\n,\r\n");
}

}  // namespace
