// Windows-1252 to UTF-8 and the quoting of CSV fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "export/text/code_pages.h"
#include "export/text/cp1252.h"
#include "export/text/csv.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#endif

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

// Typed text in each code page a study PC may have; the expected UTF-8 is
// what the Unicode mapping tables give for these letters.
TEST(CodePages, DecodeTypedTextInTheCodePageTheLogNames) {
  struct Case {
    uint32_t CodePage;
    const char* Typed;
    const char* Utf8;
  };
  const Case cases[] = {
      {1254, "\xF6\xF0renci, \xFEof\xF6r", "\xC3\xB6\xC4\x9Frenci, \xC5\x9Fof\xC3\xB6r"},  // öğrenci, şoför
      {1252, "\xF6\xF0renci, \xFEof\xF6r", "\xC3\xB6\xC3\xB0renci, \xC3\xBEof\xC3\xB6r"},  // the same bytes as 1252
      {1250, "\x9A\xB9", "\xC5\xA1\xC4\x85"},  // š ą
      {1251, "\xC0", "\xD0\x90"},                // А
      {1253, "\xC1", "\xCE\x91"},                // Α
      {1253, "\xAA", "\xEF\xA3\xB9"},           // undefined: U+F8F9, as Windows gives it
      {1255, "\xE0", "\xD7\x90"},                // א
      {1256, "\xC7", "\xD8\xA7"},                // ا
      {1257, "\xE0", "\xC4\x85"},                // ą
      {1258, "\xD2", "\xCC\x89"},                // combining hook above
      {874, "\xA1", "\xE0\xB8\x81"},            // ก
      {932, "\xF8", "\xC3\xB8"},                 // a code page it cannot read: as 1252
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(std::string(out, CodePageToUtf8(c.CodePage, c.Typed, 40, out, sizeof out)), c.Utf8) << c.CodePage;
  }
  for (const uint32_t readable : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    EXPECT_TRUE(IsReadableCodePage(readable)) << readable;
  }
  for (const uint32_t unreadable : {0u, 437u, 932u, 65001u}) EXPECT_FALSE(IsReadableCodePage(unreadable)) << unreadable;
}

#ifdef _WIN32
// The table is Windows' own conversion, byte for byte: the native build,
// which has no MultiByteToWideChar, gives the same text as the Windows one.
TEST(CodePages, TableIsWindowsOwnConversion) {
  for (const uint32_t codePage : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    const uint16_t* high = HighHalfOf(codePage);
    ASSERT_NE(high, nullptr) << codePage;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const char in = static_cast<char>(byte);
      wchar_t wide[4] = {};
      ASSERT_EQ(MultiByteToWideChar(codePage, 0, &in, 1, wide, 4), 1) << codePage << " " << byte;
      EXPECT_EQ(high[byte - 0x80], static_cast<uint16_t>(wide[0])) << codePage << " byte " << byte;
    }
  }
}
#endif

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
    csv.TypedText(1252, "S\xF8r, 30\xB0", 129);
    csv.EndRow();
    csv.Empty();
    csv.Empty();
    csv.EndRow();
  });
  EXPECT_EQ(row, "4294967295,-8,1.522360,-0.250000,0.000000,,\"S\xC3\xB8r, 30\xC2\xB0\"\r\n,\r\n");
}

// With --excel, typed text that Excel would run as a formula is written
// with an apostrophe first; the plain set keeps every byte; numbers and the
// tool's own texts are never changed.
TEST(Csv, TypedTextThatLooksLikeAFormulaIsGuardedOnlyWhenAsked) {
  struct Case {
    const char* Typed;
    const char* Guarded;  // the field as the --excel set writes it
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://example.invalid/x\",\"Click\")", "\"'=HYPERLINK(\"\"http://example.invalid/x\"\",\"\"Click\"\")\""},
      {"=2+3", "'=2+3"},
      {"+47 22", "'+47 22"},
      {"-5", "'-5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTab", "'\tTab"},
      {"\rCR", "\"'\rCR\""},
      {"Student=teacher", "Student=teacher"},
      {" =1", " =1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    static const char* typed;
    typed = c.Typed;
    const std::string plain = WrittenRow([](CsvWriter& csv) {
      csv.TypedText(1252, typed, 129);
      csv.Signed(-5);
      csv.Text("-x");
      csv.EndRow();
    });
    const std::string guarded = WrittenRow([](CsvWriter& csv) {
      csv.GuardFormulas(true);
      csv.TypedText(1252, typed, 129);
      csv.Signed(-5);
      csv.Text("-x");
      csv.EndRow();
    });
    EXPECT_EQ(guarded, std::string(c.Guarded) + ",-5,-x\r\n") << c.Typed;
    const auto rows = ParseCsv(plain);
    ASSERT_EQ(rows.size(), 1u) << c.Typed;
    EXPECT_EQ(rows[0][0], c.Typed) << "the plain set keeps the typed bytes";
  }
  // A whole buffer of 3-byte letters and the apostrophe still fit.
  static const std::string full = "=" + std::string(128, '\x80');
  const std::string row = WrittenRow([](CsvWriter& csv) {
    csv.GuardFormulas(true);
    csv.TypedText(1252, full.c_str(), 129);
    csv.EndRow();
  });
  std::string expected = "'=";
  for (int i = 0; i < 128; ++i) expected += "\xE2\x82\xAC";
  EXPECT_EQ(row, expected + "\r\n");
}

}  // namespace
