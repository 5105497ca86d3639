#pragma once
// What the saving tests share: folders of their own, whole files read back,
// the record the step should have written, and a second thread that plays
// the user at the step's modal message boxes and folder browser.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "tests/winapi/system_text.h"
#include "winapi/handles.h"
#include "results/record_layout.h"
#include "results/results_text.h"
#include "engine/save_step.h"
#include "engine/sequencer.h"
#include "screens/screens.h"

namespace save_test {

namespace L = RecordLayout;

inline const std::string kBrowserTitle = "Browse for Folder";
inline constexpr int kMessageTextId = 0xFFFF;  // the message box's text control

inline std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

inline std::vector<std::string>& CreatedFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// A new empty folder under the temporary folder (on drive C:, where the
// browser can select it); RemoveFolders takes it away again.
inline std::string NewFolder(const std::string& name) {
  static int counter = 0;
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = WithSlash(temp) + "iatstudy-save-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++counter) + "-" + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  CreatedFolders().push_back(folder);
  return folder;
}

inline void RemoveFolders() {
  for (const std::string& folder : CreatedFolders()) {
    for (const char* name : {"\\results.bin", "\\results.txt"}) DeleteFileA((folder + name).c_str());
    RemoveDirectoryA(folder.c_str());
  }
  CreatedFolders().clear();
}

inline std::string Join(const std::string& folder, const char* name) { return WithSlash(folder) + name; }

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The whole file, or "<missing>" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  const winapi::Handle file(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return "<missing>";
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// Writes a file whole; false when the disk did not take every byte.
inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  winapi::Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return file.Close() && ok && written == bytes.size();
}

inline std::string CurrentFolder() {
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  return WithSlash(folder);
}

// The error a cancelled browser leaves: the change to the empty path fails.
inline std::string TextForEmptyFolderChange() {
  const std::string keep = CurrentFolder();
  SetLastError(0);
  SetCurrentDirectoryA("");
  const DWORD error = GetLastError();
  SetCurrentDirectoryA(keep.c_str());
  return SystemText(error);
}

// A results record with a value in every byte, and texts holding line breaks
// and Windows-1252 letters.
inline void FillResults(unsigned char seed) {
  ResultsRecord& r = State.Results;
  for (uint32_t i = 0; i < L::RecordSize; ++i) r.Bytes[i] = static_cast<unsigned char>((i * 31 + seed) % 251);
  r.SetWord(L::ConditionNumber, 1 + seed % 8);  // the sequencer reads it
  std::memset(r.Text(L::Version::CSDVersion), 0, L::Version::CSDVersionSize);
  std::strcpy(r.Text(L::Version::CSDVersion), "Service Pack 1");
  std::memset(r.Text(L::AgeText), 0, L::TextBufferSize);
  std::strcpy(r.Text(L::AgeText), "2\r\n3");
  std::memset(r.Text(L::JobText), 0, L::TextBufferSize);
  std::strcpy(r.Text(L::JobText), "L\xE6rer\n");
}

inline std::string RecordBytes() {
  return std::string(reinterpret_cast<const char*>(State.Results.Bytes), L::RecordSize);
}

// What results.bin must hold for a record taken before the step: the same
// bytes (texts as typed) with the SaveTick the step stamped.
inline std::string AsSaved(std::string typed) {
  const uint32_t saveTick = State.Results.Word(L::SaveTick);
  std::memcpy(typed.data() + L::SaveTick, &saveTick, sizeof saveTick);
  return typed;
}

class StringSink final : public TextSink {
 public:
  std::string Bytes;

 private:
  bool Take(const char* bytes, uint32_t count) override {
    Bytes.append(bytes, count);
    return true;
  }
};

// The text record of the results as they are now (the formatter has its own
// unit tests; here it tells what the file must hold).
inline std::string TextRecord() {
  ResultsRecord copy = State.Results;
  StringSink sink;
  WriteTextRecord(copy, sink);
  return sink.Bytes;
}

inline size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  return lines;
}

// One dialog the step showed, as the user saw it.
struct Dialog {
  bool IsBrowser;
  std::string Text;    // a message box's text; for a browser, a folder it would not select
  bool OwnerDisabled;  // the main window took no input while it was shown
};

inline std::string Describe(const std::vector<Dialog>& dialogs) {
  std::string out;
  for (const Dialog& d : dialogs)
    out += (d.IsBrowser ? "[browser" + (d.Text.empty() ? "" : " that would not select " + d.Text)
                        : "[box \"" + d.Text + "\"") +
           (d.OwnerDisabled ? ", main window disabled] " : ", main window enabled] ");
  return out;
}

// Plays the user on a second thread: reads and confirms every message box
// and answers the folder browsers in turn, with a folder or, for an empty
// answer, by cancelling. Once its answers run out it picks the fallback
// folder, so a step that asks too often still ends (and the test sees it).
// It confirms a browser only once the folder is really selected: the
// browser's default, the desktop, is a real folder outside the test.
class DialogAnswerer {
 public:
  DialogAnswerer(std::vector<std::string> answers, std::string fallback)
      : answers_(std::move(answers)), fallback_(std::move(fallback)), thread_(GetCurrentThreadId()) {
    worker_ = std::thread([this] { Run(); });
  }
  ~DialogAnswerer() { Stop(); }
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;

  void Stop() {
    const WaitStep step("the dialog answerer's stop", 10000);
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }
  std::vector<Dialog> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  struct Search {
    HWND Found;
  };
  static BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    reinterpret_cast<Search*>(param)->Found = window;
    return FALSE;
  }

  // Selects folder in the browser, retrying while its tree is being filled;
  // true once the tree shows the folder selected.
  static bool Select(HWND browser, const std::string& folder) {
    const std::string name = folder.substr(folder.find_last_of('\\') + 1);
    const HWND tree = FindWindowExA(browser, nullptr, WC_TREEVIEWA, nullptr);
    for (int attempt = 0; attempt < 100; ++attempt) {
      SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
      char text[MAX_PATH] = {};
      TVITEMA item{};
      item.mask = TVIF_TEXT;
      item.hItem = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
      item.pszText = text;
      item.cchTextMax = MAX_PATH;
      if (item.hItem != nullptr && SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) &&
          lstrcmpiA(text, name.c_str()) == 0)
        return true;
      Sleep(50);
    }
    return false;
  }

  static std::string TextOf(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
  }

  void Run() {
    size_t next = 0;
    while (!stop_) {
      Search search{nullptr};
      EnumThreadWindows(thread_, FindDialog, reinterpret_cast<LPARAM>(&search));
      if (search.Found == nullptr) {
        Sleep(20);
        continue;
      }
      const HWND dialog = search.Found;
      Dialog seen{false, "", IsWindowEnabled(State.MainWindow) == FALSE};
      if (TextOf(dialog) == kBrowserTitle) {
        seen.IsBrowser = true;
        const std::string answer = next < answers_.size() ? answers_[next++] : fallback_;
        const bool picked = !answer.empty() && Select(dialog, answer);
        if (!answer.empty() && !picked) seen.Text = answer;
        PostMessageA(dialog, WM_COMMAND, picked ? IDOK : IDCANCEL, 0);
      } else {
        seen.Text = TextOf(GetDlgItem(dialog, kMessageTextId));
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(seen);
        if (seen_.size() > kMostDialogs) {
          // The step would ask forever: nothing can end it but ending the test.
          std::fprintf(stderr, "The saving step showed more than %zu dialogs: %s\n", kMostDialogs,
                       Describe(seen_).c_str());
          ExitProcess(3);
        }
      }
      for (int i = 0; i < 1000 && IsWindow(dialog); ++i) Sleep(10);
    }
  }

  static constexpr size_t kMostDialogs = 12;
  std::vector<std::string> answers_;
  std::string fallback_;
  DWORD thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Dialog> seen_;
  std::thread worker_;
};

// A dialog as a test expects it.
inline Dialog ErrorBox(const std::string& text) { return {false, text, true}; }
inline Dialog FolderBrowser() { return {true, "", true}; }

inline bool Same(const std::vector<Dialog>& a, const std::vector<Dialog>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].IsBrowser != b[i].IsBrowser || a[i].Text != b[i].Text || a[i].OwnerDisabled != b[i].OwnerDisabled)
      return false;
  return true;
}

// The saving step run through the real sequencer, with the user played by
// a DialogAnswerer; the working folder is start when the step begins.
class SaveTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    original_ = CurrentFolder();
    FillResults(7);
    typed_ = RecordBytes();
  }
  void TearDown() override {
    ScreenTest::TearDown();
    SetCurrentDirectoryA(original_.c_str());
    RemoveFolders();
  }

  // Runs the step from start with the given browser answers and returns the
  // dialogs the user saw.
  std::vector<Dialog> Save(const std::string& start, std::vector<std::string> answers = {}) {
    SetCurrentDirectoryA(start.c_str());
    DialogAnswerer user(std::move(answers), NewFolder("fallback"));
    StartScreen(SaveResultsStep, nullptr);
    EXPECT_TRUE(PumpUntil(ScreenEnded, 5000)) << "the step after the saving step did not run";
    user.Stop();
    return user.Seen();
  }

  // Shows a message screen and skips it, which ends it through EndScreen.
  void ShowAndSkipAScreen() {
    static constexpr AnswerRecord message = {
        {"Message", NEVER, "Continue\0" "A message.\0"}, {L::IntroAnswer}, {L::IntroTime}};
    StartScreen(MessageScreen, &message);
    SendMessageA(State.MainWindow, WM_SKIPSCREEN, 0, 0);
    ASSERT_TRUE(PumpUntil(ScreenEnded, 3000)) << "the screen did not end";
  }

  std::string original_;
  std::string typed_;  // the record as the test filled it
};

}  // namespace save_test
