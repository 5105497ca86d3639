// The Windows layer on real Win32 (Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "system_text.h"
#include "winapi/com.h"
#include "winapi/files.h"
#include "winapi/gdi.h"
#include "winapi/handles.h"
#include "winapi/text.h"
#include "system_text.h"

namespace {

// --- UTF-8 and UTF-16 ----------------------------------------------------

struct TextCase {
  // This is the NUL-terminated UTF-8 form of the text.
  const char* Utf8;
  const wchar_t* Utf16;
};

// In every non-ASCII case the UTF-8 byte count and the UTF-16 unit count differ. Mixing up the two
// sizes would therefore fail a check.
constexpr TextCase kValidTexts[] = {
    {"", L""},
    {"abc", L"abc"},
    {"Gr\xC3\xBC\xC3\x9F" "e", L"Gr\u00FC\u00DFe"},
    {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
    {"a\xF0\x9F\x98\x80z", L"a\xD83D\xDE00z"},  // a surrogate pair
};

TEST(TextConversion, ValidTextsRoundTripAndAreMeasuredExactly) {
  for (const TextCase& c : kValidTexts) {
    char utf8[64];
    wchar_t utf16[64];
    // A length of -1 converts up to the NUL. The count returned leaves the NUL out, as strlen
    // does.
    const size_t bytes = winapi::ToUtf8(c.Utf16, -1, utf8, sizeof utf8);
    EXPECT_EQ(std::string(utf8), c.Utf8);
    EXPECT_EQ(bytes, std::strlen(c.Utf8));
    // Utf8Size measures without converting and must agree with the real conversion.
    EXPECT_EQ(winapi::Utf8Size(c.Utf16), bytes);
    // An explicit length of `bytes` converts the text without its NUL. The result must still come
    // out terminated.
    const size_t units = winapi::ToUtf16(utf8, static_cast<int>(bytes), utf16, 64);
    EXPECT_EQ(std::wstring(utf16), c.Utf16);
    EXPECT_EQ(units, std::wcslen(c.Utf16));
    EXPECT_EQ(winapi::Utf16Size(c.Utf8), units);
  }
}

TEST(TextConversion, AnExplicitLengthStopsTheText) {
  // The explicit length stops the conversion early, even though the source continues. The template
  // argument is the buffer's capacity.
  EXPECT_STREQ(winapi::Utf8Text<8>(L"abcdef", 3).c_str(), "abc");
  EXPECT_STREQ(winapi::Utf16Text<8>("abcdef", 2).c_str(), L"ab");
}

// What the system does without strict flags: each bad sequence becomes U+FFFD.
TEST(TextConversion, InvalidInputBecomesTheReplacementCharacter) {
  const struct {
    const char* Utf8;
    const wchar_t* Utf16;
  } kBadUtf8[] = {{"a\xFF" "b", L"a\xFFFD" L"b"}, {"a\xC3", L"a\xFFFD"}};
  // Each case holds one bad sequence. Exactly one replacement appears in its place, and the
  // letters around it survive.
  for (const auto& c : kBadUtf8) EXPECT_STREQ(winapi::Utf16Text<16>(c.Utf8).c_str(), c.Utf16) << c.Utf8;

  const struct {
    const wchar_t* Utf16;
    const char* Utf8;
  } kBadUtf16[] = {{L"a\xD800" L"b", "a\xEF\xBF\xBD" "b"}, {L"a\xDC00", "a\xEF\xBF\xBD"}};
  // The other direction behaves the same way: a bad unit turns into the UTF-8 bytes of the
  // replacement character.
  for (const auto& c : kBadUtf16) EXPECT_STREQ(winapi::Utf8Text<16>(c.Utf16).c_str(), c.Utf8);
}

// A buffer one place short gets nothing at all (no cut character), and
// nothing past its end is touched.
TEST(TextConversion, TooSmallBuffersGetAnEmptyTextAndNoOverrun) {
  for (const TextCase& c : kValidTexts) {
    const size_t bytes = std::strlen(c.Utf8);
    // An empty text would mean a buffer of size 0, which is tested separately at the end.
    if (bytes == 0) continue;
    char utf8[80];
    std::memset(utf8, '#', sizeof utf8);
    // A buffer of strlen bytes has no room for the NUL. For "abc", 3 bytes return 0 and an empty
    // text, while 4 bytes return 3.
    EXPECT_EQ(winapi::ToUtf8(c.Utf16, -1, utf8, bytes), 0u) << c.Utf8;
    EXPECT_EQ(utf8[0], '\0');
    // Every byte from the buffer's stated size on must still be '#'.
    for (size_t i = bytes; i < sizeof utf8; ++i) ASSERT_EQ(utf8[i], '#') << c.Utf8 << " at " << i;
    EXPECT_EQ(winapi::ToUtf8(c.Utf16, -1, utf8, bytes + 1), bytes);  // exactly enough

    const size_t units = std::wcslen(c.Utf16);
    wchar_t utf16[80];
    std::wmemset(utf16, L'#', 80);
    // The same holds in UTF-16, with the size counted in units.
    EXPECT_EQ(winapi::ToUtf16(c.Utf8, -1, utf16, units), 0u) << c.Utf8;
    EXPECT_EQ(utf16[0], L'\0');
    for (size_t i = units; i < 80; ++i) ASSERT_EQ(utf16[i], L'#') << c.Utf8 << " at " << i;
    EXPECT_EQ(winapi::ToUtf16(c.Utf8, -1, utf16, units + 1), units);
  }
  // With a size of 0, not even a NUL may be written.
  char none = '#';
  EXPECT_EQ(winapi::ToUtf8(L"abc", -1, &none, 0), 0u);
  EXPECT_EQ(none, '#');
}

// --- Error texts ---------------------------------------------------------

constexpr DWORD kKnownErrors[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND,
                                  ERROR_SHARING_VIOLATION, ERROR_WRONG_DISK /* has inserts */};
// The system has no text for this number, so both error-text calls give back 0 and an empty text.
constexpr DWORD kNoSuchError = 0x2ABCDEF;

TEST(ErrorText, TheSystemTextComesWholeInBothEncodings) {
  for (const DWORD error : kKnownErrors) {
    // The reference must not be empty, or all the comparisons below would pass without testing
    // anything.
    const std::string expected = SystemText(error);
    ASSERT_FALSE(expected.empty()) << error;
    char ansi[1024];
    // The length returned leaves out the NUL. ERROR_WRONG_DISK checks that its inserts are kept as
    // they stand, since the reference ignores them.
    EXPECT_EQ(winapi::SystemErrorText(error, ansi, sizeof ansi), expected.size());
    EXPECT_EQ(std::string(ansi), expected);
    wchar_t wide[1024];
    // The wide text must match the narrow one once converted to UTF-8.
    winapi::SystemErrorText(error, wide, 1024);
    EXPECT_STREQ(winapi::Utf8Text<1024>(wide).c_str(), expected.c_str());
  }
  // Starting the buffer as "#" shows that the failed call really wrote an empty text.
  char text[64] = "#";
  EXPECT_EQ(winapi::SystemErrorText(kNoSuchError, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
}

// In a sentence of the caller's the text ends without its full stop and
// line break; otherwise it is the system's.
TEST(ErrorText, TheSentenceIsTheSystemTextWithoutItsEnd) {
  for (const DWORD error : kKnownErrors) {
    const std::string whole = SystemText(error);
    char sentence[1024];
    const size_t length = winapi::ErrorSentence(error, sentence, sizeof sentence);
    ASSERT_GT(length, 0u) << error;
    EXPECT_EQ(length, std::strlen(sentence));
    // The sentence must be a prefix of the system's whole text.
    EXPECT_EQ(whole.compare(0, length, sentence), 0) << whole;
    // Only dots, CR, LF and spaces may follow the prefix in the whole text.
    EXPECT_EQ(whole.find_first_not_of(".\r\n ", length), std::string::npos) << whole;
    // The trimming is complete: none of those characters is left at the sentence's end.
    EXPECT_EQ(std::strchr(".\r\n ", sentence[length - 1]), nullptr) << sentence;
  }
  char text[8] = "#";
  EXPECT_EQ(winapi::ErrorSentence(kNoSuchError, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  // A text that does not fit is dropped as a whole and is never cut short.
  EXPECT_EQ(winapi::ErrorSentence(ERROR_FILE_NOT_FOUND, text, sizeof text), 0u);  // too long for 8 bytes
  EXPECT_STREQ(text, "");
}

// --- Whole-file writes ---------------------------------------------------

std::string ReadAll(const std::string& path) {
  // A missing file reads as "<missing>". An empty file therefore never matches an expected missing
  // file, nor the other way round.
  const winapi::Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return "<missing>";
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// CREATE_ALWAYS empties any existing file first. The result is true only when every byte was
// written.
bool Plant(const std::string& path, const std::string& bytes) {
  const winapi::Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// A folder of this test's own, removed with what is left in it.
class WholeFile : public ::testing::Test {
 protected:
  // The folder's name includes the process id, so separate test programs do not share a folder.
  void SetUp() override {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    folder_ = std::string(base) + "winapi-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder_.c_str(), nullptr);
  }
  // Entries are removed one level deep. RemoveDirectoryA takes only empty folders, such as the one
  // planted at a temporary name.
  void TearDown() override {
    WIN32_FIND_DATAA found;
    const winapi::FindHandle search(FindFirstFileA((folder_ + "\\*").c_str(), &found));
    if (search) {
      do {
        const std::string path = folder_ + "\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveDirectoryA(path.c_str());
        else
          DeleteFileA(path.c_str());
      } while (FindNextFileA(search.Get(), &found));
    }
    RemoveDirectoryA(folder_.c_str());
  }
  std::string In(const char* name) const { return folder_ + "\\" + name; }

  // A name that cannot be made is reported as a failure, but the write is still attempted with it.
  static winapi::WriteResult Write(const std::string& path, const std::string& bytes) {
    char temporary[MAX_PATH];
    EXPECT_TRUE(winapi::TemporaryName(path.c_str(), temporary));
    return winapi::WriteWholeFile(path.c_str(), temporary, bytes.data(), bytes.size());
  }

  std::string folder_;
};

// Writing the shorter text second checks that the file is replaced, not overwritten in place.
TEST_F(WholeFile, CreatesOrReplacesTheFileAndLeavesNoTemporary) {
  const std::string path = In("data.bin");
  const std::string first(300, 'a');
  const std::string second = "shorter\r\n";
  ASSERT_TRUE(Write(path, first).Ok());
  EXPECT_EQ(ReadAll(path), first);
  ASSERT_TRUE(Write(path, second).Ok());
  EXPECT_EQ(ReadAll(path), second);  // no tail of the longer file
  // The temporary is the path plus ".tmp", as the wide test shows. It must be gone after a
  // success.
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST_F(WholeFile, WidePathsUseTheWideCalls) {
  // The non-ASCII name is passed in UTF-16, so the wide overloads are called.
  const std::wstring path = winapi::Utf16Text<MAX_PATH>(In("Gr\xC3\xBC\xC3\x9F" "e.txt").c_str()).c_str();
  wchar_t temporary[MAX_PATH];
  ASSERT_TRUE(winapi::TemporaryName(path.c_str(), temporary));
  EXPECT_EQ(std::wstring(temporary), path + L".tmp");
  ASSERT_TRUE(winapi::WriteWholeFile(path.c_str(), temporary, "xyz", 3).Ok());
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  // The file holds exactly the 3 bytes given.
  EXPECT_EQ(data.nFileSizeLow, 3u);
  DeleteFileW(path.c_str());
}

TEST_F(WholeFile, AMissingFolderFailsWithoutCreatingAnything) {
  // The folder "missing" does not exist. The write must neither create it nor succeed.
  const std::string path = In("missing\\data.bin");
  const winapi::WriteResult result = Write(path, "abc");
  EXPECT_EQ(result.Error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(Exists(In("missing")));
}

// The move is refused while another program holds the file without
// sharing it: the old file stays whole and the temporary goes.
TEST_F(WholeFile, ARefusedMoveKeepsTheOldFile) {
  const std::string path = In("held.bin");
  ASSERT_TRUE(Plant(path, "old contents"));
  {
    // FILE_SHARE_READ alone refuses writers and moves while this handle is open.
    const winapi::Handle held(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_FALSE(Write(path, "new").Ok());
  }
  // Once the holder has closed, the old file must still be intact and the temporary removed.
  EXPECT_EQ(ReadAll(path), "old contents");
  EXPECT_FALSE(Exists(path + ".tmp"));
}

// A temporary name the system will not open (a folder has it) fails before
// anything is written, and the folder is not taken for a leftover.
TEST_F(WholeFile, AnUnusableTemporaryNameKeepsTheOldFile) {
  const std::string path = In("taken.bin");
  ASSERT_TRUE(Plant(path, "old contents"));
  // A folder now occupies the temporary's name.
  ASSERT_TRUE(CreateDirectoryA((path + ".tmp").c_str(), nullptr));
  EXPECT_FALSE(Write(path, "new").Ok());
  EXPECT_EQ(ReadAll(path), "old contents");
  // The folder must still be there, not deleted as a leftover.
  EXPECT_TRUE(GetFileAttributesA((path + ".tmp").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(WholeFile, TheTemporaryNameMustFit) {
  char exact[12];
  // "abcdef" plus ".tmp" is 10 characters, and with the NUL it needs 11, which fits in 12. With an
  // array of 10 the call fails.
  EXPECT_TRUE(winapi::TemporaryName("abcdef", exact));  // 6 + ".tmp" + NUL
  EXPECT_STREQ(exact, "abcdef.tmp");
  char tooSmall[10];
  EXPECT_FALSE(winapi::TemporaryName("abcdef", tooSmall));
}

// An unset or empty variable counts as no mount, and the test is skipped.
const char* Mount(const char* variable) {
  const char* folder = std::getenv(variable);
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

const char* NoMountsReason() {
  const char* reason = std::getenv("IATSTUDY_TEST_NO_MOUNTS");
  return reason != nullptr ? reason : "not run through tests/save-mounts.sh";
}

// Writing into a read-only folder must fail with ERROR_ACCESS_DENIED and leave neither file nor
// temporary.
TEST_F(WholeFile, AReadOnlyFolderFailsCleanly) {
  const char* folder = Mount("IATSTUDY_TEST_READONLY_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << NoMountsReason();
  const std::string path = std::string(folder) + "\\data.bin";
  EXPECT_EQ(Write(path, "abc").Error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(path + ".tmp"));
}

// 60 KiB take the old file but not 100 KiB more: the write comes up short,
// fails as a full disk, and the old file is as it was.
TEST_F(WholeFile, AFullDiskKeepsTheOldFile) {
  const char* folder = Mount("IATSTUDY_TEST_FULL_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << NoMountsReason();
  const std::string path = std::string(folder) + "\\data.bin";
  // The old file holds 1000 bytes. The new one asks for 100 KiB, more than the mount has room for.
  const std::string old(1000, 'o');
  ASSERT_TRUE(Plant(path, old));
  const winapi::WriteResult result = Write(path, std::string(100 * 1024, 'n'));
  EXPECT_EQ(result.Error, static_cast<DWORD>(ERROR_DISK_FULL));
  // Short marks a write that stored fewer bytes than asked.
  EXPECT_TRUE(result.Short);
  EXPECT_EQ(ReadAll(path), old);
  EXPECT_FALSE(Exists(path + ".tmp"));
  DeleteFileA(path.c_str());
}

// --- Handles, GDI, COM ---------------------------------------------------

HANDLE OpenUnshared(const std::string& path) {
  // With a share mode of 0, any second open fails while a handle is open. That makes it a probe
  // for whether a handle is still open.
  return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(WholeFile, AHandleClosesOnScopeExitAndAfterAMoveOnlyOnce) {
  const std::string path = In("handle.bin");
  ASSERT_TRUE(Plant(path, "x"));
  // A default Handle holds nothing and tests false.
  winapi::Handle outer;
  EXPECT_FALSE(outer);
  {
    winapi::Handle inner(OpenUnshared(path));
    ASSERT_TRUE(inner);
    // This temporary Handle closes at the end of its statement. Its open fails because inner still
    // holds the file.
    EXPECT_FALSE(winapi::Handle(OpenUnshared(path)));  // held
    // The move takes the handle over, and the source tests false afterwards.
    outer = std::move(inner);
    EXPECT_FALSE(inner);
  }
  EXPECT_FALSE(winapi::Handle(OpenUnshared(path)));  // still held by outer
  // Close returns true when the close succeeds. After it, the file opens again.
  EXPECT_TRUE(outer.Close());
  EXPECT_TRUE(winapi::Handle(OpenUnshared(path)));

  // Release gives the raw handle up without closing it, so the temporary's destructor leaves it
  // open.
  const HANDLE kept = winapi::Handle(OpenUnshared(path)).Release();
  EXPECT_FALSE(winapi::Handle(OpenUnshared(path)));  // released, not closed
  // The close succeeds only if the handle was still open.
  EXPECT_TRUE(winapi::Handle(kept).Close()) << "the released handle was closed after all";
  // INVALID_HANDLE_VALUE counts as empty, just like null.
  EXPECT_FALSE(winapi::Handle(INVALID_HANDLE_VALUE));
}

TEST(Gdi, ObjectsAreSelectedBackAndDeleted) {
  HPEN pen = nullptr;
  HDC dc = nullptr;
  {
    const winapi::MemoryDC memory(nullptr);
    ASSERT_TRUE(memory);
    dc = memory.Get();
    const HGDIOBJ original = GetCurrentObject(dc, OBJ_PEN);
    {
      const winapi::GdiObject owned(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)));
      pen = owned.Get();
      // The Selection is declared after the pen, so it ends first. The pen is selected back out
      // before it is deleted, since GDI will not delete a selected object.
      const winapi::Selection selected(dc, pen);
      EXPECT_EQ(selected.Previous(), original);
      EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
    }
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), original);
    EXPECT_EQ(GetObjectType(pen), 0u);  // deleted
    EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  }
  // The memory DC is gone at the end of its scope.
  EXPECT_EQ(GetObjectType(dc), 0u);

  // A window DC for null is the screen's DC and must open.
  const winapi::WindowDC screen(nullptr);
  EXPECT_TRUE(screen);
}

TEST(Com, AnApartmentEndsWithItsScope) {
  {
    // Ending the scope must uninitialise COM for this thread. Otherwise the multithreaded request
    // below would fail with RPC_E_CHANGED_MODE.
    const winapi::ComApartment apartment(COINIT_APARTMENTTHREADED);
    ASSERT_EQ(apartment.Result(), S_OK);
  }
  // A single-threaded apartment still open would refuse this.
  const winapi::ComApartment free(COINIT_MULTITHREADED);
  EXPECT_EQ(free.Result(), S_OK);
}

// A thread that already has another apartment refuses one; the refused one
// must not end the apartment the thread had.
TEST(Com, ARefusedApartmentLeavesTheThreadsOwn) {
  const winapi::ComApartment own(COINIT_MULTITHREADED);
  ASSERT_EQ(own.Result(), S_OK);
  {
    const winapi::ComApartment refused(COINIT_APARTMENTTHREADED);
    EXPECT_EQ(refused.Result(), RPC_E_CHANGED_MODE);
  }
  const winapi::ComApartment again(COINIT_MULTITHREADED);
  // S_FALSE means COM is still initialised on this thread. If the refused apartment had
  // uninitialised on ending, this would return S_OK.
  EXPECT_EQ(again.Result(), S_FALSE);  // still initialised
}

}  // namespace
