// Lists what a person would see of the study: the controls of its main window
// and any dialog box on the desktop, with texts, screen rectangles, and the
// visible, enabled and checked states. The automated participant reads this to
// know where to click; the study program itself knows nothing of it.
//
//   winlist.exe          one listing, then exit
//   winlist.exe serve    answers commands read from standard input, one a line:
//                          list                 a listing
//                          until <window> blank|word <ms>
//                                               waits, checking every 2 ms, until the
//                                               window's text is blank (empty or spaces)
//                                               or not, then answers "text <text>";
//                                               "timeout <text>" or "gone" otherwise
//                          quit                 (or the end of input) stops it
//
// Every answer is a run of tab-separated lines ended by a line "end":
//   main     <visible> <left> <top> <right> <bottom>            client area, screen coordinates
//   control  <index> <window> <class> <id> <visible> <enabled> <checked> <left> <top> <right> <bottom> <text>
//   dialog   <class> <left> <top> <right> <bottom> <title>
//   item     <class> <id> <visible> <left> <top> <right> <bottom> <text>    a control of the last dialog
// Texts escape backslash, tab, line breaks and bytes outside printable ASCII
// as \\, \t, \n, \r and \xHH; the bytes are the program's Windows-1252.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT kAnswerWithinMs = 2000;  // a window that does not answer is listed without text

std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    char hex[8];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Another process's control answers WM_GETTEXT; GetWindowText would only
// give captions of windows across processes.
std::string RawTextOf(HWND window) {
  static char buffer[8192];
  DWORD_PTR length = 0;
  buffer[0] = '\0';
  if (SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                          kAnswerWithinMs, &length) == 0)
    return "";
  buffer[length < sizeof buffer ? length : sizeof buffer - 1] = '\0';
  return buffer;
}

std::string TextOf(HWND window) { return Escaped(RawTextOf(window).c_str()); }

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

int CheckOf(HWND window) {
  DWORD_PTR state = 0;
  if (ClassOf(window) != "Button") return 0;
  SendMessageTimeoutA(window, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kAnswerWithinMs, &state);
  return static_cast<int>(state);
}

struct ChildWalk {
  HWND Parent;
  const char* Kind;
  int Index;
};

BOOL CALLBACK ListChild(HWND window, LPARAM walkParam) {
  auto& walk = *reinterpret_cast<ChildWalk*>(walkParam);
  if (GetParent(window) != walk.Parent) return TRUE;  // direct children only
  RECT r{};
  GetWindowRect(window, &r);
  const int visible = IsWindowVisible(window) ? 1 : 0;
  const std::string cls = ClassOf(window);
  if (std::string(walk.Kind) == "control")
    std::printf("control\t%d\t%llu\t%s\t%d\t%d\t%d\t%d\t%ld\t%ld\t%ld\t%ld\t%s\n", walk.Index,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), cls.c_str(),
                GetDlgCtrlID(window), visible, IsWindowEnabled(window) ? 1 : 0, CheckOf(window), r.left, r.top,
                r.right, r.bottom, TextOf(window).c_str());
  else
    std::printf("item\t%s\t%d\t%d\t%ld\t%ld\t%ld\t%ld\t%s\n", cls.c_str(), GetDlgCtrlID(window), visible, r.left,
                r.top, r.right, r.bottom, TextOf(window).c_str());
  ++walk.Index;
  return TRUE;
}

BOOL CALLBACK ListDialog(HWND window, LPARAM) {
  if (ClassOf(window) != "#32770" || !IsWindowVisible(window)) return TRUE;
  RECT r{};
  GetWindowRect(window, &r);
  std::printf("dialog\t#32770\t%ld\t%ld\t%ld\t%ld\t%s\n", r.left, r.top, r.right, r.bottom, TextOf(window).c_str());
  ChildWalk walk{window, "item", 0};
  EnumChildWindows(window, ListChild, reinterpret_cast<LPARAM>(&walk));
  return TRUE;
}

void ListOnce() {
  const HWND main = FindWindowA("BGWIN", nullptr);
  if (main != nullptr) {
    RECT client{};
    GetClientRect(main, &client);
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    std::printf("main\t%d\t%ld\t%ld\t%ld\t%ld\n", IsWindowVisible(main) ? 1 : 0, origin.x, origin.y,
                origin.x + client.right, origin.y + client.bottom);
    ChildWalk walk{main, "control", 0};
    EnumChildWindows(main, ListChild, reinterpret_cast<LPARAM>(&walk));
  }
  EnumWindows(ListDialog, 0);
  std::printf("end\n");
  std::fflush(stdout);
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A short blank between two words can pass unseen by full listings on a
// loaded machine; this watches one window closely instead.
void WaitForText(const std::string& arguments) {
  char* rest = nullptr;
  const auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(arguments.c_str(), &rest, 10)));
  const bool wantBlank = std::string(rest).find("blank") != std::string::npos;
  const DWORD timeoutMs = static_cast<DWORD>(std::strtoul(std::strchr(rest + 1, ' ') + 1, nullptr, 10));
  const DWORD start = GetTickCount();
  for (;;) {
    if (!IsWindow(window)) {
      std::printf("gone\n");
      break;
    }
    const std::string text = RawTextOf(window);
    if (IsBlank(text) == wantBlank) {
      std::printf("text\t%s\n", Escaped(text.c_str()).c_str());
      break;
    }
    if (GetTickCount() - start > timeoutMs) {
      std::printf("timeout\t%s\n", Escaped(text.c_str()).c_str());
      break;
    }
    Sleep(2);
  }
  std::printf("end\n");
  std::fflush(stdout);
}

// One command line from standard input; false at its end.
bool ReadCommand(std::string& line) {
  line.clear();
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char c;
  DWORD got = 0;
  while (ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
  return !line.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "serve") {
    ListOnce();
    return 0;
  }
  std::string command;
  while (ReadCommand(command) && command != "quit") {
    if (command.rfind("until ", 0) == 0)
      WaitForText(command.substr(6));
    else
      ListOnce();
  }
  return 0;
}
